#pragma once
// F1, ? and h: the key table in a frame over whatever the screen shows, until
// a key is pressed or the mouse clicked; then the screen is as it was.

#include "state/program_state.hpp"

namespace s2 {

// F1 as a key without character, or the characters ? and h.
bool IsHelpKey(KeyState key);
// Shows the help frame in the user's language, waits for any key or click
// (which does nothing else), and puts back the screen, the console's window,
// cursor and colours.
void ShowKeyHelp(ProgramState& state);

}  // namespace s2
