/*
 * Draws text into a rectangular window of character cells held in video memory. Written text goes
 * character by character through Output, which handles three control codes and stores the rest at
 * the cursor, wrapping and scrolling inside the window. Window edges and cursor are kept as
 * 0-based screen cells, while callers pass 1-based coordinates. InitConsole must run before
 * anything is drawn, because it sets the video and speaker pointers the other functions
 * dereference. Colour changes affect only cells written later, blanks included.
 */
#include "screen/console.hpp"

#include <string>

namespace s2 {
namespace {

// The console counts cells from 0; video memory from 1.
std::size_t CellOffset(int column, int row) {
    return static_cast<std::size_t>(VideoMemory::Offset(column + 1, row + 1));
}

void PutAt(Console& console, int column, int row, std::uint8_t character) {
    const std::size_t offset = CellOffset(column, row);
    console.video->bytes[offset] = character;
    console.video->bytes[offset + 1] = console.attribute;
}

void BlankRow(Console& console, int row) {
    for (int column = console.windowLeft; column <= console.windowRight; ++column) PutAt(console, column, row, ' ');
}

void CopyRow(Console& console, int from, int to) {
    // Each cell takes two bytes, character then attribute, so a window spanning columns 0 to 79
    // copies 160 bytes per row.
    const std::size_t width = static_cast<std::size_t>((console.windowRight - console.windowLeft + 1) * 2);
    auto& bytes = console.video->bytes;
    const std::size_t source = CellOffset(console.windowLeft, from);
    const std::size_t target = CellOffset(console.windowLeft, to);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(source), width,
                bytes.begin() + static_cast<std::ptrdiff_t>(target));
}

// Moves the rows from first+1 to the bottom one up and blanks the bottom row.
void ScrollUpFrom(Console& console, int first) {
    // Going downwards reads each row before it is overwritten. If first is already the bottom row,
    // nothing is copied and that row is just blanked.
    for (int row = first; row < console.windowBottom; ++row) CopyRow(console, row + 1, row);
    BlankRow(console, console.windowBottom);
}

// Leaves the column alone, so code 10 by itself moves straight down.
void LineFeed(Console& console) {
    if (console.cursorRow < console.windowBottom)
        ++console.cursorRow;
    else
        ScrollUpFrom(console, console.windowTop);
}

void Output(Console& console, std::uint8_t character) {
    switch (character) {
        case 7: ++console.speaker->beeps; return;
        case 13: console.cursorColumn = console.windowLeft; return;
        case 10: LineFeed(console); return;
        default: break;
    }
    PutAt(console, console.cursorColumn, console.cursorRow, character);
    // Wrapping happens as soon as the last column is filled, so a character in the bottom right
    // cell scrolls the window at once.
    if (console.cursorColumn < console.windowRight) {
        ++console.cursorColumn;
        return;
    }
    console.cursorColumn = console.windowLeft;
    LineFeed(console);
}

}  // namespace

void InitConsole(Console& console, Pc& pc) {
    // The reset has to come first, as it would otherwise wipe the pointers set below. They point
    // into pc, which must outlive the console's use.
    console = Console{};
    console.video = &pc.video;
    console.speaker = &pc.speaker;
    const std::uint8_t mode = pc.video.mode;
    if (mode > 3 && mode != 7) pc.video.mode = 3;
}

void SetWindow(Console& console, int x1, int y1, int x2, int y2) {
    // A rectangle that is off the screen or inverted is ignored, leaving window and cursor as they
    // were.
    if (x1 < 1 || y1 < 1 || x2 > VideoMemory::Columns || y2 > VideoMemory::Rows || x1 > x2 || y1 > y2) return;
    console.windowLeft = static_cast<std::uint8_t>(x1 - 1);
    console.windowTop = static_cast<std::uint8_t>(y1 - 1);
    console.windowRight = static_cast<std::uint8_t>(x2 - 1);
    console.windowBottom = static_cast<std::uint8_t>(y2 - 1);
    console.cursorColumn = console.windowLeft;
    console.cursorRow = console.windowTop;
}

void SetWindow(Console& console, const ConsoleWindow& window) {
    SetWindow(console, window.x1, window.y1, window.x2, window.y2);
}

void SetCursor(Console& console, int x, int y) {
    const int column = console.windowLeft + x - 1;
    const int row = console.windowTop + y - 1;
    // A position outside the window leaves the cursor where it was.
    if (x < 1 || y < 1 || column > console.windowRight || row > console.windowBottom) return;
    console.cursorColumn = static_cast<std::uint8_t>(column);
    console.cursorRow = static_cast<std::uint8_t>(row);
}

void ClearWindow(Console& console) {
    for (int row = console.windowTop; row <= console.windowBottom; ++row) BlankRow(console, row);
    console.cursorColumn = console.windowLeft;
    console.cursorRow = console.windowTop;
}

void InsertLine(Console& console) {
    // Works from the bottom up so that no row is overwritten before it has been copied down.
    for (int row = console.windowBottom; row > console.cursorRow; --row) CopyRow(console, row - 1, row);
    BlankRow(console, console.cursorRow);
}

void DeleteLine(Console& console) { ScrollUpFrom(console, console.cursorRow); }

void SetForeground(Console& console, int colour) {
    const auto value = static_cast<std::uint8_t>(colour);
    std::uint8_t attribute = static_cast<std::uint8_t>((console.attribute & 0x70) | (value & 0x0F));
    // Colours above 15 also set bit 7: 20 (0x14) gives low bits 4 plus 0x80. Lower colours clear
    // that bit.
    if (value > 15) attribute = static_cast<std::uint8_t>(attribute | 0x80);
    console.attribute = attribute;
}

void SetBackground(Console& console, int colour) {
    const auto value = static_cast<std::uint8_t>(colour);
    // Keeps the foreground and bit 7; only three bits of colour are used, so 9 acts as 1.
    console.attribute = static_cast<std::uint8_t>((console.attribute & 0x8F) | ((value & 0x07) << 4));
}

void WriteText(Console& console, std::string_view text) {
    for (char character : text) Output(console, static_cast<std::uint8_t>(character));
}

void WriteChar(Console& console, char character) { Output(console, static_cast<std::uint8_t>(character)); }

void WriteNumber(Console& console, long number, int width) {
    std::string digits = std::to_string(number);
    // Pads on the left, so 42 at width 5 gets three spaces; longer numbers are not cut.
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
    WriteText(console, digits);
}

void WriteAt(Console& console, int x, int y, std::string_view text) {
    SetCursor(console, x, y);
    WriteText(console, text);
}

void WriteLine(Console& console, std::string_view text) {
    WriteText(console, text);
    // Text that exactly fills the row has already wrapped in Output, so this feed moves down a
    // second row.
    console.cursorColumn = console.windowLeft;
    LineFeed(console);
}

}  // namespace s2
