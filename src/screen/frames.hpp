#pragma once
// Double-line frames and single list rows, written through the console.

#include <string_view>

#include "platform/short_text.hpp"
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
// Writes the number (at least two wide), a blank and the source line at (x, y) in colour.
void PaintSourceRow(Console& console, int x, int y, int index, std::string_view line, int colour);
// Writes the slot line at (x, y) in colour.
void PaintSlotRow(Console& console, int x, int y, std::string_view line, int colour);

}  // namespace s2
