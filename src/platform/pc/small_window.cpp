/*
 * Decides how a window can show the 80x25 screen and builds the notice for one that cannot. FitOf
 * classes the size, and RowToLeaveOut finds a blank row that a window one row short can do
 * without. NoticeLines uses the same search to choose the height it asks for, has NoticeText fill
 * in the numbers and WrapWords break the text to the window's width, then cuts the lines to its
 * height.
 */
#include "platform/pc/small_window.hpp"

#include "platform/pc/cp437.hpp"
#include "platform/pc/utf8_text.hpp"

namespace s2 {
namespace {

std::u32string Number(int value) {
    std::u32string text;
    for (char c : std::to_string(value)) text += static_cast<char32_t>(c);
    return text;
}

// A row of the screen that shows nothing: all blanks on one background.
bool RowIsBlank(const VideoMemory& video, int row) {
    // The mask keeps bits 4-6, so cells that differ only in foreground or blink still count as one
    // background.
    const int background = video.Attr(1, row) & 0x70;
    for (int column = 1; column <= VideoMemory::Columns; ++column) {
        if (!IsBlank(Cp437ToUnicode(video.Char(column, row)))) return false;
        if ((video.Attr(column, row) & 0x70) != background) return false;
    }
    return true;
}

}  // namespace

WindowFit FitOf(int columns, int rows) {
    if (columns < VideoMemory::Columns) return WindowFit::TooSmall;
    if (rows >= VideoMemory::Rows) return WindowFit::Fits;
    return rows == VideoMemory::Rows - 1 ? WindowFit::OneRowShort : WindowFit::TooSmall;
}

int RowToLeaveOut(const VideoMemory& video, int chosenBefore) {
    // Rows count from 0 here but from 1 in RowIsBlank, hence the + 1. Trying the earlier choice
    // first keeps the left-out row from moving when a higher row turns blank too.
    if (chosenBefore >= 0 && RowIsBlank(video, chosenBefore + 1)) return chosenBefore;
    for (int row = 1; row <= VideoMemory::Rows; ++row)
        if (RowIsBlank(video, row)) return row - 1;
    return -1;
}

std::vector<std::u32string> WrapWords(const std::u32string& text, std::size_t width) {
    std::vector<std::u32string> lines;
    if (width == 0) return lines;
    std::u32string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(U' ', at);
        if (end == std::u32string::npos) end = text.size();
        std::u32string word = text.substr(at, end - at);
        at = end + 1;
        // A word that does not fit first ends the current line, then is tried again on an empty
        // one, and only there is it cut: at width 4, "ab cdefgh" gives "ab", "cdef", "gh".
        // Repeated spaces make empty words, which this loop skips.
        while (!word.empty()) {
            const std::size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
            if (needed <= width) {
                if (!line.empty()) line += U' ';
                line += word;
                word.clear();
            } else if (line.empty()) {
                lines.push_back(word.substr(0, width));
                word.erase(0, width);
            } else {
                lines.push_back(line);
                line.clear();
            }
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::u32string NoticeText(int rows, int columns, int rowsNeeded, std::string_view pattern) {
    if (!pattern.empty()) {
        // Each %s takes the next number, in the order the catalogue names them.
        return DecodeUtf8(
            FormatText(pattern, {std::to_string(rowsNeeded), std::to_string(columns), std::to_string(rows)}));
    }
    return U"Das Fenster ist zu klein: s2slot braucht mindestens 80x" + Number(rowsNeeded) +
           U" Zeichen, jetzt sind es " + Number(columns) + U"x" + Number(rows) +
           U". Bitte das Fenster vergr\u00F6\u00DFern oder mit q beenden.";
}

std::vector<std::u32string> NoticeLines(const VideoMemory& video, int chosenBefore, int rows, int columns,
                                        std::string_view pattern) {
    const int rowsNeeded = RowToLeaveOut(video, chosenBefore) >= 0 ? VideoMemory::Rows - 1 : VideoMemory::Rows;
    std::vector<std::u32string> lines =
        WrapWords(NoticeText(rows, columns, rowsNeeded, pattern), columns > 0 ? static_cast<std::size_t>(columns) : 0);
    // A height of zero or less leaves no lines; the test keeps resize from padding a short notice
    // with empty ones.
    if (lines.size() > static_cast<std::size_t>(rows > 0 ? rows : 0))
        lines.resize(static_cast<std::size_t>(rows > 0 ? rows : 0));
    return lines;
}

}  // namespace s2
