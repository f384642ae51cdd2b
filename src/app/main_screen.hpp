#pragma once
// The main screen: title, both panes with their lists, the mode line and the key lines.

#include "state/program_state.hpp"

namespace s2 {

// Draws the whole main screen, scans the sources, reads dir.dat, paints both
// lists and leaves the left pane's list area as the window.
void BuildMainScreen(ProgramState& state);

}  // namespace s2
