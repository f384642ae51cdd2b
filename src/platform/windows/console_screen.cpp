/*
 * Translates the PC's two-byte screen cells into console cells, and compares two copies of video
 * memory row by row so that a caller can redraw just the rows that differ. Nothing is kept between
 * calls.
 */
#include "platform/windows/console_screen.hpp"

#include <cstring>

#include "platform/pc/cp437.hpp"

namespace s2 {

WORD ConsoleAttribute(std::uint8_t attribute, HostColours colours) {
    // Blinking yellow on blue, 9Eh, becomes 1Eh.
    if (colours != HostColours::Monochrome) return static_cast<WORD>(attribute & 0x7F);
    constexpr int Red = 4, LightGrey = 7, LightRed = 12, White = 15;
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    constexpr WORD Plain = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    constexpr WORD Reverse = BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE;
    // Exactly one of the two must hold: 0Ch and 70h are reversed, while 7Ch, light red on light
    // grey, falls through to Plain and so stands out from reversed cells around it.
    if ((foreground == LightRed) != (background == LightGrey)) return Reverse;
    if (foreground == Red) return Plain | COMMON_LVB_UNDERSCORE;
    // White is left out, so 0Fh looks the same as 07h.
    if (foreground >= 8 && foreground != White && foreground != LightRed) return Plain | FOREGROUND_INTENSITY;
    return Plain;
}

ConsoleRow ConsoleRowOf(const VideoMemory& video, int row, HostColours colours) {
    ConsoleRow cells{};
    for (int column = 1; column <= VideoMemory::Columns; ++column) {
        CHAR_INFO& cell = cells[static_cast<std::size_t>(column - 1)];
        // Every glyph of code page 437 lies in Unicode's first plane: one UTF-16 unit.
        cell.Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(video.Char(column, row)));
        cell.Attributes = ConsoleAttribute(video.Attr(column, row), colours);
    }
    return cells;
}

RowSet ChangedRows(const std::array<std::uint8_t, VideoMemory::Bytes>& shown,
                   const std::array<std::uint8_t, VideoMemory::Bytes>& now) {
    constexpr std::size_t RowBytes = VideoMemory::Columns * 2;
    RowSet changed;
    // Attribute bytes are compared too, so a change of colour alone marks its row.
    for (std::size_t row = 0; row < VideoMemory::Rows; ++row)
        changed[row] = std::memcmp(shown.data() + row * RowBytes, now.data() + row * RowBytes, RowBytes) != 0;
    return changed;
}

}  // namespace s2
