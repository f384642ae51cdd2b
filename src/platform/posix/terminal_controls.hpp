#pragma once
// The painter's control strings, read from the terminfo entry in use: what
// the terminal can show (its colours, attributes, scrolling) and the bytes
// that ask for it.

#include "platform/posix/terminal_paint.hpp"

namespace s2 {

// The controls of the terminal whose entry terminfo::Load read.
TerminalControls ControlsOfTerminal();

}  // namespace s2
