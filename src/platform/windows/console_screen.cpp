#include "platform/windows/console_screen.hpp"

#include <cstring>

#include "platform/pc/cp437.hpp"

namespace s2 {

WORD ConsoleAttribute(std::uint8_t attribute) { return static_cast<WORD>(attribute & 0x7F); }

ConsoleRow ConsoleRowOf(const VideoMemory& video, int row) {
    ConsoleRow cells{};
    for (int column = 1; column <= VideoMemory::Columns; ++column) {
        CHAR_INFO& cell = cells[static_cast<std::size_t>(column - 1)];
        // Every glyph of code page 437 lies in Unicode's first plane: one UTF-16 unit.
        cell.Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(video.Char(column, row)));
        cell.Attributes = ConsoleAttribute(video.Attr(column, row));
    }
    return cells;
}

RowSet ChangedRows(const std::array<std::uint8_t, VideoMemory::Bytes>& shown,
                   const std::array<std::uint8_t, VideoMemory::Bytes>& now) {
    constexpr std::size_t RowBytes = VideoMemory::Columns * 2;
    RowSet changed;
    for (std::size_t row = 0; row < VideoMemory::Rows; ++row)
        changed[row] = std::memcmp(shown.data() + row * RowBytes, now.data() + row * RowBytes, RowBytes) != 0;
    return changed;
}

}  // namespace s2
