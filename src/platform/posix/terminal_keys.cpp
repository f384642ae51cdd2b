#include "platform/posix/terminal_keys.hpp"

#include <cstdint>
#include <iterator>
#include <optional>

#include "platform/pc/cp437.hpp"

namespace s2 {
namespace {

using Key = KeyboardBuffer::Key;

constexpr char Escape = 0x1B;
constexpr Key EscapeKey{0x1B, 0x01};
constexpr std::size_t LongestSequence = TerminalKeyDecoder::LongestSequence;

// The keys of the US typewriter block that make a character: the character
// without and with Shift, and the key's scan code.
struct TypewriterKey {
    char plain;
    char shifted;
    std::uint8_t scan;
};

constexpr TypewriterKey TypewriterKeys[] = {
    // plain shifted scan
    {'1', '!', 0x02},  {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},  {'6', '^', 0x07},
    {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B}, {'-', '_', 0x0C},  {'=', '+', 0x0D},
    {'q', 'Q', 0x10},  {'w', 'W', 0x11}, {'e', 'E', 0x12}, {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15},
    {'u', 'U', 0x16},  {'i', 'I', 0x17}, {'o', 'O', 0x18}, {'p', 'P', 0x19}, {'[', '{', 0x1A},  {']', '}', 0x1B},
    {'a', 'A', 0x1E},  {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21}, {'g', 'G', 0x22},  {'h', 'H', 0x23},
    {'j', 'J', 0x24},  {'k', 'K', 0x25}, {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29},
    {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E}, {'v', 'V', 0x2F},  {'b', 'B', 0x30},
    {'n', 'N', 0x31},  {'m', 'M', 0x32}, {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35},  {' ', ' ', 0x39},
};

const TypewriterKey* FindTypewriterKey(char character) {
    for (const TypewriterKey& key : TypewriterKeys)
        if (key.plain == character || key.shifted == character) return &key;
    return nullptr;
}

std::uint8_t ScanOf(char character) {
    const TypewriterKey* key = FindTypewriterKey(character);
    return key == nullptr ? 0 : key->scan;
}

// The keys without a character: the BIOS stores character 0 and a scan code
// that depends on the shift key held, one column each.
struct ExtendedKey {
    std::uint8_t plain;
    std::uint8_t shift;
    std::uint8_t ctrl;
    std::uint8_t alt;
};

enum class Extended {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    Begin,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12
};

constexpr ExtendedKey ExtendedKeys[] = {
    //  plain shift  ctrl   alt
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
    {0x4C, 0x4C, 0x8F, 0x4C},  // keypad 5 without Num Lock
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
};
static_assert(std::size(ExtendedKeys) == static_cast<std::size_t>(Extended::F12) + 1,
              "one row for each extended key, in the order of the enumeration");

// Terminals report Shift, Alt and Ctrl as one number: 1 plus a bit for each.
struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    static Modifiers FromParameter(int value) {
        const int bits = value > 0 ? value - 1 : 0;
        return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    }
};

Key ExtendedKeyWith(Extended which, Modifiers held) {
    const ExtendedKey& row = ExtendedKeys[static_cast<int>(which)];
    // The BIOS knows one shift state per key; Ctrl wins over Alt over Shift.
    if (held.ctrl) return {0, row.ctrl};
    if (held.alt) return {0, row.alt};
    if (held.shift) return {0, row.shift};
    return {0, row.plain};
}

// A key of the numeric keypad as the terminal reports it in application
// keypad mode. The PC gives such a key its character as with Num Lock on and
// the keypad's own scan code, so that keypad 8 is both "8" and up.
struct KeypadKey {
    char report;  // the final byte of ESC O x
    std::uint8_t character;
    std::uint8_t scan;
};

constexpr KeypadKey KeypadKeys[] = {
    // report char scan
    {'w', '7', 0x47}, {'x', '8', 0x48}, {'y', '9', 0x49}, {'m', '-', 0x4A},  {'t', '4', 0x4B}, {'u', '5', 0x4C},
    {'v', '6', 0x4D}, {'k', '+', 0x4E}, {'q', '1', 0x4F}, {'r', '2', 0x50},  {'s', '3', 0x51}, {'p', '0', 0x52},
    {'n', '.', 0x53}, {'j', '*', 0x37}, {'o', '/', 0x35}, {'M', 0x0D, 0x1C},
};

// Where a German keyboard has its umlauts and sharp s, a US one has the keys
// of these scan codes; a German PC reports them so. Other characters typed
// outside ASCII get scan code 0, as the PC gives a character entered with Alt
// and the keypad digits.
std::uint8_t ScanOfCodePageCharacter(std::uint8_t code) {
    switch (code) {
        case 0x84:
        case 0x8E: return 0x28;  // ä Ä
        case 0x94:
        case 0x99: return 0x27;  // ö Ö
        case 0x81:
        case 0x9A: return 0x1A;  // ü Ü
        case 0xE1: return 0x0C;  // ß
        default: return 0;
    }
}

// A byte below 80h on its own: control codes are Ctrl with a letter or one of
// the keys that make a control code; the rest is a typewriter key.
std::optional<Key> SingleByteKey(std::uint8_t byte) {
    switch (byte) {
        case 0x00: return Key{0x00, 0x03};  // Ctrl-2
        case 0x08:                          // Backspace on terminals that send Ctrl-H
        case 0x7F: return Key{0x08, 0x0E};  // Backspace
        case 0x09: return Key{0x09, 0x0F};  // TAB
        case 0x0D: return Key{0x0D, 0x1C};  // RETURN
        case 0x1C: return Key{0x1C, 0x2B};  // Ctrl-backslash
        case 0x1D: return Key{0x1D, 0x1B};  // Ctrl-]
        case 0x1E: return Key{0x1E, 0x07};  // Ctrl-6
        case 0x1F: return Key{0x1F, 0x0C};  // Ctrl-minus
        default: break;
    }
    if (byte >= 0x01 && byte <= 0x1A) return Key{byte, ScanOf(static_cast<char>('a' + byte - 1))};
    const TypewriterKey* key = FindTypewriterKey(static_cast<char>(byte));
    if (key == nullptr) return std::nullopt;
    return Key{byte, key->scan};
}

// A typewriter key with Alt held: character 0 and the key's scan code; the
// digit row and the two keys after it have scan codes of their own then.
std::optional<Key> AltKey(char character) {
    if (character >= '1' && character <= '9') return Key{0, static_cast<std::uint8_t>(0x78 + character - '1')};
    if (character == '0') return Key{0, 0x81};
    if (character == '-') return Key{0, 0x82};
    if (character == '=') return Key{0, 0x83};
    const std::uint8_t scan = ScanOf(character);
    if (scan == 0) return std::nullopt;
    return Key{0, scan};
}

// What one step of decoding found: a key, an answer to a query, or bytes
// that stand for neither, or the need for more bytes.
struct Decoded {
    constexpr Decoded(bool isComplete, std::size_t byteCount, std::optional<Key> keyFound = std::nullopt,
                      std::optional<TerminalReport> reportFound = std::nullopt)
        : complete(isComplete), length(byteCount), key(keyFound), report(reportFound) {}
    bool complete;
    std::size_t length;
    std::optional<Key> key;
    std::optional<TerminalReport> report;
};

constexpr Decoded NeedMore{false, 0};

// No number in a key report is larger than the last Unicode character; a
// larger one is noise. Digits beyond it are still read, but the number stays
// there, so that no input can overflow it.
constexpr int LargestNumber = 0x10FFFF;

// The parameters of a control sequence as key reports and answers use them:
// a private marker, then fields separated by ';', each of sub-fields
// separated by ':'. Kitty's keyboard protocol reports a key as
// CSI code[:alternates] ; modifiers[:event] ; text u; the older forms use
// the first two fields alone; a mouse report has three numbers.
struct Parameters {
    char marker = 0;  // '<', '=', '>' or '?' before the numbers; 0 when none
    int first = 0;    // the first number of the first field
    bool firstGiven = false;
    int second = 1;  // the first number of the second field: the modifiers
    bool secondGiven = false;
    int event = 1;  // its sub-field: 1 press, 2 repeat, 3 release
    int third = 0;  // the first number of the third field
    bool thirdGiven = false;
    int fields = 0;     // how many fields there are
    bool valid = true;  // false for a number too large, or a marker out of place
};

Parameters ParseParameters(std::string_view text) {
    Parameters parameters;
    std::size_t at = 0;
    if (!text.empty() && text[0] >= '<' && text[0] <= '?') {
        parameters.marker = text[0];
        at = 1;
    }
    int field = 0;
    int subField = 0;
    int value = 0;
    bool given = false;
    auto store = [&] {
        if (field == 0 && subField == 0) {
            parameters.first = value;
            parameters.firstGiven = given;
        } else if (field == 1 && subField == 0 && given) {
            parameters.second = value;
            parameters.secondGiven = true;
        } else if (field == 1 && subField == 1 && given) {
            parameters.event = value;
        } else if (field == 2 && subField == 0 && given) {
            parameters.third = value;
            parameters.thirdGiven = true;
        }
    };
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            given = true;
            if (value > (LargestNumber - digit) / 10) {
                value = LargestNumber;
                parameters.valid = false;
            } else {
                value = value * 10 + digit;
            }
        } else if (c == ';' || c == ':') {
            store();
            if (c == ';') {
                ++field;
                subField = 0;
            } else {
                ++subField;
            }
            value = 0;
            given = false;
        } else {
            // A marker after the first byte belongs to no report we know.
            parameters.valid = false;
        }
    }
    store();
    parameters.fields = field + 1;
    return parameters;
}

// The keys VT220-style terminals report as ESC [ number ~.
std::optional<Extended> NumberedKey(int number) {
    switch (number) {
        case 1:
        case 7: return Extended::Home;
        case 2: return Extended::Insert;
        case 3: return Extended::Delete;
        case 4:
        case 8: return Extended::End;
        case 5: return Extended::PageUp;
        case 6: return Extended::PageDown;
        case 11: return Extended::F1;
        case 12: return Extended::F2;
        case 13: return Extended::F3;
        case 14: return Extended::F4;
        case 15: return Extended::F5;
        case 17: return Extended::F6;
        case 18: return Extended::F7;
        case 19: return Extended::F8;
        case 20: return Extended::F9;
        case 21: return Extended::F10;
        case 23: return Extended::F11;
        case 24: return Extended::F12;
        case 57427: return Extended::Begin;  // keypad 5 in kitty's keyboard protocol
        default: return std::nullopt;
    }
}

// The keys both ESC [ and ESC O introduce, by their final byte.
std::optional<Extended> LetteredKey(char finalByte) {
    switch (finalByte) {
        case 'A': return Extended::Up;
        case 'B': return Extended::Down;
        case 'C': return Extended::Right;
        case 'D': return Extended::Left;
        case 'H': return Extended::Home;
        case 'F': return Extended::End;
        case 'E':
        case 'G': return Extended::Begin;
        case 'P': return Extended::F1;
        case 'Q': return Extended::F2;
        case 'R': return Extended::F3;
        case 'S': return Extended::F4;
        default: return std::nullopt;
    }
}

// rxvt reports Shift with the cursor keys as ESC [ a to d and Ctrl as ESC O a to d.
std::optional<Extended> RxvtCursorKey(char finalByte) {
    switch (finalByte) {
        case 'a': return Extended::Up;
        case 'b': return Extended::Down;
        case 'c': return Extended::Right;
        case 'd': return Extended::Left;
        default: return std::nullopt;
    }
}

// Kitty's keyboard protocol reports a key that makes no text, or one held
// with Ctrl or Alt, by its Unicode character or a number of its own. With
// "disambiguate escape codes" on, ESC comes as CSI 27 u and can never be
// confused with the start of a sequence.
constexpr int KeyRelease = 3;  // the event sub-field of a key let go

// The keys that make a control code, by the number the protocol gives them,
// with what the BIOS stores for them with each shift key held.
struct ProtocolControlKey {
    int number;
    Key plain;
    Key shift;
    Key ctrl;
    Key alt;
};

constexpr ProtocolControlKey ProtocolControlKeys[] = {
    // number plain         shift         ctrl          alt
    {27, {0x1B, 0x01}, {0x1B, 0x01}, {0x1B, 0x01}, {0x00, 0x01}},   // ESC
    {13, {0x0D, 0x1C}, {0x0D, 0x1C}, {0x0A, 0x1C}, {0x00, 0x1C}},   // RETURN
    {9, {0x09, 0x0F}, {0x00, 0x0F}, {0x00, 0x94}, {0x00, 0xA5}},    // TAB
    {127, {0x08, 0x0E}, {0x08, 0x0E}, {0x7F, 0x0E}, {0x00, 0x0E}},  // Backspace
    {8, {0x08, 0x0E}, {0x08, 0x0E}, {0x7F, 0x0E}, {0x00, 0x0E}},    // Backspace as Ctrl-H
};

// The keypad's keys from 57399 (KP_0) to 57416 (KP_SEPARATOR): with Num Lock
// on, the PC gives them their character and the keypad's own scan code.
constexpr Key ProtocolKeypadKeys[] = {
    //  char  scan        protocol name
    {'0', 0x52},   // KP_0
    {'1', 0x4F},   // KP_1
    {'2', 0x50},   // KP_2
    {'3', 0x51},   // KP_3
    {'4', 0x4B},   // KP_4
    {'5', 0x4C},   // KP_5
    {'6', 0x4D},   // KP_6
    {'7', 0x47},   // KP_7
    {'8', 0x48},   // KP_8
    {'9', 0x49},   // KP_9
    {'.', 0x53},   // KP_DECIMAL
    {'/', 0x35},   // KP_DIVIDE
    {'*', 0x37},   // KP_MULTIPLY
    {'-', 0x4A},   // KP_SUBTRACT
    {'+', 0x4E},   // KP_ADD
    {0x0D, 0x1C},  // KP_ENTER
    {'=', 0x0D},   // KP_EQUAL: a PC keypad has none; the typewriter's = key
    {',', 0x33},   // KP_SEPARATOR: likewise its comma key
};
constexpr int FirstProtocolKeypadKey = 57399;

// The keypad's keys from 57417 (KP_LEFT) to 57427 (KP_BEGIN): Num Lock off.
constexpr Extended ProtocolKeypadMovements[] = {
    Extended::Left, Extended::Right, Extended::Up,     Extended::Down,   Extended::PageUp, Extended::PageDown,
    Extended::Home, Extended::End,   Extended::Insert, Extended::Delete, Extended::Begin,
};
constexpr int FirstProtocolKeypadMovement = 57417;

// A typewriter key with Ctrl held: the control code of a letter, or the few
// other keys the BIOS gives one; Ctrl with any other key makes nothing.
std::optional<Key> ControlKey(char character) {
    if (character >= 'a' && character <= 'z')
        return Key{static_cast<std::uint8_t>(character - 'a' + 1), ScanOf(character)};
    switch (character) {
        case '2':
        case '@': return Key{0x00, 0x03};
        case ' ': return Key{0x20, 0x39};
        case '6':
        case '^': return Key{0x1E, 0x07};
        case '-':
        case '_': return Key{0x1F, 0x0C};
        case '[': return Key{0x1B, 0x1A};
        case '\\': return Key{0x1C, 0x2B};
        case ']': return Key{0x1D, 0x1B};
        default: return std::nullopt;
    }
}

// A key the protocol reports by its Unicode character, always the one it
// makes without Shift ("a" for Shift-A).
std::optional<Key> ProtocolTextKey(int number, Modifiers held) {
    if (number < 0x80) {
        const char character = static_cast<char>(number);
        // The BIOS knows one code for Alt and for Ctrl-Alt: Alt wins.
        if (held.alt) return AltKey(character);
        if (held.ctrl) return ControlKey(character);
        const TypewriterKey* key = FindTypewriterKey(character);
        if (key == nullptr) return std::nullopt;
        return Key{static_cast<std::uint8_t>(held.shift ? key->shifted : key->plain), key->scan};
    }
    const int code = Cp437FromUnicode(static_cast<char32_t>(number));
    if (code < 0x80 || held.ctrl) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(code);
    const std::uint8_t scan = ScanOfCodePageCharacter(byte);
    if (held.alt) return scan == 0 ? std::nullopt : std::optional<Key>(Key{0, scan});
    return Key{byte, scan};
}

// CSI number ; modifiers u. Lock keys and the modifiers a PC lacks (Super,
// Hyper, Meta) are left out; release events (with flag 2) are no key presses.
std::optional<Key> ProtocolKey(const Parameters& parameters) {
    const int number = parameters.first;
    const Modifiers held = Modifiers::FromParameter(parameters.second);
    for (const ProtocolControlKey& key : ProtocolControlKeys) {
        if (key.number != number) continue;
        if (held.ctrl) return key.ctrl;
        if (held.alt) return key.alt;
        if (held.shift) return key.shift;
        return key.plain;
    }
    if (number >= FirstProtocolKeypadKey &&
        number < FirstProtocolKeypadKey + static_cast<int>(std::size(ProtocolKeypadKeys)))
        return ProtocolKeypadKeys[number - FirstProtocolKeypadKey];
    if (number >= FirstProtocolKeypadMovement &&
        number < FirstProtocolKeypadMovement + static_cast<int>(std::size(ProtocolKeypadMovements)))
        return ExtendedKeyWith(ProtocolKeypadMovements[number - FirstProtocolKeypadMovement], held);
    if (number >= 0x20 && number != 0x7F && !(number >= 0xE000 && number <= 0xF8FF))
        return ProtocolTextKey(number, held);
    // The private use area holds the keys a PC keyboard lacks: F13 on, media keys, modifier keys.
    return std::nullopt;
}

// The mode the host asks about with DECRQM: left and right margins (DECLRMM).
constexpr int SideMarginsMode = 69;

// SGR mouse mode's button number: bits 0-1 the button (0 left), 2 Shift,
// 3 Meta, 4 Ctrl, 5 motion, 6 the wheel (with bit 0: down), 7 the buttons
// past the third.
namespace MouseButton {
constexpr int ModifierBits = 4 | 8 | 16;
constexpr int Left = 0;
constexpr int WheelUp = 64;
constexpr int WheelDown = 65;
}  // namespace MouseButton

// CSI < button ; column ; row M (pressed) or m (let go). Only a press of the
// left button and the wheel's turns are events here; other buttons,
// releases and motion are dropped.
std::optional<TerminalReport> MouseReportOf(const Parameters& parameters, char finalByte) {
    if (!parameters.valid || parameters.fields != 3 || !parameters.firstGiven || !parameters.secondGiven ||
        !parameters.thirdGiven || parameters.second < 1 || parameters.third < 1 || finalByte != 'M')
        return std::nullopt;
    MouseEvent event;
    switch (parameters.first & ~MouseButton::ModifierBits) {
        case MouseButton::Left: event.kind = MouseEvent::Kind::Press; break;
        case MouseButton::WheelUp: event.kind = MouseEvent::Kind::WheelUp; break;
        case MouseButton::WheelDown: event.kind = MouseEvent::Kind::WheelDown; break;
        default: return std::nullopt;
    }
    event.column = parameters.second;
    event.row = parameters.third;
    return TerminalReport{TerminalReport::Kind::Mouse, 0, event};
}

// The answers to the host's queries at start (the keyboard protocol's flags
// and the device attributes), and mouse reports.
std::optional<TerminalReport> ReportOf(const Parameters& parameters, char finalByte) {
    if (parameters.marker == '<' && (finalByte == 'M' || finalByte == 'm')) return MouseReportOf(parameters, finalByte);
    if (parameters.marker != '?') return std::nullopt;
    if (finalByte == 'u' && parameters.valid)
        return TerminalReport{TerminalReport::Kind::KeyboardFlags, parameters.first};
    if (finalByte == 'c') return TerminalReport{TerminalReport::Kind::DeviceAttributes, 0};
    return std::nullopt;
}

// CSI M button column row, each a byte of 32 plus the number: the mouse
// report of terminals without SGR mouse mode, cells up to 223. Its button
// 3 is a release of any button.
Decoded X10MouseReport(std::string_view bytes) {
    constexpr std::size_t Length = 6;
    if (bytes.size() < Length) return NeedMore;
    const auto number = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]) - 32; };
    Parameters parameters;
    parameters.first = number(3);
    parameters.firstGiven = parameters.secondGiven = parameters.thirdGiven = true;
    parameters.second = number(4);
    parameters.third = number(5);
    parameters.fields = 3;
    if (parameters.first < 0) return {true, Length};
    return {true, Length, std::nullopt, MouseReportOf(parameters, 'M')};
}

// CSI ? mode ; state $ y: the answer to DECRQM, of which only the one about
// the side margins is asked.
std::optional<TerminalReport> ModeReportOf(std::string_view parameterText) {
    const Parameters parameters = ParseParameters(parameterText);
    if (!parameters.valid || parameters.marker != '?' || parameters.first != SideMarginsMode) return std::nullopt;
    return TerminalReport{TerminalReport::Kind::SideMargins, parameters.secondGiven ? parameters.second : 0};
}

std::optional<Key> ControlSequenceKey(const Parameters& parameters, char finalByte) {
    if (!parameters.valid || parameters.marker != 0 || parameters.event == KeyRelease) return std::nullopt;
    if (finalByte == 'u') return ProtocolKey(parameters);
    Modifiers held = Modifiers::FromParameter(parameters.second);
    if (finalByte == '~' || finalByte == '$' || finalByte == '^' || finalByte == '@') {
        // rxvt marks Shift, Ctrl or both with the final byte instead.
        held.shift = held.shift || finalByte == '$' || finalByte == '@';
        held.ctrl = held.ctrl || finalByte == '^' || finalByte == '@';
        const auto which = NumberedKey(parameters.first);
        if (!which) return std::nullopt;
        return ExtendedKeyWith(*which, held);
    }
    if (finalByte == 'Z') return Key{0x00, 0x0F};  // Shift-TAB
    if (const auto which = RxvtCursorKey(finalByte)) return ExtendedKeyWith(*which, {true, false, false});
    if (const auto which = LetteredKey(finalByte)) return ExtendedKeyWith(*which, held);
    return std::nullopt;
}

std::optional<Key> SingleShiftKey(std::string_view parameterText, char finalByte) {
    const Parameters parameters = ParseParameters(parameterText);
    if (!parameters.valid || parameters.marker != 0) return std::nullopt;
    for (const KeypadKey& key : KeypadKeys)
        if (key.report == finalByte) return Key{key.character, key.scan};
    if (const auto which = RxvtCursorKey(finalByte)) return ExtendedKeyWith(*which, {false, false, true});
    // Some terminals put the modifier alone, as in ESC O 5 A; others as ESC O 1 ; 5 A.
    const int modifier = parameters.firstGiven && parameters.second == 1 ? parameters.first : parameters.second;
    if (const auto which = LetteredKey(finalByte)) return ExtendedKeyWith(*which, Modifiers::FromParameter(modifier));
    return std::nullopt;
}

// ESC [ or ESC O, parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, and
// a final byte 40h-7Eh. rxvt's '$' right after the parameters ends a key report.
Decoded DecodeSequence(std::string_view bytes) {
    const bool controlSequence = bytes[1] == '[';
    std::size_t at = 2;
    if (controlSequence && at < bytes.size() && bytes[at] == '[') {
        // The Linux console reports F1 to F5 as ESC [ [ A to E.
        if (bytes.size() < 4) return NeedMore;
        if (bytes[3] >= 'A' && bytes[3] <= 'E')
            return {true, 4,
                    ExtendedKeyWith(static_cast<Extended>(static_cast<int>(Extended::F1) + bytes[3] - 'A'), {})};
        return {true, 3, std::nullopt};
    }
    if (controlSequence && at < bytes.size() && bytes[at] == 'M') return X10MouseReport(bytes);
    while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F) ++at;
    const std::size_t parametersEnd = at;
    // Answers begin with a private marker; rxvt's keys never do.
    const bool marked = parametersEnd > 2 && bytes[2] >= '<' && bytes[2] <= '?';
    const bool rxvtFinal = controlSequence && !marked && at < bytes.size() && bytes[at] == '$';
    if (!rxvtFinal)
        while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
    if (at == bytes.size()) {
        if (bytes.size() > LongestSequence) return {true, bytes.size(), std::nullopt};
        return NeedMore;
    }
    const char finalByte = bytes[at];
    if (!rxvtFinal && (finalByte < 0x40 || finalByte > 0x7E)) {
        // Broken off by a byte that belongs to no sequence: drop what came
        // before it and decode that byte afresh.
        return {true, at, std::nullopt};
    }
    const std::string_view parameterText = bytes.substr(2, parametersEnd - 2);
    if (controlSequence && at == parametersEnd + 1 && bytes[parametersEnd] == '$' && finalByte == 'y')
        return {true, at + 1, std::nullopt, ModeReportOf(parameterText)};
    if (at != parametersEnd && !rxvtFinal) return {true, at + 1};  // intermediates: no key
    if (!controlSequence) return {true, at + 1, SingleShiftKey(parameterText, finalByte)};
    const Parameters parameters = ParseParameters(parameterText);
    if (const auto report = ReportOf(parameters, finalByte)) return {true, at + 1, std::nullopt, report};
    return {true, at + 1, ControlSequenceKey(parameters, finalByte)};
}

Decoded DecodeEscape(std::string_view bytes) {
    if (bytes.size() < 2) return NeedMore;
    const char next = bytes[1];
    if (next == '[' || next == 'O') return DecodeSequence(bytes);
    // Terminals send Alt with a key as ESC before the key's character.
    if (next >= 0x20 && next <= 0x7E) return {true, 2, AltKey(next)};
    // Anything else was typed after an ESC of its own.
    return {true, 1, EscapeKey};
}

Decoded DecodeUtf8(std::string_view bytes) {
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    std::size_t length = 0;
    char32_t character = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        character = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        character = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        character = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return {true, 1, std::nullopt};
    }
    for (std::size_t at = 1; at < length; ++at) {
        if (at == bytes.size()) return NeedMore;
        const auto next = static_cast<std::uint8_t>(bytes[at]);
        if ((next & 0xC0) != 0x80) return {true, at, std::nullopt};
        character = (character << 6) | (next & 0x3Fu);
    }
    if (character < smallest || character > 0x10FFFF) return {true, length, std::nullopt};
    // Only the upper half of the code page is typed text; the glyphs of the
    // control codes (☺, ►) would come out as Ctrl keys.
    const int code = Cp437FromUnicode(character);
    if (code < 0x80) return {true, length, std::nullopt};
    const auto byte = static_cast<std::uint8_t>(code);
    return {true, length, Key{byte, ScanOfCodePageCharacter(byte)}};
}

Decoded DecodeOne(std::string_view bytes) {
    const auto first = static_cast<std::uint8_t>(bytes[0]);
    if (first == static_cast<std::uint8_t>(Escape)) return DecodeEscape(bytes);
    if (first < 0x80) return {true, 1, SingleByteKey(first)};
    return DecodeUtf8(bytes);
}

}  // namespace

void TerminalKeyDecoder::Feed(std::string_view bytes, std::vector<KeyboardBuffer::Key>& keys) {
    std::vector<TerminalReport> reports;
    Feed(bytes, keys, reports);
}

void TerminalKeyDecoder::Feed(std::string_view bytes, std::vector<KeyboardBuffer::Key>& keys,
                              std::vector<TerminalReport>& reports) {
    pending_.append(bytes);
    std::size_t at = 0;
    while (at < pending_.size()) {
        const Decoded decoded = DecodeOne(std::string_view(pending_).substr(at));
        if (!decoded.complete) break;
        if (decoded.key) keys.push_back(*decoded.key);
        if (decoded.report) reports.push_back(*decoded.report);
        at += decoded.length;
    }
    pending_.erase(0, at);
}

void TerminalKeyDecoder::Settle(std::vector<KeyboardBuffer::Key>& keys) {
    if (pending_.size() == 1 && pending_[0] == Escape) {
        keys.push_back(EscapeKey);
    } else if (pending_.size() == 2 && pending_[0] == Escape) {
        // ESC [ and ESC O that go no further are Alt with [ or O.
        if (const auto key = AltKey(pending_[1])) keys.push_back(*key);
    }
    pending_.clear();
}

}  // namespace s2
