#pragma once
// The painter's control strings, read from the terminfo entry in use: what
// the terminal can show (its colours, attributes, scrolling) and the bytes
// that ask for it.

#include "platform/pc/host.hpp"
#include "platform/posix/terminal_paint.hpp"

namespace s2 {

// The controls of the terminal whose entry terminfo::Load read; with
// HostColours::Monochrome (--monochrome, NO_COLOR) those of a terminal
// without colours. The depth comes from the entry and COLORTERM.
TerminalControls ControlsOfTerminal(HostColours wanted);

}  // namespace s2
