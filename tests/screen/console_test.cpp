// The text console: window, cursor and attribute on the 80x25 screen, checked
// as rows of text over a backdrop whose every row holds its own letter.

#include "screen/console.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "support/test_host.hpp"

namespace s2 {
namespace {

using test::ScreenRow;

// Differs from the 0x07 that InitConsole sets, so a cell written or blanked by the console can be
// told from one left alone.
constexpr std::uint8_t BackdropAttribute = 0x00;

// The letter that fills screen row r (1 to 25) of the backdrop.
char Letter(int row) { return static_cast<char>('a' + row - 1); }

// 80 characters of fill with text put in from column (1-based).
std::string Line(char fill, int column = 1, std::string_view text = {}) {
    // As many characters are replaced as text has, so the line stays 80 long as long as text ends
    // by column 80; a longer one would make the row too long to match.
    std::string line(80, fill);
    line.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return line;
}

// A fresh machine and console for each case, so no window, cursor or attribute carries over from
// the case before.
struct Screen {
    Pc pc;
    Console console;
    Screen() {
        InitConsole(console, pc);
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                // The backdrop goes straight into video memory and not through WriteText, which
                // would move the cursor and scroll at the last cell. Rows 1 to 25 get 'a' to 'y',
                // so a row that has moved shows where it came from.
                pc.video.bytes[VideoMemory::Offset(column, row)] = static_cast<std::uint8_t>(Letter(row));
                pc.video.bytes[VideoMemory::Offset(column, row) + 1] = BackdropAttribute;
            }
    }
    std::string Row(int row) const { return ScreenRow(pc.video, row); }
    std::uint8_t Attr(int column, int row) const { return pc.video.Attr(column, row); }
    // The cursor as 1-based screen column and row.
    std::pair<int, int> Cursor() const { return {console.cursorColumn + 1, console.cursorRow + 1}; }
};

// Screen row r of the backdrop with the pane columns 3 to 37 replaced by inside.
std::string PaneRow(int row, const std::string& inside) {
    // Columns 3 to 37 are 35 characters. A different length would leave the wrong part of the
    // backdrop in the expected row, so it is reported here.
    EXPECT_EQ(inside.size(), 35u);
    return Line(Letter(row), 3, inside);
}

TEST(Console, StartLeavesTextModesAndTakesTheWholeScreen) {
    struct Case {
        std::uint8_t mode, after;
    };
    // Modes 0 to 3 and 7 are kept; the others tried here are replaced by mode 3.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 7}, {4, 3}, {6, 3}, {13, 3}, {19, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Pc pc;
        pc.video.mode = c.mode;
        Console console;
        // A left edge from earlier use, to show that InitConsole resets it and does not rely on a
        // new Console.
        console.windowLeft = 9;
        InitConsole(console, pc);
        EXPECT_EQ(pc.video.mode, c.after);
        EXPECT_EQ(console.windowLeft, 0);
        EXPECT_EQ(console.windowTop, 0);
        EXPECT_EQ(console.windowRight, 79);
        EXPECT_EQ(console.windowBottom, 24);
        EXPECT_EQ(console.attribute, 0x07);
    }
}

TEST(Console, SetWindowTakesRectanglesOnTheScreenAndIgnoresOthers) {
    struct Case {
        int x1, y1, x2, y2;
        bool taken;
    };
    // Corners are 1-based and belong to the window, so a single cell such as 80,25 to 80,25 is
    // valid. A rectangle past an edge or with its corners swapped is refused whole, not clipped.
    const Case cases[] = {
        {1, 1, 80, 25, true},  {43, 8, 77, 18, true}, {19, 10, 60, 13, true},  {80, 25, 80, 25, true},
        {0, 1, 80, 25, false}, {1, 0, 80, 25, false}, {1, 1, 81, 25, false},   {1, 1, 80, 26, false},
        {5, 8, 4, 18, false},  {3, 9, 37, 8, false},  {-3, -8, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + "," + std::to_string(c.x2) + "," +
                     std::to_string(c.y2));
        Screen s;
        SetWindow(s.console, 3, 8, 37, 18);
        // Window position 4,5 is screen cell 6,12, from 3 + 4 - 1 and 8 + 5 - 1. A refused call
        // must leave the cursor there.
        SetCursor(s.console, 4, 5);
        SetWindow(s.console, c.x1, c.y1, c.x2, c.y2);
        const Console& k = s.console;
        if (c.taken) {
            EXPECT_EQ((std::array<int, 4>{k.windowLeft + 1, k.windowTop + 1, k.windowRight + 1, k.windowBottom + 1}),
                      (std::array<int, 4>{c.x1, c.y1, c.x2, c.y2}));
            // Taking a window also sends the cursor to its top left cell, so a position has to be
            // set after the window.
            EXPECT_EQ(s.Cursor(), std::make_pair(c.x1, c.y1));
        } else {
            EXPECT_EQ((std::array<int, 4>{k.windowLeft + 1, k.windowTop + 1, k.windowRight + 1, k.windowBottom + 1}),
                      (std::array<int, 4>{3, 8, 37, 18}));
            EXPECT_EQ(s.Cursor(), std::make_pair(6, 12));
        }
    }
}

TEST(Console, SetCursorCountsFromTheWindowAndIgnoresPositionsOutsideIt) {
    struct Case {
        int x, y;
        int column, row;  // screen cell afterwards
    };
    // The window is 35 columns by 11 rows, so 35,11 is its last cell, and 36,1 and 1,12 are one
    // step outside. A position outside is not clamped to the edge: the cursor stays at 6,12.
    const Case cases[] = {
        {1, 1, 3, 8},  {35, 11, 37, 18}, {2, 1, 4, 8},    {36, 1, 6, 12},  {1, 12, 6, 12},
        {0, 1, 6, 12}, {1, 0, 6, 12},    {-1, -1, 6, 12}, {44, 11, 6, 12}, {35, 19, 6, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Screen s;
        SetWindow(s.console, 3, 8, 37, 18);
        SetCursor(s.console, 4, 5);
        SetCursor(s.console, c.x, c.y);
        EXPECT_EQ(s.Cursor(), std::make_pair(c.column, c.row));
    }
}

TEST(Console, TextWrapsAtTheWindowsRightEdge) {
    Screen s;
    SetWindow(s.console, 3, 8, 37, 18);
    SetBackground(s.console, Colour::Blue);
    SetForeground(s.console, Colour::White);
    // Window column 34 is screen column 36, which leaves room for two of the four characters.
    SetCursor(s.console, 34, 1);
    WriteText(s.console, "ABCD");
    EXPECT_EQ(s.Row(8), Line(Letter(8), 36, "AB"));
    EXPECT_EQ(s.Row(9), Line(Letter(9), 3, "CD"));
    EXPECT_EQ(s.Row(10), Line(Letter(10)));
    // Blue is 1 in the high four bits and white is 15 in the low four, giving 0x1F.
    EXPECT_EQ(s.Attr(37, 8), 0x1F);
    EXPECT_EQ(s.Attr(3, 9), 0x1F);
    EXPECT_EQ(s.Attr(38, 8), BackdropAttribute);
    EXPECT_EQ(s.Cursor(), std::make_pair(5, 9));
}

// Writing a window's bottom-right cell moves the cursor below the window, so
// the window scrolls at once, before anything else is written.
TEST(Console, WritingTheBottomRightCellScrollsTheWindowAtOnce) {
    Screen s;
    SetWindow(s.console, 3, 8, 37, 18);
    SetBackground(s.console, Colour::Blue);
    SetForeground(s.console, Colour::Yellow);
    // The last cell of the 35 by 11 window, at screen column 37 and row 18.
    SetCursor(s.console, 35, 11);
    WriteText(s.console, "Z");
    // Inside the window, rows 8 to 16 show the letter of the row below. The Z was written on row
    // 18 and has moved up to row 17 with the rest of that row, leaving row 18 blank.
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        if (row < 8 || row > 18)
            EXPECT_EQ(s.Row(row), Line(Letter(row)));
        else if (row < 17)
            EXPECT_EQ(s.Row(row), PaneRow(row, std::string(35, Letter(row + 1))));
        else if (row == 17)
            EXPECT_EQ(s.Row(row), PaneRow(row, std::string(34, Letter(18)) + "Z"));
        else
            EXPECT_EQ(s.Row(row), PaneRow(row, std::string(35, ' ')));
    }
    // substr(2, 35) picks screen columns 3 to 37. The new blank row takes the current attribute,
    // yellow (14, shown as E) on blue (1), and not that of the text it replaces.
    EXPECT_EQ(test::ForegroundRow(s.pc.video, 18).substr(2, 35), std::string(35, 'E'));
    EXPECT_EQ(test::BackgroundRow(s.pc.video, 18).substr(2, 35), std::string(35, '1'));
    EXPECT_EQ(s.Cursor(), std::make_pair(3, 18));
}

// The reason the main screen's last cell is put straight into video memory.
TEST(Console, TheScreensLastCellCannotBeWrittenWithoutScrollingTheScreen) {
    Screen s;
    SetCursor(s.console, 80, 25);
    WriteText(s.console, "#");
    // With the window covering the whole screen, row 1's 'a' is lost, the # ends up on row 24, and
    // the cursor is left on the blank last row.
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(s.Row(row), Line(Letter(row + 1)));
    EXPECT_EQ(s.Row(24), Line(Letter(25), 80, "#"));
    EXPECT_EQ(s.Row(25), Line(' '));
    EXPECT_EQ(s.Cursor(), std::make_pair(1, 25));
}

TEST(Console, WriteLineGoesToTheNextRowsFirstColumnAndScrollsAtTheBottom) {
    Screen s;
    SetWindow(s.console, 3, 8, 37, 18);
    // Window row 10 is screen row 17, one above the bottom, so the first WriteLine moves down
    // without scrolling and the second one scrolls.
    SetCursor(s.console, 5, 10);
    WriteLine(s.console, "ab");
    EXPECT_EQ(s.Cursor(), std::make_pair(3, 18));
    WriteLine(s.console, "cd");
    // One scroll has taken "ab" from row 17 to 16 and "cd" from row 18 to 17. The four letters
    // before "ab" are the columns left of the starting position 5.
    EXPECT_EQ(s.Row(16), PaneRow(16, std::string(4, Letter(17)) + "ab" + std::string(29, Letter(17))));
    EXPECT_EQ(s.Row(17), PaneRow(17, "cd" + std::string(33, Letter(18))));
    EXPECT_EQ(s.Row(18), PaneRow(18, std::string(35, ' ')));
    EXPECT_EQ(s.Cursor(), std::make_pair(3, 18));

    // A text that ends in the last column has already moved the cursor on.
    SetCursor(s.console, 1, 1);
    // The 35 characters fill row 8 and wrap the cursor to row 9; the line end then moves it to row
    // 10, so row 9 is skipped.
    WriteLine(s.console, std::string(35, 'x'));
    EXPECT_EQ(s.Cursor(), std::make_pair(3, 10));
    WriteLine(s.console, "");
    EXPECT_EQ(s.Cursor(), std::make_pair(3, 11));
}

TEST(Console, InsertLineAndDeleteLineMoveOnlyTheWindowsColumns) {
    struct Case {
        const char* what;
        void (*operation)(Console&);
        int cursorRow;        // window row
        const char* letters;  // what fills the window's columns of screen rows 8 to 18
    };
    // Backdrop rows 8 to 18 hold the letters h to r; a blank is a blanked row.
    const Case cases[] = {
        {"insert at row 3", InsertLine, 3, "hi jklmnopq"},
        {"insert at the top", InsertLine, 1, " hijklmnopq"},
        {"insert at the bottom", InsertLine, 11, "hijklmnopq "},
        {"delete at row 3", DeleteLine, 3, "hiklmnopqr "},
        {"delete at the top", DeleteLine, 1, "ijklmnopqr "},
        {"delete at the bottom", DeleteLine, 11, "hijklmnopq "},
    };
    // An insert at row 3 keeps h and i, blanks the third row and pushes j to q down, so r drops
    // out at the bottom. A delete there removes j, pulls k to r up and blanks the bottom row. The
    // rows outside the window and the columns beside it must not move.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        SetWindow(s.console, 3, 8, 37, 18);
        SetBackground(s.console, Colour::Blue);
        SetCursor(s.console, 5, c.cursorRow);
        c.operation(s.console);
        for (int row = 1; row <= 25; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            if (row < 8 || row > 18)
                EXPECT_EQ(s.Row(row), Line(Letter(row)));
            else
                EXPECT_EQ(s.Row(row), PaneRow(row, std::string(35, c.letters[row - 8])));
        }
        // The blank's index in letters counts from screen row 8: for the insert at row 3 it is 2,
        // so row 10.
        const int blank = 8 + static_cast<int>(std::string_view(c.letters).find(' '));
        // The background alone was set, so the 7 is still the starting foreground. The cells at
        // columns 2 and 38 lie just outside the window and keep the backdrop's attribute.
        EXPECT_EQ(s.Attr(3, blank), 0x17);
        EXPECT_EQ(s.Attr(2, blank), BackdropAttribute);
        EXPECT_EQ(s.Attr(38, blank), BackdropAttribute);
        // The cursor has not moved: column 3 + 5 - 1 is 7, and its row is still the one the
        // operation worked on.
        EXPECT_EQ(s.Cursor(), std::make_pair(7, 7 + c.cursorRow));
    }
}

TEST(Console, ClearWindowBlanksOnlyTheWindowInTheCurrentAttribute) {
    Screen s;
    SetWindow(s.console, 19, 10, 60, 13);
    SetBackground(s.console, Colour::LightGrey);
    SetForeground(s.console, Colour::Red);
    // Moves the cursor off the top left cell, so that the check at the end shows ClearWindow
    // bringing it back.
    SetCursor(s.console, 9, 3);
    ClearWindow(s.console);
    for (int row = 1; row <= 25; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Columns 19 to 60 make 42 blanks, on rows 10 to 13.
        EXPECT_EQ(s.Row(row), row >= 10 && row <= 13 ? Line(Letter(row), 19, std::string(42, ' ')) : Line(Letter(row)));
    }
    // Inside the window the attribute is red (4) on light grey (7); the zeros around it are the
    // backdrop's.
    EXPECT_EQ(test::ForegroundRow(s.pc.video, 13), Line('0', 19, std::string(42, '4')));
    EXPECT_EQ(test::BackgroundRow(s.pc.video, 13), Line('0', 19, std::string(42, '7')));
    EXPECT_EQ(s.Cursor(), std::make_pair(19, 10));
}

// SetForeground keeps the background and takes blink from colours above 15;
// SetBackground takes the colour modulo 8 and keeps the rest.
TEST(Console, EachColourSetterChangesOnlyItsOwnBits) {
    struct Case {
        const char* setter;
        void (*set)(Console&, int);
        std::uint8_t before;
        int colour;
        std::uint8_t after;
    };
    const auto fore = SetForeground;
    const auto back = SetBackground;
    // Foreground 20 on 0x10 is 16 + 4: the 16 sets the blink bit 0x80 and the 4 is the colour,
    // giving 0x94. Foreground 14 on 0xF4 clears blink again and gives 0x7E. Background 9 on 0x0E
    // wraps to 1 and gives 0x1E, and background 7 on 0x8C keeps both blink and foreground, giving
    // 0xFC.
    const Case cases[] = {
        {"foreground", fore, 0x17, 4, 0x14},  {"foreground", fore, 0x10, 12, 0x1C},
        {"foreground", fore, 0x97, 15, 0x1F}, {"foreground", fore, 0x1F, 0, 0x10},
        {"foreground", fore, 0x10, 16, 0x90}, {"foreground", fore, 0x10, 20, 0x94},
        {"foreground", fore, 0x70, 31, 0xFF}, {"foreground", fore, 0xF4, 14, 0x7E},
        {"background", back, 0x1F, 0, 0x0F},  {"background", back, 0x0F, 1, 0x1F},
        {"background", back, 0x8C, 7, 0xFC},  {"background", back, 0x1F, 8, 0x0F},
        {"background", back, 0x0E, 9, 0x1E},  {"background", back, 0x0F, 15, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.colour) + " with " + std::to_string(c.before));
        Screen s;
        // Set directly, so that the starting value does not depend on the setters under test.
        s.console.attribute = c.before;
        c.set(s.console, c.colour);
        EXPECT_EQ(s.console.attribute, c.after);
    }
}

TEST(Console, BellSoundsAndWritesNothing) {
    Screen s;
    SetCursor(s.console, 10, 5);
    // The bell takes no cell, so A and B land side by side in columns 10 and 11 and the cursor
    // ends at 12.
    WriteText(s.console, "A\aB");
    EXPECT_EQ(s.Row(5), Line(Letter(5), 10, "AB"));
    EXPECT_EQ(s.pc.speaker.beeps, 1u);
    WriteChar(s.console, '\a');
    EXPECT_EQ(s.pc.speaker.beeps, 2u);
    EXPECT_EQ(s.Cursor(), std::make_pair(12, 5));
}

TEST(Console, CarriageReturnAndLineFeedMoveTheCursorWithinTheWindow) {
    Screen s;
    SetWindow(s.console, 3, 8, 37, 18);
    SetCursor(s.console, 5, 2);
    // The text starts at screen cell 7,9. The carriage return goes back to the window's column 3,
    // not the screen's column 1, and X is put there. The line feed moves down but keeps column 4,
    // so Y lands at 4,10.
    WriteText(s.console, "abc\rX\nY");
    EXPECT_EQ(s.Row(9), PaneRow(9, "X" + std::string(3, Letter(9)) + "abc" + std::string(28, Letter(9))));
    EXPECT_EQ(s.Row(10), PaneRow(10, std::string(1, Letter(10)) + "Y" + std::string(33, Letter(10))));
    EXPECT_EQ(s.Cursor(), std::make_pair(5, 10));

    // A line feed on the bottom row scrolls the window and keeps the column.
    SetCursor(s.console, 9, 11);
    // Window cell 9,11 is screen cell 11,18. Unlike WriteLine, a bare line feed does not return to
    // the first column.
    WriteText(s.console, "\n");
    EXPECT_EQ(s.Row(17), PaneRow(17, std::string(35, Letter(18))));
    EXPECT_EQ(s.Row(18), PaneRow(18, std::string(35, ' ')));
    EXPECT_EQ(s.Cursor(), std::make_pair(11, 18));
    EXPECT_EQ(s.pc.speaker.beeps, 0u);
}

TEST(Console, NumbersAreRightAlignedInTheirMinimumWidth) {
    struct Case {
        long number;
        int width;
        const char* text;
    };
    // The width is a minimum: 7 in width 2 gets one leading space, while 123 in width 2 is written
    // in full. Width 0 adds no padding.
    const Case cases[] = {{7, 2, " 7"}, {42, 2, "42"}, {123, 2, "123"}, {0, 0, "0"}, {7, 0, "7"}, {-1, 0, "-1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Screen s;
        SetCursor(s.console, 1, 3);
        WriteNumber(s.console, c.number, c.width);
        // The backdrop letters right after the number also show that no blanks are written behind
        // it.
        EXPECT_EQ(s.Row(3), Line(Letter(3), 1, c.text));
    }
}

}  // namespace
}  // namespace s2
