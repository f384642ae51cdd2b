#include "platform/windows/console_keys.hpp"

#include "platform/cp437.hpp"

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
    if (key.character == 0 && key.scan == 0) return std::nullopt;
    return key;
}

}  // namespace s2
