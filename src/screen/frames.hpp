#pragma once
// Double-line frames and single list rows, written through the console.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/pc/short_text.hpp"
#include "screen/console.hpp"

namespace s2 {

// The buffer of one screen line, 80 characters, in which frame rows and long
// screen lines are composed.
inline constexpr std::size_t LineTextLength = VideoMemory::Columns;
using LineText = ShortText<LineTextLength>;

// Frame characters, code page 437.
namespace FrameChar {
inline constexpr char TopLeft = '\xC9';      // ╔ 201
inline constexpr char TopRight = '\xBB';     // ╗ 187
inline constexpr char BottomLeft = '\xC8';   // ╚ 200
inline constexpr char BottomRight = '\xBC';  // ╝ 188
inline constexpr char Horizontal = '\xCD';   // ═ 205
inline constexpr char Vertical = '\xBA';     // ║ 186
inline constexpr char TeeLeft = '\xCC';      // ╠ 204
inline constexpr char TeeRight = '\xB9';     // ╣ 185
}  // namespace FrameChar

// A frame w wide and h high at (x, y) with a heading row and a separator under it.
// A frame is meant to be 2 to 80 wide; a row of width 1 is its right end alone,
// one of width 0 or less writes nothing, and one wider than 80 is cut to 80.
void DrawHeaderFrame(Console& console, LineText& lineBuffer, int x, int y, int w, int h);
// A plain frame, its widths as above; sets the background to light grey, which
// stays in effect.
void DrawFrame(Console& console, LineText& lineBuffer, int x, int y, int w, int h);
// A row of a pane's list: a source or slot line of up to 50 characters.
using ListLine = ShortText<50>;

// Whether a pane has the keyboard, which decides the colour of its selected row.
enum class PaneFocus : std::uint8_t { Active, Inactive };

// Writes the number (at least two wide), a blank and the source line at (x, y) in colour.
void PaintSourceRow(Console& console, int x, int y, int index, std::string_view line, int colour);
// Writes the slot line at (x, y) in colour.
void PaintSlotRow(Console& console, int x, int y, std::string_view line, int colour);

// White for an ordinary row; the selected row light red in the pane that has
// the keyboard and red in the other.
int ListRowColour(int row, int selectedRow, PaneFocus focus);
// Paints rows 0 to lastRow of the left pane's list, row r at (x, y + r) with
// source savegame topIndex + r, each in its ListRowColour.
void PaintSourceList(Console& console, int x, int y, std::span<const ListLine> lines, int topIndex, int lastRow,
                     int selectedRow, PaneFocus focus);
// Paints every slot line, line r at (x, y + r), each in its ListRowColour.
void PaintSlotList(Console& console, int x, int y, std::span<const ListLine> lines, int selectedRow, PaneFocus focus);

}  // namespace s2
