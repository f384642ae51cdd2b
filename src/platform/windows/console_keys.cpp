/*
 * Turns single console input records into the PC's keyboard and mouse events, or into nothing. Key
 * translation keeps no state between calls. Mouse translation needs the caller to pass the same
 * button state with each record, in order of arrival, since a press shows only against the record
 * before.
 */
#include "platform/windows/console_keys.hpp"

#include "platform/pc/cp437.hpp"

namespace s2 {
namespace {

constexpr std::uint8_t Escape = 0x1B;
constexpr std::uint8_t EscapeScan = 0x01;

// Keys that change what other keys mean and put nothing into the BIOS buffer.
bool IsModifier(WORD virtualKey) {
    switch (virtualKey) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL: return true;
        default: return false;
    }
}

bool AltWithoutAltGr(DWORD state) {
    const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    // Right Alt with either Ctrl counts as AltGr even when left Alt is down too; left Alt with
    // Ctrl stays a plain Alt, so its character is dropped.
    const bool altGr = (state & RIGHT_ALT_PRESSED) != 0 && (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    return alt && !altGr;
}

std::uint8_t Cp437Character(wchar_t character) {
    if (character < 0x80) return static_cast<std::uint8_t>(character);
    const int code = Cp437FromUnicode(static_cast<char32_t>(character));
    return code < 0 ? 0 : static_cast<std::uint8_t>(code);
}

}  // namespace

std::optional<KeyboardBuffer::Key> PcKeyOf(const KEY_EVENT_RECORD& event) {
    if (!event.bKeyDown || IsModifier(event.wVirtualKeyCode)) return std::nullopt;
    KeyboardBuffer::Key key;
    key.scan = static_cast<std::uint8_t>(event.wVirtualScanCode & 0xFF);
    if (event.wVirtualKeyCode == VK_ESCAPE) {
        key.character = Escape;
        if (key.scan == 0) key.scan = EscapeScan;
        return key;
    }
    key.character = Cp437Character(event.uChar.UnicodeChar);
    if (AltWithoutAltGr(event.dwControlKeyState)) key.character = 0;
    // Checked after Alt has cleared the character, so an Alt combination survives by its scan code
    // alone.
    if (key.character == 0 && key.scan == 0) return std::nullopt;
    return key;
}

std::optional<MouseEvent> PcMouseOf(const MOUSE_EVENT_RECORD& event, DWORD& buttonsBefore) {
    MouseEvent mouse;
    mouse.column = event.dwMousePosition.X + 1;
    mouse.row = event.dwMousePosition.Y + 1;
    // Wheel records leave buttonsBefore alone, as the high word of their dwButtonState is a turn
    // and not buttons.
    if (event.dwEventFlags == MOUSE_WHEELED) {
        // The high word is the turn: positive away from the user.
        const auto turn = static_cast<SHORT>(HIWORD(event.dwButtonState));
        if (turn == 0) return std::nullopt;
        mouse.kind = turn > 0 ? MouseEvent::Kind::WheelUp : MouseEvent::Kind::WheelDown;
        return mouse;
    }
    if (event.dwEventFlags == MOUSE_HWHEELED) return std::nullopt;
    const bool pressed = (event.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED) != 0 &&
                         (buttonsBefore & FROM_LEFT_1ST_BUTTON_PRESSED) == 0;
    // Stored after the comparison but before the early return, so that releases count too: left
    // button states 1, 1, 0, 1 give press, none, none, press.
    buttonsBefore = event.dwButtonState;
    if (!pressed) return std::nullopt;
    mouse.kind = MouseEvent::Kind::Press;
    return mouse;
}

}  // namespace s2
