#include "platform/windows/console_screen.hpp"

#include <cstring>

#include "platform/cp437.hpp"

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

WindowFit FitOf(int columns, int rows) {
    return columns >= VideoMemory::Columns && rows >= VideoMemory::Rows ? WindowFit::Fits : WindowFit::TooSmall;
}

std::vector<std::wstring> NoticeLines(int columns, int rows) {
    const std::wstring text = L"Das Fenster muss mindestens 80x25 Zeichen gro\u00DF sein (jetzt " +
                              std::to_wstring(columns) + L"x" + std::to_wstring(rows) +
                              L"). Bitte vergr\u00F6\u00DFern; q oder ESC beendet s2slot.";
    const std::size_t width = columns > 0 ? static_cast<std::size_t>(columns) : 1;
    std::vector<std::wstring> lines;
    std::wstring line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(L' ', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring word = text.substr(at, end - at);
        at = end + 1;
        while (!word.empty()) {
            const std::size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
            if (needed <= width) {
                if (!line.empty()) line += L' ';
                line += word;
                word.clear();
            } else if (line.empty()) {
                // A word longer than the window is cut where the window ends.
                lines.push_back(word.substr(0, width));
                word.erase(0, width);
            } else {
                lines.push_back(line);
                line.clear();
            }
        }
    }
    if (!line.empty()) lines.push_back(line);
    if (rows >= 0 && lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
    return lines;
}

}  // namespace s2
