// The console host's parts that need no console: keys and mouse events as
// the PC stores them, cells and attributes as the console takes them, and
// the rows a drawing writes.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc/host.hpp"
#include "platform/windows/console_host.hpp"
#include "platform/windows/console_keys.hpp"
#include "platform/windows/console_screen.hpp"

namespace s2 {
namespace {

// One row of the key table: KeyDown copies the middle fields into a console key event, and
// expected is what PcKeyOf must make of it, nullopt for an event that stores no key. Name only
// labels a failure.
struct KeyCase {
    const char* name;
    WORD virtualKey;
    WORD scan;
    wchar_t character;
    // Bits of dwControlKeyState. ENHANCED_KEY marks the cursor block and the keypad's Enter, so
    // the same scan code 0x48 occurs with and without it.
    DWORD state;
    std::optional<KeyboardBuffer::Key> expected;
};

// Builds a press from a row. The record starts zeroed, and only the press flag and the repeat
// count of 1 do not come from the row. ReleasingAKeyStoresNothing takes the same record and turns
// the flag off.
KEY_EVENT_RECORD KeyDown(const KeyCase& key) {
    KEY_EVENT_RECORD event{};
    event.bKeyDown = TRUE;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = key.virtualKey;
    event.wVirtualScanCode = key.scan;
    event.uChar.UnicodeChar = key.character;
    event.dwControlKeyState = key.state;
    return event;
}

// Returns an optional, so that a row can hold either a key or nullopt in its last column.
std::optional<KeyboardBuffer::Key> Key(std::uint8_t character, std::uint8_t scan) {
    return KeyboardBuffer::Key{character, scan};
}

// Covers three outcomes. A character in code page 437 becomes its byte, so U+00FC with scan 0x1A
// gives 81h:1Ah. One outside the page, or typed with the left Alt key, becomes 0 but keeps its
// scan code. A lone shift or lock key gives nothing, although its event has a scan code.
TEST(ConsoleKeys, EventsBecomeTheKeysTheBiosStores) {
    const KeyCase cases[] = {
        {"up, cursor block", VK_UP, 0x48, 0, ENHANCED_KEY, Key(0x00, 0x48)},
        {"down", VK_DOWN, 0x50, 0, ENHANCED_KEY, Key(0x00, 0x50)},
        {"left", VK_LEFT, 0x4B, 0, ENHANCED_KEY, Key(0x00, 0x4B)},
        {"right", VK_RIGHT, 0x4D, 0, ENHANCED_KEY, Key(0x00, 0x4D)},
        {"up, keypad without Num Lock", VK_UP, 0x48, 0, 0, Key(0x00, 0x48)},
        {"keypad 8 with Num Lock", VK_NUMPAD8, 0x48, L'8', NUMLOCK_ON, Key(0x38, 0x48)},
        {"keypad 2 with Num Lock", VK_NUMPAD2, 0x50, L'2', NUMLOCK_ON, Key(0x32, 0x50)},
        {"ESC as wine sends it, without a character", VK_ESCAPE, 0x01, 0, 0, Key(0x1B, 0x01)},
        {"ESC with its character", VK_ESCAPE, 0x01, 0x1B, 0, Key(0x1B, 0x01)},
        {"ESC without a scan code", VK_ESCAPE, 0, 0, 0, Key(0x1B, 0x01)},
        {"return", VK_RETURN, 0x1C, L'\r', 0, Key(0x0D, 0x1C)},
        {"return on the keypad", VK_RETURN, 0x1C, L'\r', ENHANCED_KEY, Key(0x0D, 0x1C)},
        {"tab", VK_TAB, 0x0F, L'\t', 0, Key(0x09, 0x0F)},
        {"q", 'Q', 0x10, L'q', 0, Key(0x71, 0x10)},
        {"Q with Shift", 'Q', 0x10, L'Q', SHIFT_PRESSED, Key(0x51, 0x10)},
        {"1", '1', 0x02, L'1', 0, Key(0x31, 0x02)},
        {"j", 'J', 0x24, L'j', 0, Key(0x6A, 0x24)},
        {"Ctrl-C, a key with processed input off", 'C', 0x2E, 0x03, LEFT_CTRL_PRESSED, Key(0x03, 0x2E)},
        {"F1", VK_F1, 0x3B, 0, 0, Key(0x00, 0x3B)},
        {"u umlaut", VK_OEM_1, 0x1A, L'\u00FC', 0, Key(0x81, 0x1A)},
        {"sharp s", VK_OEM_4, 0x0C, L'\u00DF', 0, Key(0xE1, 0x0C)},
        {"u umlaut typed through a terminal, without a scan code", 0, 0, L'\u00FC', 0, Key(0x81, 0x00)},
        {"euro sign, not in code page 437", 'E', 0x12, L'\u20AC', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED,
         Key(0x00, 0x12)},
        {"AltGr-Q keeps its @", 'Q', 0x10, L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED, Key(0x40, 0x10)},
        {"Alt-X has no character", 'X', 0x2D, L'x', LEFT_ALT_PRESSED, Key(0x00, 0x2D)},
        {"Shift alone", VK_SHIFT, 0x2A, 0, SHIFT_PRESSED, std::nullopt},
        {"Ctrl alone", VK_CONTROL, 0x1D, 0, LEFT_CTRL_PRESSED, std::nullopt},
        {"Alt alone", VK_MENU, 0x38, 0, LEFT_ALT_PRESSED, std::nullopt},
        {"Caps Lock", VK_CAPITAL, 0x3A, 0, CAPSLOCK_ON, std::nullopt},
        {"Num Lock", VK_NUMLOCK, 0x45, 0, NUMLOCK_ON, std::nullopt},
        {"neither character nor scan code", 0, 0, 0, 0, std::nullopt},
    };
    for (const KeyCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto key = PcKeyOf(KeyDown(test));
        // Must stay an ASSERT: it makes both optionals agree, so that after the next line's check
        // both can be read.
        ASSERT_EQ(key.has_value(), test.expected.has_value());
        if (!key) continue;
        EXPECT_EQ(key->character, test.expected->character);
        EXPECT_EQ(key->scan, test.expected->scan);
    }
}

TEST(ConsoleKeys, ReleasingAKeyStoresNothing) {
    // The same q that the table above expects as 71h:10h, so the release flag alone makes the
    // difference.
    KEY_EVENT_RECORD release = KeyDown({"q", 'Q', 0x10, L'q', 0, std::nullopt});
    release.bKeyDown = FALSE;
    EXPECT_FALSE(PcKeyOf(release).has_value());
}

// Video is a PC attribute: foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7.
// Console is the attribute word expected for it.
struct AttributeCase {
    const char* name;
    std::uint8_t video;
    WORD console;
};

// The console's colour bits lie in the PC's order, so 0x1F stays 0x1F. Only bit 7 has another
// meaning there and must go: 0x9F becomes 0x1F.
TEST(ConsoleScreen, AttributesKeepTheirColoursAndLoseTheBlinkBit) {
    const AttributeCase cases[] = {
        {"white on blue", 0x1F,
         FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY | BACKGROUND_BLUE},
        {"yellow on blue", 0x1E, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE},
        {"light red on blue", 0x1C, FOREGROUND_RED | FOREGROUND_INTENSITY | BACKGROUND_BLUE},
        {"red on blue", 0x14, FOREGROUND_RED | BACKGROUND_BLUE},
        {"white on light grey", 0x7F, 0x0F | BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE},
        {"light grey on black", 0x07, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE},
        // Blinking white on blue: on the console bit 7 would make the background light blue.
        {"blinking white on blue", 0x9F, 0x1F},
        {"blinking light grey on black", 0x87, 0x07},
    };
    for (const AttributeCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ConsoleAttribute(test.video), test.console);
        // Holds for each row apart from its expected value, so a new row that asks for a bright
        // background fails here.
        EXPECT_EQ(ConsoleAttribute(test.video) & BACKGROUND_INTENSITY, 0);
    }
}

// --monochrome and NO_COLOR: the colours' meaning in the console's two tones.
TEST(ConsoleScreen, MonochromeKeepsWhatTheColoursSay) {
    // Plain is light grey on black, 0x07. Reverse is the background bits alone, 0x70, black on
    // light grey.
    constexpr WORD Plain = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    constexpr WORD Reverse = BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE;
    const AttributeCase cases[] = {
        {"white text on blue", 0x1F, Plain},
        {"the active selection, light red", 0x1C, Reverse},
        {"the other selection, red", 0x14, Plain | COMMON_LVB_UNDERSCORE},
        {"a yellow heading", 0x1E, Plain | FOREGROUND_INTENSITY},
        {"the question's frame, white on light grey", 0x7F, Reverse},
        {"light grey on black", 0x07, Plain},
    };
    // The background alone does not decide: 0x1F, 0x1C, 0x14 and 0x1E all stand on blue and come
    // out in four different ways.
    for (const AttributeCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ConsoleAttribute(test.video, HostColours::Monochrome), test.console);
    }
}

TEST(ConsoleScreen, RowCellsCarryTheGlyphsOfCodePage437) {
    VideoMemory video;
    // Includes bytes that are control codes elsewhere: 0x10 has a glyph on the PC's screen, and
    // 0x00 shows as a blank.
    const std::uint8_t row[] = {0xC9, 0xCD, 0x84, 0x94, 0x81, 0xE1, 0xB1, 0x10, 0x00, 0xFF, 'A'};
    for (std::size_t i = 0; i < sizeof row; ++i) {
        // Offset counts columns and rows from 1, hence i + 1. A cell is its character byte
        // followed by its attribute byte.
        video.bytes[VideoMemory::Offset(static_cast<int>(i) + 1, 3)] = row[i];
        // White text would hide nothing here, but the blink bit matters: 0x9E must come back as
        // 0x1E below, so a row's cells go through the same loss of bit 7 as single attributes.
        video.bytes[VideoMemory::Offset(static_cast<int>(i) + 1, 3) + 1] = 0x9E;
    }
    const ConsoleRow cells = ConsoleRowOf(video, 3);
    // One wide character for each byte of row, in the same order, so index i stands for column i +
    // 1 in both.
    const std::wstring glyphs = L"\u2554\u2550\u00E4\u00F6\u00FC\u00DF\u2592\u25BA  A";
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        SCOPED_TRACE("column " + std::to_string(i + 1));
        EXPECT_EQ(cells[i].Char.UnicodeChar, glyphs[i]);
        EXPECT_EQ(cells[i].Attributes, 0x1E);
    }
    // Index 79 is column 80, which the loop above did not write, so it shows how a cell of a new
    // VideoMemory comes out.
    EXPECT_EQ(cells[79].Char.UnicodeChar, L' ') << "a zero byte is a blank";
}

TEST(ConsoleScreen, OnlyRowsThatChangedAreWrittenAgain) {
    VideoMemory shown;
    // A copy, so that the two images differ only by the bytes changed below.
    VideoMemory now = shown;
    EXPECT_TRUE(ChangedRows(shown.bytes, now.bytes).none()) << "an unchanged screen writes nothing";

    now.bytes[VideoMemory::Offset(1, 1)] = 'x';         // the first cell
    now.bytes[VideoMemory::Offset(80, 12) + 1] = 0x1F;  // an attribute alone, at a row's end
    now.bytes[VideoMemory::Offset(80, 25) + 1] = 0x1F;  // the last byte of all
    const RowSet changed = ChangedRows(shown.bytes, now.bytes);
    RowSet expected;
    // RowSet counts from 0 and the screen from 1: rows 1, 12 and 25 are bits 0, 11 and 24.
    // Comparing whole sets also shows that no neighbouring row was marked.
    expected[0] = expected[11] = expected[24] = true;
    EXPECT_EQ(changed, expected);
}

// A console mouse record tells which buttons are down now, not which one changed. A press can be
// told only against buttonsBefore, the state after the previous event.
struct MouseCase {
    const char* name;
    DWORD buttonsBefore;
    DWORD buttons;
    DWORD flags;
    std::optional<MouseEvent> expected;
};

TEST(ConsoleMouse, APressOfTheLeftButtonAndTheWheelAreEvents) {
    using Kind = MouseEvent::Kind;
    const DWORD left = FROM_LEFT_1ST_BUTTON_PRESSED;
    // For a wheel event the high word of the button state is the signed turn, 120 for one notch
    // away from the user: 0x00780000.
    const DWORD turnUp = static_cast<DWORD>(120) << 16;
    // The cast to WORD makes -120 into 0xFF88 before the shift, which gives 0xFF880000 and shifts
    // no negative number.
    const DWORD turnDown = static_cast<DWORD>(static_cast<WORD>(-120)) << 16;
    const std::vector<MouseCase> cases = {
        {"left button pressed", 0, left, 0, MouseEvent{Kind::Press, 11, 6}},
        {"a double click's second press", 0, left, DOUBLE_CLICK, MouseEvent{Kind::Press, 11, 6}},
        {"left button let go", left, 0, 0, std::nullopt},
        {"moved with the button held", left, left, MOUSE_MOVED, std::nullopt},
        {"right button pressed", 0, RIGHTMOST_BUTTON_PRESSED, 0, std::nullopt},
        {"right button held, left pressed", RIGHTMOST_BUTTON_PRESSED, RIGHTMOST_BUTTON_PRESSED | left, 0,
         MouseEvent{Kind::Press, 11, 6}},
        {"wheel away from the user", 0, turnUp, MOUSE_WHEELED, MouseEvent{Kind::WheelUp, 11, 6}},
        {"wheel towards the user", 0, turnDown, MOUSE_WHEELED, MouseEvent{Kind::WheelDown, 11, 6}},
        {"wheel sideways", 0, turnUp, MOUSE_HWHEELED, std::nullopt},
    };
    for (const MouseCase& test : cases) {
        SCOPED_TRACE(test.name);
        MOUSE_EVENT_RECORD event{};
        // The console counts cells from 0 and MouseEvent from 1, so (10, 5) is expected as column
        // 11, row 6.
        event.dwMousePosition = COORD{10, 5};
        event.dwButtonState = test.buttons;
        event.dwEventFlags = test.flags;
        // PcMouseOf reads the earlier state from this variable and writes the new one back, so
        // each row needs its own copy.
        DWORD buttons = test.buttonsBefore;
        EXPECT_EQ(PcMouseOf(event, buttons), test.expected);
        // The new state must be kept even when no event results, or a later press would be
        // compared with old buttons. Wheel rows are left out, as their button state carries the
        // turn.
        if (test.flags != MOUSE_WHEELED && test.flags != MOUSE_HWHEELED) EXPECT_EQ(buttons, test.buttons);
    }
}

// The error report ends with its own CR LF; in the C run-time's text mode
// standard output would make that CR CR LF.
TEST(ConsoleHost, MakingTheHostPutsStandardOutputInBinaryMode) {
    // Text mode is set first, so that binary mode found afterwards can come only from MakeHost.
    _setmode(_fileno(stdout), _O_TEXT);
    const auto host = MakeHost();
    // _setmode returns the mode it replaces, so this one call reads what MakeHost left and puts
    // text mode back for the tests that follow.
    EXPECT_EQ(_setmode(_fileno(stdout), _O_TEXT), _O_BINARY);
}

TEST(ConsoleHost, WithoutAConsoleStartRefusesWithAMessage) {
    // Start could succeed in a real console and take it over, so the test runs only with
    // redirected streams.
    if (HostHasTerminal()) GTEST_SKIP() << "this test runs in a console; it needs standard streams that are none";
    ConsoleHost host;
    HostStartFailure failure;
    EXPECT_FALSE(host.Start(failure));
    // Either reason will do, so the test does not depend on which stream Start looks at first.
    EXPECT_TRUE(failure.reason == HostStartFailure::Reason::NoConsoleInput ||
                failure.reason == HostStartFailure::Reason::NoConsoleOutput);
    host.Restore();  // giving back what was never taken is no harm
    Pc pc;
    // Service must also return without a started console, and leave the keyboard buffer empty.
    host.Service(pc);
    EXPECT_TRUE(pc.keyboard.Empty());
}

}  // namespace
}  // namespace s2
