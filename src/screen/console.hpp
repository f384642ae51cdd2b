#pragma once
// The text console: a current window, a cursor and a text attribute on the
// 80x25 screen. All screen output but one cell goes through it.

#include <cstdint>
#include <string_view>

#include "platform/pc/pc.hpp"
#include "platform/pc/short_text.hpp"

namespace s2 {

namespace Colour {
inline constexpr std::uint8_t Black = 0;
inline constexpr std::uint8_t Blue = 1;
inline constexpr std::uint8_t Red = 4;
inline constexpr std::uint8_t LightGrey = 7;
inline constexpr std::uint8_t LightRed = 12;
inline constexpr std::uint8_t Yellow = 14;
inline constexpr std::uint8_t White = 15;
}  // namespace Colour

// The console's state; window corners and cursor are 0-based screen cells.
struct Console {
    VideoMemory* video = nullptr;
    Speaker* speaker = nullptr;
    std::uint8_t windowLeft = 0, windowTop = 0, windowRight = VideoMemory::Columns - 1,
                 windowBottom = VideoMemory::Rows - 1;
    std::uint8_t cursorColumn = 0, cursorRow = 0;
    std::uint8_t attribute = 0x07;
};

// A window as SetWindow takes it: screen columns x1 to x2 and rows y1 to y2,
// from 1, corners included.
struct ConsoleWindow {
    int x1, y1, x2, y2;
};
inline constexpr ConsoleWindow WholeScreen{1, 1, VideoMemory::Columns, VideoMemory::Rows};

// Brings the console up on the PC: text modes 0-3 and 7 stay, any other mode
// becomes mode 3; the window is the whole screen.
void InitConsole(Console& console, Pc& pc);

// The window becomes that screen rectangle (1-based, corners included) and the
// cursor goes to its top-left cell; an inverted or off-screen one is ignored.
void SetWindow(Console& console, int x1, int y1, int x2, int y2);
void SetWindow(Console& console, const ConsoleWindow& window);
// Moves the cursor, counted from the window's top-left cell; outside it is ignored.
void SetCursor(Console& console, int x, int y);
// Fills the window with blanks in the current attribute; cursor to (1, 1).
void ClearWindow(Console& console);
// Rows from the cursor row down move one down; the cursor row is blanked.
void InsertLine(Console& console);
// The cursor row is lost, the rows below move up; the bottom row is blanked.
void DeleteLine(Console& console);
// Foreground := low four bits of colour; blink := colour above 15.
void SetForeground(Console& console, int colour);
// Background := colour mod 8; foreground and blink kept.
void SetBackground(Console& console, int colour);
// Writes text at the cursor: 7 rings, 13 and 10 move, everything else is a glyph.
void WriteText(Console& console, std::string_view text);
template <std::size_t N>
void WriteText(Console& console, const ShortText<N>& text) {
    WriteText(console, text.View());
}
void WriteChar(Console& console, char character);
// Writes a number right-aligned in at least width characters, padded with blanks.
void WriteNumber(Console& console, long number, int width = 0);
// SetCursor (x, y), then WriteText.
void WriteAt(Console& console, int x, int y, std::string_view text);
// WriteText, then the cursor to the window's first column one row down.
void WriteLine(Console& console, std::string_view text);

}  // namespace s2
