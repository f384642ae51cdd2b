#pragma once
// What the mouse does, where the host reports it: a press on a list row
// selects it and gives its pane the keyboard; the wheel over a pane gives it
// the keyboard as a click would and moves its selection, as the up and down
// arrows do (elsewhere, in the pane that has the keyboard).

#include "state/program_state.hpp"

namespace s2 {

// Acts on one event of the mouse driver's queue; a press outside both
// lists does nothing.
void ActOnMouse(ProgramState& state, const MouseEvent& event);

}  // namespace s2
