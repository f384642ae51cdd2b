#pragma once
// What the mouse does, where the host reports it: a press on a list row
// selects it and gives its pane the keyboard; the wheel moves the selection
// in the pane that has the keyboard, as the up and down arrows do.

#include "state/program_state.hpp"

namespace s2 {

// Acts on one event of the mouse driver's queue; a press outside both
// lists does nothing.
void ActOnMouse(ProgramState& state, const MouseEvent& event);

}  // namespace s2
