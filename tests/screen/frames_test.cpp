// Frames and list rows, compared with the screen as rows of text and colours.

#include "screen/frames.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace s2 {
namespace {

using test::BackgroundRow;
using test::ForegroundRow;
using test::ScreenRow;

// 80 characters of fill with text put in from column (1-based); text is UTF-8.
std::string Line(std::string_view text, int column, const std::string& fill = " ") {
    std::string line;
    for (int i = 1; i < column; ++i) line += fill;
    line += text;
    return line;
}

// Repeats a UTF-8 glyph.
std::string Times(int count, const std::string& glyph) {
    std::string text;
    for (int i = 0; i < count; ++i) text += glyph;
    return text;
}

// A frame row w wide in glyphs: left, fill, right.
std::string FrameRow(int w, const char* left, const char* fill, const char* right) {
    return left + Times(w - 2, fill) + right;
}

// The screen row, cut to the columns from column to column + width - 1.
std::string Columns(const std::string& row, int column, int width) {
    // Every cell is one code point: note where each cell's UTF-8 bytes start.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < row.size();) {
        const unsigned char lead = static_cast<unsigned char>(row[i]);
        starts.push_back(i);
        i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    const std::size_t from = starts[static_cast<std::size_t>(column - 1)];
    const std::size_t last = static_cast<std::size_t>(column - 1 + width);
    const std::size_t to = last < starts.size() ? starts[last] : row.size();
    return row.substr(from, to - from);
}

struct Screen {
    Pc pc;
    Console console;
    LineText lineBuffer;
    Screen() {
        InitConsole(console, pc);
        SetBackground(console, Colour::Blue);
        ClearWindow(console);
    }
    std::string Row(int row) const { return ScreenRow(pc.video, row); }
};

TEST(Frames, HeaderFrameOfHeightFourHasNoListRow) {
    Screen s;
    SetForeground(s.console, Colour::Yellow);
    DrawHeaderFrame(s.console, s.lineBuffer, 42, 5, 37, 4);
    EXPECT_EQ(s.Row(4), Line("", 81));
    EXPECT_EQ(s.Row(5), Line(FrameRow(37, "╔", "═", "╗"), 42) + "  ");
    EXPECT_EQ(s.Row(6), Line(FrameRow(37, "║", " ", "║"), 42) + "  ");
    EXPECT_EQ(s.Row(7), Line(FrameRow(37, "╠", "═", "╣"), 42) + "  ");
    EXPECT_EQ(s.Row(8), Line(FrameRow(37, "╚", "═", "╝"), 42) + "  ");
    EXPECT_EQ(s.Row(9), Line("", 81));
    EXPECT_EQ(ForegroundRow(s.pc.video, 7), Line(std::string(37, 'E'), 42, "7") + "77");
    EXPECT_EQ(s.console.attribute, 0x1E) << "the colours are left as they were";
}

TEST(Frames, MainScreenHeaderFrameSpansRowsFiveToNineteen) {
    Screen s;
    DrawHeaderFrame(s.console, s.lineBuffer, 2, 5, 37, 15);
    const std::string tail(42, ' ');
    EXPECT_EQ(s.Row(5), Line(FrameRow(37, "╔", "═", "╗"), 2) + tail);
    EXPECT_EQ(s.Row(6), Line(FrameRow(37, "║", " ", "║"), 2) + tail);
    EXPECT_EQ(s.Row(7), Line(FrameRow(37, "╠", "═", "╣"), 2) + tail);
    for (int row = 8; row <= 18; ++row) EXPECT_EQ(s.Row(row), Line(FrameRow(37, "║", " ", "║"), 2) + tail) << row;
    EXPECT_EQ(s.Row(19), Line(FrameRow(37, "╚", "═", "╝"), 2) + tail);
    EXPECT_EQ(s.Row(20), Line("", 81));
}

TEST(Frames, PlainFrameOfHeightTwoHasOnlyItsEdges) {
    Screen s;
    DrawFrame(s.console, s.lineBuffer, 18, 9, 44, 2);
    EXPECT_EQ(s.Row(9), Line(FrameRow(44, "╔", "═", "╗"), 18) + std::string(19, ' '));
    EXPECT_EQ(s.Row(10), Line(FrameRow(44, "╚", "═", "╝"), 18) + std::string(19, ' '));
    EXPECT_EQ(s.Row(11), Line("", 81));
}

// The message frame blanks its interior and leaves the background light grey.
TEST(Frames, PlainFrameLeavesTheBackgroundLightGrey) {
    Screen s;
    SetCursor(s.console, 1, 11);
    WriteText(s.console, std::string(80, '#'));
    SetForeground(s.console, Colour::Red);
    DrawFrame(s.console, s.lineBuffer, 18, 9, 44, 6);
    EXPECT_EQ(s.Row(9), Line(FrameRow(44, "╔", "═", "╗"), 18) + std::string(19, ' '));
    for (int row = 10; row <= 13; ++row)
        EXPECT_EQ(s.Row(row),
                  Times(17, row == 11 ? "#" : " ") + FrameRow(44, "║", " ", "║") + Times(19, row == 11 ? "#" : " "))
            << row;
    EXPECT_EQ(s.Row(14), Line(FrameRow(44, "╚", "═", "╝"), 18) + std::string(19, ' '));
    EXPECT_EQ(BackgroundRow(s.pc.video, 12), Line(std::string(44, '7'), 18, "1") + std::string(19, '1'));
    EXPECT_EQ(ForegroundRow(s.pc.video, 12), Line(std::string(44, '4'), 18, "7") + std::string(19, '7'));

    SetWindow(s.console, 19, 10, 60, 13);
    WriteText(s.console, "Text");
    EXPECT_EQ(BackgroundRow(s.pc.video, 10).substr(18, 4), "7777");
    EXPECT_EQ(ForegroundRow(s.pc.video, 10).substr(18, 4), "4444");
}

// Widths outside 2 to 80 are drawn as far as they make sense: a frame of
// width 1 shows only its right column, one of width 0 or less nothing at all,
// and one wider than the line buffer is cut to its 80 characters.
TEST(Frames, WidthsOutsideTwoToEightyStayInsideTheLineBuffer) {
    struct Case {
        const char* what;
        int x, w;
        std::vector<std::string> header, plain;  // rows 5 to 8 from column x; none: blank screen
    };
    const std::string cut = Times(79, "═");
    const Case cases[] = {
        {"width 1", 10, 1, {"╗", "║", "╣", "╝"}, {"╗", "║", "║", "╝"}},
        {"width 0", 10, 0, {}, {}},
        {"width -1", 10, -1, {}, {}},
        {"width -80", 10, -80, {}, {}},
        {"the smallest width", 10, INT_MIN, {}, {}},
        {"width 81",
         1,
         81,
         {"╔" + cut, "║" + Times(79, " "), "╠" + cut, "╚" + cut},
         {"╔" + cut, "║" + Times(79, " "), "║" + Times(79, " "), "╚" + cut}},
        {"the largest width",
         1,
         INT_MAX,
         {"╔" + cut, "║" + Times(79, " "), "╠" + cut, "╚" + cut},
         {"╔" + cut, "║" + Times(79, " "), "║" + Times(79, " "), "╚" + cut}},
    };
    for (const Case& c : cases) {
        for (const bool header : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (header ? ", header frame" : ", plain frame"));
            Screen s;
            if (header)
                DrawHeaderFrame(s.console, s.lineBuffer, c.x, 5, c.w, 4);
            else
                DrawFrame(s.console, s.lineBuffer, c.x, 5, c.w, 4);
            const std::vector<std::string>& rows = header ? c.header : c.plain;
            for (int row = 1; row <= 25; ++row) {
                SCOPED_TRACE("row " + std::to_string(row));
                const bool framed = !rows.empty() && row >= 5 && row <= 8;
                const std::string text = framed ? rows[static_cast<std::size_t>(row - 5)] : "";
                const int cells = framed ? std::min(c.w, 80) : 0;
                EXPECT_EQ(s.Row(row), Line(text, c.x) + Times(81 - c.x - cells, " "));
            }
        }
    }
}

TEST(Frames, FrameCoordinatesCountFromTheWindow) {
    Screen s;
    SetWindow(s.console, 19, 10, 60, 13);
    DrawFrame(s.console, s.lineBuffer, 2, 2, 10, 3);
    EXPECT_EQ(s.Row(11), Line(FrameRow(10, "╔", "═", "╗"), 20) + std::string(51, ' '));
    EXPECT_EQ(s.Row(12), Line(FrameRow(10, "║", " ", "║"), 20) + std::string(51, ' '));
    EXPECT_EQ(s.Row(13), Line(FrameRow(10, "╚", "═", "╝"), 20) + std::string(51, ' '));
}

TEST(Frames, SourceRowIsNumberBlankAndLineInTheGivenColour) {
    struct Case {
        int index;
        const char* start;  // the row's first characters
    };
    const Case cases[] = {{7, " 7 "}, {0, " 0 "}, {99, "99 "}, {200, "200 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Screen s;
        SetWindow(s.console, SourcePaneWindow);
        SetForeground(s.console, Colour::White);
        PaintSourceRow(s.console, 2, 1, c.index, "'Insel'-01:05", Colour::LightRed);
        const std::string text = std::string(c.start) + "'Insel'-01:05";
        EXPECT_EQ(s.Row(8), Line(text, 4) + std::string(77 - text.size(), ' '));
        EXPECT_EQ(ForegroundRow(s.pc.video, 8),
                  Line(std::string(text.size(), 'C'), 4, "7") + std::string(77 - text.size(), '7'));
        EXPECT_EQ(BackgroundRow(s.pc.video, 8), std::string(80, '1'));
        EXPECT_EQ(s.Row(9), Line("", 81));
    }
}

// A row painter writes what it is given: a line longer than the rest of the
// window row goes on in the window's first column of the next row, and the
// rest of a shorter row is left as it was.
TEST(Frames, RowPaintersDoNotClipOrBlankTheRow) {
    Screen s;
    SetWindow(s.console, SlotPaneWindow);
    for (int row = 1; row <= 2; ++row) PaintSlotRow(s.console, 1, row, std::string(35, '.'), Colour::White);
    const std::string line = "#12  " + std::string(33, 'T');  // 38 characters from window column 2
    PaintSlotRow(s.console, 2, 1, line, Colour::Red);
    EXPECT_EQ(Columns(s.Row(8), 43, 35), "." + line.substr(0, 34));
    EXPECT_EQ(Columns(s.Row(9), 43, 35), line.substr(34) + std::string(31, '.'));
    EXPECT_EQ(ForegroundRow(s.pc.video, 9).substr(42, 35), std::string(4, '4') + std::string(31, 'F'));
    EXPECT_EQ(Columns(s.Row(8), 78, 3), "   ");

    SetWindow(s.console, SourcePaneWindow);
    PaintSourceRow(s.console, 2, 11, 10, std::string(40, 'x'), Colour::White);
    // Past the window's bottom-right cell the pane scrolls up one row.
    EXPECT_EQ(Columns(s.Row(17), 3, 35), " 10 " + std::string(31, 'x'));
    EXPECT_EQ(Columns(s.Row(18), 3, 35), std::string(9, 'x') + std::string(26, ' '));
}

}  // namespace
}  // namespace s2
