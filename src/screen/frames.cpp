/*
 * Draws frames and list rows as text placed through the console. FrameRow builds each frame row in
 * the caller's line buffer, which loses its earlier content, and then writes it in one piece.
 * Positions count from the current console window, and colours set here stay in effect afterwards.
 * The list painters get a colour from ListRowColour for each row and pass the row to the matching
 * single-row painter.
 */
#include "screen/frames.hpp"

#include <algorithm>
#include <array>

namespace s2 {
namespace {

// Composes the row in the line buffer: character 1 left, character w right,
// fill between, as far as the buffer holds. Composing it there, rather than in
// a text of w characters, keeps every width inside the buffer.
void FrameRow(Console& console, LineText& lineBuffer, int x, int row, int w, char left, char fill, char right) {
    // A negative width becomes 0 here; without that, the cast to size_t below would turn it into a
    // huge length.
    const int length = std::clamp(w, 0, static_cast<int>(LineTextLength));
    std::array<char, LineTextLength> text{};
    // The right end is tested first, which settles the case w = 1. The test is against w, not
    // length: w = 4 gives left, fill, fill, right, but w = 90 gives left and 79 fills, because i
    // stops at 80.
    for (int i = 1; i <= length; ++i) text[static_cast<std::size_t>(i - 1)] = i == w ? right : i == 1 ? left : fill;
    lineBuffer.Assign(std::string_view(text.data(), static_cast<std::size_t>(length)));
    SetCursor(console, x, row);
    WriteText(console, lineBuffer);
}

}  // namespace

void DrawHeaderFrame(Console& console, LineText& lineBuffer, int x, int y, int w, int h) {
    using namespace FrameChar;
    FrameRow(console, lineBuffer, x, y, w, TopLeft, Horizontal, TopRight);
    FrameRow(console, lineBuffer, x, y + 1, w, Vertical, ' ', Vertical);
    FrameRow(console, lineBuffer, x, y + 2, w, TeeLeft, Horizontal, TeeRight);
    // With y = 5 and h = 16 these are rows 8 to 19, and the bottom border is row 20. At h = 4 the
    // loop is empty and the border follows the separator directly.
    for (int row = y + 3; row <= y + h - 2; ++row) FrameRow(console, lineBuffer, x, row, w, Vertical, ' ', Vertical);
    FrameRow(console, lineBuffer, x, y + h - 1, w, BottomLeft, Horizontal, BottomRight);
}

void DrawFrame(Console& console, LineText& lineBuffer, int x, int y, int w, int h) {
    using namespace FrameChar;
    SetBackground(console, Colour::LightGrey);
    FrameRow(console, lineBuffer, x, y, w, TopLeft, Horizontal, TopRight);
    for (int row = y + 1; row <= y + h - 2; ++row) FrameRow(console, lineBuffer, x, row, w, Vertical, ' ', Vertical);
    FrameRow(console, lineBuffer, x, y + h - 1, w, BottomLeft, Horizontal, BottomRight);
}

void PaintSourceRow(Console& console, int x, int y, int index, std::string_view line, int colour) {
    SetForeground(console, colour);
    SetCursor(console, x, y);
    // The width of 2 keeps the lines in one column for indexes 0 to 99; from 100 on the line
    // starts a cell further right.
    WriteNumber(console, index, 2);
    WriteChar(console, ' ');
    WriteText(console, line);
}

void PaintSlotRow(Console& console, int x, int y, std::string_view line, int colour) {
    SetForeground(console, colour);
    SetCursor(console, x, y);
    WriteText(console, line);
}

int ListRowColour(int row, int selectedRow, PaneFocus focus) {
    if (row != selectedRow) return Colour::White;
    return focus == PaneFocus::Active ? Colour::LightRed : Colour::Red;
}

void PaintSourceList(Console& console, int x, int y, std::span<const ListLine> lines, int topIndex, int lastRow,
                     int selectedRow, PaneFocus focus) {
    for (int r = 0; r <= lastRow; ++r) {
        const int index = topIndex + r;
        PaintSourceRow(console, x, y + r, index, lines[static_cast<std::size_t>(index)].View(),
                       ListRowColour(r, selectedRow, focus));
    }
}

void PaintSlotList(Console& console, int x, int y, std::span<const ListLine> lines, int selectedRow, PaneFocus focus) {
    for (std::size_t r = 0; r < lines.size(); ++r) {
        const int row = static_cast<int>(r);
        PaintSlotRow(console, x, y + row, lines[r].View(), ListRowColour(row, selectedRow, focus));
    }
}

}  // namespace s2
