#include "screen/frames.hpp"

namespace s2 {
namespace {

void FrameRow(Console& console, LineText& lineBuffer, int x, int row, int w, char left, char fill, char right) {
    std::string text(static_cast<std::size_t>(w), fill);
    text.front() = left;
    text.back() = right;
    lineBuffer.Assign(text);
    SetCursor(console, x, row);
    WriteText(console, lineBuffer);
}

}  // namespace

void DrawHeaderFrame(Console& console, LineText& lineBuffer, int x, int y, int w, int h) {
    using namespace FrameChar;
    FrameRow(console, lineBuffer, x, y, w, TopLeft, Horizontal, TopRight);
    FrameRow(console, lineBuffer, x, y + 1, w, Vertical, ' ', Vertical);
    FrameRow(console, lineBuffer, x, y + 2, w, TeeLeft, Horizontal, TeeRight);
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
    WriteNumber(console, index, 2);
    WriteChar(console, ' ');
    WriteText(console, line);
}

void PaintSlotRow(Console& console, int x, int y, std::string_view line, int colour) {
    SetForeground(console, colour);
    SetCursor(console, x, y);
    WriteText(console, line);
}

}  // namespace s2
