// What every host does with a window that is not the 80x25 screen: the
// rule for its size, the row one row short leaves out, and the notice.

#include "platform/pc/small_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace s2 {
namespace {

// Checks how a window size is judged against the 80x25 screen and what notice is shown when it
// doesn't fit. Write and Screen build video memory with text on the rows, optionally leaving row 2
// blank, since a blank row lowers the height the notice asks for. NoticeLines turns that screen
// and the window's size into wrapped lines, and Joined flattens them so that a test can search for
// a phrase wherever it was broken. WrapWords is also tested by itself.
void Write(VideoMemory& video, int row, char character) {
    for (int column = 1; column <= VideoMemory::Columns; ++column) {
        video.bytes[VideoMemory::Offset(column, row)] = static_cast<std::uint8_t>(character);
        video.bytes[VideoMemory::Offset(column, row) + 1] = 0x1F;
    }
}

// A screen with text on every row, or with a blank row 2.
VideoMemory Screen(bool blankRow) {
    VideoMemory video;
    for (int row = 1; row <= VideoMemory::Rows; ++row) Write(video, row, 'x');
    if (blankRow) Write(video, 2, ' ');
    return video;
}

// Each line is followed by a space, which restores the gap lost where a line broke between words.
// Characters beyond ASCII become '?', so searches have to use ASCII text.
std::string Joined(const std::vector<std::u32string>& lines) {
    std::string text;
    for (const std::u32string& line : lines) {
        for (char32_t c : line) text += c < 0x80 ? static_cast<char>(c) : '?';
        text += ' ';
    }
    return text;
}

TEST(SmallWindow, TheScreenFitsAWindowOfAtLeast80By25Or24) {
    struct Case {
        int columns, rows;
        WindowFit fit;
    };
    // One missing column is already too small, whatever the height, while one missing row has its
    // own result. A second missing row makes the window too small again.
    for (const Case& test :
         {Case{80, 25, WindowFit::Fits}, Case{120, 30, WindowFit::Fits}, Case{79, 25, WindowFit::TooSmall},
          Case{80, 24, WindowFit::OneRowShort}, Case{100, 24, WindowFit::OneRowShort},
          Case{80, 23, WindowFit::TooSmall}, Case{0, 0, WindowFit::TooSmall}}) {
        SCOPED_TRACE(std::to_string(test.columns) + "x" + std::to_string(test.rows));
        EXPECT_EQ(FitOf(test.columns, test.rows), test.fit);
    }
}

TEST(SmallWindow, TheNoticeAsksFor24RowsWhereTheScreenHasABlankRow) {
    EXPECT_NE(Joined(NoticeLines(Screen(true), -1, 23, 80)).find("80x24"), std::string::npos);
    // With text on all rows, none can be left out, so even 24 rows fall short and the notice asks
    // for 25.
    EXPECT_NE(Joined(NoticeLines(Screen(false), -1, 24, 80)).find("80x25"), std::string::npos);
}

// The notice in the user's language: the pattern's %s take the rows needed,
// then the window's columns and rows.
TEST(SmallWindow, TheNoticeSpeaksThePatternsLanguage) {
    const std::string english =
        "The window is too small: s2slot needs at least 80x%s characters, it has %sx%s. Please enlarge the window "
        "or quit with q.";
    // The call takes rows before columns, 23 then 79, but the notice prints them as 79x23.
    const std::string text = Joined(NoticeLines(Screen(true), -1, 23, 79, english));
    EXPECT_NE(text.find("needs at least 80x24 characters, it has 79x23."), std::string::npos) << text;
    EXPECT_NE(text.find("quit with q"), std::string::npos) << text;
    EXPECT_EQ(Joined(NoticeLines(Screen(true), -1, 23, 79, "")), Joined(NoticeLines(Screen(true), -1, 23, 79)));
}

TEST(SmallWindow, TheNoticeNamesBothSizesAndTheWayOutWithinTheWindow) {
    for (const auto& [columns, rows] : {std::pair{80, 24}, std::pair{40, 25}, std::pair{12, 30}, std::pair{80, 2},
                                        std::pair{0, 10}, std::pair{10, 0}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        const auto lines = NoticeLines(Screen(false), -1, rows, columns);
        // Each element is one whole character, so size() can be compared with the columns
        // directly.
        for (const auto& line : lines) EXPECT_LE(line.size(), static_cast<std::size_t>(columns));
        EXPECT_LE(lines.size(), static_cast<std::size_t>(rows));
        // Below five rows or ten columns only the bounds are checked, not the wording. This skips
        // 80x2, 0x10 and 10x0.
        if (rows < 5 || columns < 10) continue;
        const std::string text = Joined(lines);
        EXPECT_NE(text.find("80x25"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(columns) + "x" + std::to_string(rows)), std::string::npos) << text;
        // At 12 columns this phrase of 13 characters can't stand on one line, so it is found only
        // because Joined puts the space back.
        EXPECT_NE(text.find("mit q beenden"), std::string::npos) << text;
    }
}

TEST(SmallWindow, WordsWrapAtTheWidthAndAWidthOfNothingHoldsNoLine) {
    struct Case {
        const char* name;
        std::u32string text;
        std::size_t width;
        std::vector<std::u32string> lines;
    };
    // A line may fill the width exactly: "ab cd" takes all 5 columns and "ef" moves down. The rest
    // of a cut word shares its line with the next word, so width 3 ends with "g h". Empty text
    // gives no lines at all, not one empty line.
    const std::vector<Case> cases = {
        {"between words", U"ab cd ef", 5, {U"ab cd", U"ef"}},
        {"a word longer than the line is cut", U"abcdefg h", 3, {U"abc", U"def", U"g h"}},
        {"one column", U"ab c", 1, {U"a", U"b", U"c"}},
        {"width 0", U"ab c", 0, {}},
        {"nothing", U"", 4, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(WrapWords(test.text, test.width), test.lines);
    }
}

}  // namespace
}  // namespace s2
