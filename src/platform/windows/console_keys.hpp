#pragma once
// Keys from the Windows console as the PC's keyboard BIOS would have stored
// them: a character code of code page 437 and the key's scan code; and its
// mouse events as the PC's mouse queue holds them.

#include <windows.h>

#include <optional>

#include "platform/pc/pc.hpp"

namespace s2 {

// The key a console key event puts into the keyboard buffer, or none: key
// releases, Shift, Ctrl, Alt and the lock keys on their own, and whatever has
// neither a character nor a scan code.
//
// The console's scan code (wVirtualScanCode) is the PC's already: Up 48h,
// Down 50h, Left 4Bh, Right 4Dh, Esc 01h, Return 1Ch, Tab 0Fh. The character
// goes through code page 437 (ASCII and the control codes as they are, an
// umlaut to its byte, one the code page lacks to 0); ESC comes with character
// 0 from some consoles and is made 1Bh. With Alt held the BIOS stores no
// character, as for Alt-X (00h, 2Dh); AltGr, which Windows reports as Ctrl
// with the right Alt, keeps it (AltGr-Q is '@' on a German keyboard).
std::optional<KeyboardBuffer::Key> PcKeyOf(const KEY_EVENT_RECORD& event);

// The mouse event a console mouse record stands for, on the console's cell
// (column and row from 1), or none: a press of the left button (held now,
// not at the event before) and the wheel's turns; releases, moves and the
// other buttons are none. buttonsBefore holds the buttons of the event
// before and is brought up to date.
std::optional<MouseEvent> PcMouseOf(const MOUSE_EVENT_RECORD& event, DWORD& buttonsBefore);

}  // namespace s2
