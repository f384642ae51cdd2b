/*
 * Follows a screen from video memory to terminal bytes and checks each stage. ScreenLayout
 * composes video memory into a TerminalFrame for the terminal's size, and TerminalPainter sends
 * what differs from the frame it painted before. Both carry state from one call to the next, so
 * most tests paint once to set the scene and then compare the exact bytes of a second paint. For
 * scrolling, the bytes also go into a libvterm terminal, whose cells must match the frame, and a
 * second painter without scrolling serves as the measure of length.
 */
#include "platform/posix/terminal_paint.hpp"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/cp437.hpp"

namespace s2 {
namespace {

// The control strings of an xterm-like terminal with sixteen colours, as
// the host would read them from its terminfo entry.
TerminalControls Xterm(ColourDepth colours = ColourDepth::Sixteen) {
    // Members not set here keep their defaults, so a test for a special ability, such as scrolling
    // or clearing in colour, switches it on itself.
    TerminalControls controls;
    controls.colours = colours;
    controls.clearScreen = "\x1b[H\x1b[2J";
    controls.plain = "\x1b[m";
    controls.bold = "\x1b[1m";
    controls.underline = "\x1b[4m";
    controls.reverse = "\x1b[7m";
    controls.blink = "\x1b[5m";
    controls.hideCursor = "\x1b[?25l";
    controls.showCursor = "\x1b[?25h";
    // Takes row and column from 0, while the terminal counts from 1: row 7, column 4 becomes ESC
    // [8;5H.
    controls.cursorTo = [](int row, int column) {
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    };
    controls.cursorRight = [](int count) { return "\x1b[" + std::to_string(count) + "C"; };
    // Without colours the two functions stay unset; frames for such a terminal must be composed
    // with ColourDepth::None as well.
    if (colours != ColourDepth::None) {
        // Colours 0 to 7 become 30 to 37 and 8 to 15 become 90 to 97, so light red, 9, is ESC [91m
        // and bright white, 15, is ESC [97m.
        controls.foreground = [](int colour) {
            return colour < 8 ? "\x1b[3" + std::to_string(colour) + "m" : "\x1b[9" + std::to_string(colour - 8) + "m";
        };
        // Made for 0 to 7: a background has three bits in the attribute byte, because the top bit
        // means blinking.
        controls.background = [](int colour) { return "\x1b[4" + std::to_string(colour) + "m"; };
    }
    return controls;
}

// Escape sequences made readable in failure messages.
std::string Readable(const std::string& bytes) {
    std::string text;
    // Applied to both sides of a comparison, so a failure prints \e where a raw ESC would act on
    // the developer's own terminal.
    for (char c : bytes) text += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    return text;
}

// Column and row count from 1, and the text holds code page 437 bytes, one for each cell. The
// callers keep it within the 80 columns of its row.
void Write(VideoMemory& video, int column, int row, const std::string& text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A cell is two bytes, the character and right after it the attribute.
        const std::size_t offset = VideoMemory::Offset(column + static_cast<int>(i), row);
        video.bytes[offset] = static_cast<std::uint8_t>(text[i]);
        video.bytes[offset + 1] = attribute;
    }
}

// A screen in the main screen's manner: everything blank on blue, a title in
// row 1, two list rows in rows 8 and 9, and the cursor hidden.
VideoMemory ListScreen() {
    // Rows 2 to 7 and 10 to 24 stay blank. The tests with 24 rows rely on that: row 2 is the
    // topmost one that can be left out.
    VideoMemory video;
    // In 0x1F the high digit 1 is the blue background and the low digit F the white text.
    for (int row = 1; row <= 25; ++row) Write(video, 1, row, std::string(80, ' '), 0x1F);
    Write(video, 18, 1, "TITLE", 0x1F);
    Write(video, 4, 8, " 0 'Insel'-51:00", 0x1C);  // light red: selected
    Write(video, 4, 9, " 1 'Heim'-00:00", 0x1F);   // white
    Write(video, 4, 25, "ESC", 0x1E);
    // Bit 5 of the VGA's cursor start register switches the cursor off.
    video.cursorStart = 0x20;
    return video;
}

struct LookCase {
    const char* name;
    std::uint8_t attribute;
    TerminalLook look;
};

// Without colours the text colour has to be told by attributes: light red becomes reverse, red
// underline, yellow bold.
TEST(TerminalLook, MonochromeKeepsTheSelectionVisible) {
    // foreground, background, bold, underline, reverse, blink
    const std::vector<LookCase> cases = {
        {"white list row on blue: plain", 0x1F, {-1, -1, false, false, false, false}},
        {"light red active selection: reverse", 0x1C, {-1, -1, false, false, true, false}},
        {"red inactive selection: underline", 0x14, {-1, -1, false, true, false, false}},
        {"yellow frame: bold", 0x1E, {-1, -1, true, false, false, false}},
        {"white on light grey message frame: reverse", 0x7F, {-1, -1, false, false, true, false}},
        {"yellow on light grey: reverse and bold", 0x7E, {-1, -1, true, false, true, false}},
        {"light red on light grey: turned back", 0x7C, {-1, -1, false, false, false, false}},
        {"light grey on black: plain", 0x07, {-1, -1, false, false, false, false}},
        {"blinking", 0x9F, {-1, -1, false, false, false, true}},
    };
    for (const LookCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LookOfAttribute(row.attribute, ColourDepth::None), row.look);
    }
}

// PC attributes and terminals number the colours with the red and blue bits exchanged: blue is 1
// there and 4 here, and 6 (binary 110) becomes 3 (binary 011). Green and the bright bit keep their
// places.
TEST(TerminalLook, ColoursInTheTerminalsNumbering) {
    // White on blue: bright white, or white and bold with eight colours.
    EXPECT_EQ(LookOfAttribute(0x1F, ColourDepth::Sixteen), (TerminalLook{15, 4, false, false, false, false}));
    // Eight colours cannot number bright white, 15, so it becomes 7 with bold.
    EXPECT_EQ(LookOfAttribute(0x1F, ColourDepth::Eight), (TerminalLook{7, 4, true, false, false, false}));
    // DOS red (4) is the terminal's 1, DOS brown (6) its yellow (3).
    EXPECT_EQ(LookOfAttribute(0x74, ColourDepth::Sixteen), (TerminalLook{1, 7, false, false, false, false}));
    EXPECT_EQ(LookOfAttribute(0x06, ColourDepth::Sixteen), (TerminalLook{3, 0, false, false, false, false}));
    // Deeper colour leaves the look as it is: it keeps the numbers 0 to 15, and Palette256Of and
    // DirectColourControl turn such a number into an exact colour.
    EXPECT_EQ(LookOfAttribute(0x1F, ColourDepth::Palette256), LookOfAttribute(0x1F, ColourDepth::Sixteen));
    EXPECT_EQ(LookOfAttribute(0x1F, ColourDepth::Direct), LookOfAttribute(0x1F, ColourDepth::Sixteen));
}

// The depth comes from terminfo's colours and COLORTERM; a terminal that
// cannot set colours has none, whatever it claims.
TEST(TerminalLook, ColourDepthFromTheEntryAndColorterm) {
    // The rows fix the order of the questions. A terminal that cannot set colours has none, even
    // with COLORTERM; next, the RGB flag or a COLORTERM of truecolor or 24bit gives Direct, even
    // with 8 colours in the entry; then the number decides, with 88 still counting as sixteen.
    const struct {
        const char* what;
        int colours;
        bool setsColours, rgbFlag;
        // A null pointer stands for a variable that is not set; an unknown value such as yes
        // changes nothing.
        const char* colorTerm;
        ColourDepth depth;
    } cases[] = {
        {"vt100", -1, false, false, nullptr, ColourDepth::None},
        {"colours it cannot set", 8, false, false, "truecolor", ColourDepth::None},
        {"xterm", 8, true, false, nullptr, ColourDepth::Eight},
        {"xterm-16color", 16, true, false, nullptr, ColourDepth::Sixteen},
        {"rxvt-88color", 88, true, false, nullptr, ColourDepth::Sixteen},
        {"xterm-256color", 256, true, false, nullptr, ColourDepth::Palette256},
        {"xterm-256color, COLORTERM=truecolor", 256, true, false, "truecolor", ColourDepth::Direct},
        {"xterm-256color, COLORTERM=24bit", 256, true, false, "24bit", ColourDepth::Direct},
        {"xterm-256color, COLORTERM=yes", 256, true, false, "yes", ColourDepth::Palette256},
        {"xterm-direct", 0x1000000, true, true, nullptr, ColourDepth::Direct},
        {"xterm, COLORTERM=truecolor", 8, true, false, "truecolor", ColourDepth::Direct},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ColourDepthOf(c.colours, c.setsColours, c.rgbFlag, c.colorTerm), c.depth);
    }
}

// The VGA's colours, and the 256-colour palette's entries nearest to them:
// light grey is 168,168,168 there (xterm's own white is 229), blue 0,0,175.
TEST(TerminalLook, TheVgaColoursByValue) {
    // The argument is a colour in the terminal's numbering, so 3 is brown and 12 light blue, not
    // the PC's 6 and 9.
    EXPECT_EQ(VgaColour(7), (RgbColour{170, 170, 170}));
    EXPECT_EQ(VgaColour(3), (RgbColour{170, 85, 0})) << "brown, not dark yellow";
    EXPECT_EQ(VgaColour(12), (RgbColour{85, 85, 255}));
    // Indexed by terminal colour. Entry 1 is 124 = 16 + 3 * 36, which is 175,0,0 and closest to
    // the VGA's 170,0,0. Brown is 130 = 16 + 3 * 36 + 1 * 6, or 175,95,0, for 170,85,0.
    const int entries[16] = {16, 124, 34, 130, 19, 127, 37, 248, 240, 203, 83, 227, 63, 207, 87, 231};
    for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE("terminal colour " + std::to_string(colour));
        EXPECT_EQ(Palette256Of(colour), entries[colour]);
    }
    // The second argument chooses the text colour (38) or the background (48).
    EXPECT_EQ(DirectColourControl(4, false), "\x1b[48;2;0;0;170m");
    EXPECT_EQ(DirectColourControl(11, true), "\x1b[38;2;255;255;85m");
}

// Gives the row as UTF-8. Positions in the string equal columns only as long as the characters
// before them are ASCII, as in the rows the tests cut pieces from.
std::string FrameRow(const TerminalFrame& frame, int row) {
    std::string text;
    for (int column = 0; column < frame.columns; ++column) AppendUtf8(text, frame.At(row, column).glyph);
    return text;
}

TEST(ScreenLayout, A25RowTerminalShowsEveryRowInPlace) {
    ScreenLayout layout;
    // Frames count from 0 and video memory from 1, so TITLE at column 18 of row 1 is looked for at
    // 17 in row 0.
    const TerminalFrame frame = layout.Compose(ListScreen(), 25, 80, ColourDepth::Sixteen);
    EXPECT_FALSE(frame.notice);
    EXPECT_EQ(FrameRow(frame, 0).substr(17, 5), "TITLE");
    EXPECT_EQ(FrameRow(frame, 7).substr(3, 16), " 0 'Insel'-51:00");
    // Light red is 12 on the PC and 9 in the terminal's numbering. The cell is the blank after the
    // 0: a frame keeps the text colour even of blanks, and leaving it unsent is the painter's
    // business.
    EXPECT_EQ(frame.At(7, 5).look.foreground, 9);
    EXPECT_FALSE(frame.cursorVisible);
}

TEST(ScreenLayout, ALargerTerminalShowsTheScreenInTheMiddle) {
    ScreenLayout layout;
    // The margins are halved and rounded down: (30 - 25) / 2 = 2 rows above and (101 - 80) / 2 =
    // 10 columns to the left. The screen then fills rows 2 to 26 and columns 10 to 89, whose edges
    // are checked below.
    const TerminalFrame frame = layout.Compose(ListScreen(), 30, 101, ColourDepth::Sixteen);
    EXPECT_FALSE(frame.notice);
    EXPECT_EQ(FrameRow(frame, 2).substr(10 + 17, 5), "TITLE");
    EXPECT_EQ(frame.At(2, 9).look, TerminalLook{}) << "left of the screen: the terminal's own blank";
    EXPECT_EQ(frame.At(2, 10).look.background, 4);
    EXPECT_EQ(frame.At(26, 89).look.background, 4);
    EXPECT_EQ(frame.At(26, 90).look, TerminalLook{});
    EXPECT_EQ(frame.At(27, 50).look, TerminalLook{});
    // The cursor's place is the screen's top left corner, not the terminal's, and it is set even
    // while the cursor is hidden.
    EXPECT_EQ(frame.cursorRow, 2);
    EXPECT_EQ(frame.cursorColumn, 10);
}

// The row (from 0) of video memory that the layout leaves out at 24 rows, as
// the terminal's cells tell it: the one no cell shows; -1 where none is.
int DroppedRow(const ScreenLayout& layout) {
    // Asks the layout about each of the 24 terminal rows and marks the screen row it names. The
    // layout must have composed a frame for 24 rows before, since it answers from that choice.
    std::vector<bool> shown(VideoMemory::Rows, false);
    for (int terminalRow = 1; terminalRow <= VideoMemory::Rows - 1; ++terminalRow) {
        // ScreenCellOf overwrites its arguments with the screen's cell, so the loop counter is
        // copied first.
        int row = terminalRow;
        int column = 1;
        if (layout.ScreenCellOf(row, column, VideoMemory::Rows - 1, VideoMemory::Columns))
            shown[static_cast<std::size_t>(row - 1)] = true;
    }
    const auto left = std::find(shown.begin(), shown.end(), false);
    // Exactly one row may be missing. If the layout refuses every cell, as it does under the
    // notice, 25 are missing and the answer is -1.
    return std::count(shown.begin(), shown.end(), false) == 1 ? static_cast<int>(left - shown.begin()) : -1;
}

TEST(ScreenLayout, TwentyFourRowsLeaveOutTheTopMostBlankRowAndKeepThatChoice) {
    // One layout for all three frames, because the choice it remembers is what is being tested.
    ScreenLayout layout;
    VideoMemory video = ListScreen();
    TerminalFrame frame = layout.Compose(video, 24, 80, ColourDepth::Sixteen);
    ASSERT_FALSE(frame.notice);
    // Index 1 is row 2, the first blank one below the title.
    EXPECT_EQ(DroppedRow(layout), 1);
    EXPECT_EQ(FrameRow(frame, 0).substr(17, 5), "TITLE");
    EXPECT_EQ(FrameRow(frame, 6).substr(3, 16), " 0 'Insel'-51:00") << "rows below move up one";
    EXPECT_EQ(FrameRow(frame, 23).substr(3, 3), "ESC");

    // The title row goes blank (the screen is cleared at the end): the row
    // left out stays the same, so nothing jumps.
    Write(video, 18, 1, "     ", 0x1F);
    frame = layout.Compose(video, 24, 80, ColourDepth::Sixteen);
    // Row 1 is now the topmost blank row, and a layout without memory would give 0 here.
    EXPECT_EQ(DroppedRow(layout), 1);
    EXPECT_EQ(FrameRow(frame, 6).substr(3, 16), " 0 'Insel'-51:00");

    // Only when the row left out shows something is another chosen.
    Write(video, 10, 2, "X", 0x1F);
    frame = layout.Compose(video, 24, 80, ColourDepth::Sixteen);
    // Row 2 now holds the X, so the choice is made afresh and falls on the cleared title row; row
    // 2 moves to the top of the terminal.
    EXPECT_EQ(DroppedRow(layout), 0);
    EXPECT_EQ(FrameRow(frame, 0).substr(9, 1), "X");
}

// A row with two backgrounds shows something even when it holds nothing but spaces. Row 1 has the
// title and row 2 the grey cell, so row 3, index 2, is left out.
TEST(ScreenLayout, ARowOfOneBackgroundIsBlankAndTwoBackgroundsAreNot) {
    ScreenLayout layout;
    VideoMemory video = ListScreen();
    Write(video, 1, 2, " ", 0x71);  // one grey cell in row 2
    layout.Compose(video, 24, 80, ColourDepth::Sixteen);
    EXPECT_EQ(DroppedRow(layout), 2);
}

// The size the notice asks for depends on the contents: 24 rows are enough while one row is blank,
// otherwise it must be 25.
TEST(ScreenLayout, TooSmallTerminalsShowTheNotice) {
    struct SizeCase {
        const char* name;
        int rows, columns;
        bool blankRow;
        const char* needed;
    };
    for (const SizeCase& size :
         {SizeCase{"79x24", 24, 79, true, "80x24"}, SizeCase{"80x23", 23, 80, true, "80x24"},
          SizeCase{"80x24 without a blank row", 24, 80, false, "80x25"}, SizeCase{"40x10", 10, 40, true, "80x24"}}) {
        SCOPED_TRACE(size.name);
        VideoMemory video = ListScreen();
        // A bar in column 80 of each row leaves no blank row to drop.
        if (!size.blankRow)
            for (int row = 1; row <= 25; ++row) Write(video, 80, row, "|", 0x1F);
        ScreenLayout layout;
        const TerminalFrame frame = layout.Compose(video, size.rows, size.columns, ColourDepth::Sixteen);
        ASSERT_TRUE(frame.notice);
        std::string text;
        // The line ends keep words of neighbouring rows apart, so each phrase looked for must
        // stand whole within one row, even at 40 columns.
        for (int row = 0; row < frame.rows; ++row) text += FrameRow(frame, row) + "\n";
        EXPECT_NE(text.find(size.needed), std::string::npos) << text;
        EXPECT_NE(text.find("vergr\u00F6\u00DFern"), std::string::npos) << text;
        EXPECT_NE(text.find("mit q beenden"), std::string::npos) << text;
        EXPECT_EQ(text.find("TITLE"), std::string::npos);
        EXPECT_FALSE(frame.cursorVisible);
    }
}

// The way back from the layout, as a mouse click needs it: the terminal's cell goes in and the
// screen's cell comes out in the same two variables.
TEST(ScreenLayout, ATerminalCellIsTheScreenCellItShows) {
    struct Case {
        const char* name;
        int rows, columns;
        int row, column;  // the terminal's cell, from 1
        bool inside;
        // Meaningless where inside is false; the loop leaves before it compares them.
        int screenRow, screenColumn;  // the screen's, from 1
    };
    const std::vector<Case> cases = {
        {"80x25, top left", 25, 80, 1, 1, true, 1, 1},
        {"80x25, bottom right", 25, 80, 25, 80, true, 25, 80},
        {"centred in 101x30", 30, 101, 3, 11, true, 1, 1},
        {"left of the centred screen", 30, 101, 3, 10, false, 0, 0},
        {"below the centred screen", 30, 101, 28, 40, false, 0, 0},
        {"24 rows, above the row left out (row 2)", 24, 80, 1, 5, true, 1, 5},
        {"24 rows, below it", 24, 80, 2, 5, true, 3, 5},
        {"24 rows, the last", 24, 80, 24, 80, true, 25, 80},
        {"the notice", 20, 80, 1, 1, false, 0, 0},
        {"outside the terminal", 25, 80, 26, 1, false, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScreenLayout layout;
        // Must come before ScreenCellOf, which relies on the row this call leaves out. At 24 rows,
        // terminal row 1 is screen row 1 but terminal row 2 is already screen row 3.
        layout.Compose(ListScreen(), test.rows, test.columns, ColourDepth::Sixteen);
        int row = test.row;
        int column = test.column;
        ASSERT_EQ(layout.ScreenCellOf(row, column, test.rows, test.columns), test.inside);
        if (!test.inside) continue;
        EXPECT_EQ(row, test.screenRow);
        EXPECT_EQ(column, test.screenColumn);
    }
}

// Keeps a painter and a layout together over several paints, as both remember the last one. The
// result holds the bytes of this paint alone.
struct Painted {
    TerminalPainter painter{Xterm()};
    ScreenLayout layout;
    std::string Paint(const VideoMemory& video, int rows = 25, int columns = 80) {
        std::string out;
        painter.Paint(layout.Compose(video, rows, columns, ColourDepth::Sixteen), out);
        return out;
    }
};

TEST(TerminalPainter, TheFirstPaintClearsInTheDefaultColoursAndHidesTheCursor) {
    Painted terminal;
    const std::string out = terminal.Paint(ListScreen());
    // The ten bytes are ESC [m, ESC [H and ESC [2J, with three, three and four. The reset comes
    // first, because some terminals clear in the current background colour.
    EXPECT_EQ(Readable(out.substr(0, 10)), Readable("\x1b[m\x1b[H\x1b[2J"));
    EXPECT_NE(out.find("TITLE"), std::string::npos);
    EXPECT_EQ(Readable(out.substr(out.size() - 6)), Readable("\x1b[?25l"));
}

// An unchanged frame must cost nothing at all, not even a cursor control.
TEST(TerminalPainter, NothingChangedSendsNothing) {
    Painted terminal;
    terminal.Paint(ListScreen());
    EXPECT_EQ(terminal.Paint(ListScreen()), "");
}

TEST(TerminalPainter, ASelectionMoveSendsTheTwoRowsTextAndNoTrailer) {
    Painted terminal;
    VideoMemory video = ListScreen();
    terminal.Paint(video);
    // The selection leaves row 8 and enters row 9. No background control is expected, since the
    // pen is still on blue from the first paint.
    Write(video, 4, 8, " 0 'Insel'-51:00", 0x1F);
    Write(video, 4, 9, " 1 'Heim'-00:00", 0x1C);
    // Blanks need no colour of their own: the spaces before the text are
    // skipped, the one inside it is written again in the pen's colour.
    EXPECT_EQ(Readable(terminal.Paint(video)),
              Readable("\x1b[8;5H\x1b[97m0 'Insel'-51:00\x1b[9;5H\x1b[91m1 'Heim'-00:00"));
}

TEST(TerminalPainter, JumpsOverUnchangedCellsOrWritesThemAgainWhicheverIsShorter) {
    Painted terminal;
    VideoMemory video = ListScreen();
    terminal.Paint(video);
    // The 7 goes to column 5 and the 9 to column 19. After the 7 the cursor is in column 6, so 13
    // cells lie between, and ESC [13C takes five bytes where writing them again takes 13. In row 9
    // two cells lie between the changes, and writing 0: again takes two bytes against four for a
    // jump.
    Write(video, 4, 8, " 7 'Insel'-51:09", 0x1C);  // two digits far apart change
    Write(video, 14, 9, "X", 0x1F);                // "00:00" to "X0:10"
    Write(video, 17, 9, "1", 0x1F);
    EXPECT_EQ(Readable(terminal.Paint(video)), Readable("\x1b[8;5H\x1b[91m7\x1b[13C9\x1b[9;14H\x1b[97mX0:1"));
}

TEST(TerminalPainter, ForegroundChangesOfBlanksAreNotSent) {
    Painted terminal;
    VideoMemory video = ListScreen();
    terminal.Paint(video);
    // Spaces show no text colour, so light red ones on blue look like the white ones they replace.
    Write(video, 30, 5, std::string(20, ' '), 0x1C);
    EXPECT_EQ(terminal.Paint(video), "");
    // The PC's red, 4, is the terminal's 1, hence ESC [41m. Again no text colour is sent, as the
    // cell is blank.
    Write(video, 30, 5, " ", 0x4C);  // a red background shows
    EXPECT_EQ(Readable(terminal.Paint(video)), Readable("\x1b[5;30H\x1b[41m "));
}

TEST(TerminalPainter, AttributesGoOffAllAtOnce) {
    // Built by hand, because Painted composes for sixteen colours. Painter and frame must agree on
    // the depth.
    TerminalPainter painter{Xterm(ColourDepth::None)};
    ScreenLayout layout;
    VideoMemory video = ListScreen();
    std::string out;
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::None), out);
    // Reverse goes off in row 8 and on in row 9. The controls have no way to end one attribute
    // alone, so the painter sends plain, which ends them all.
    Write(video, 4, 8, " 0 'Insel'-51:00", 0x1F);
    Write(video, 4, 9, " 1 'Heim'-00:00", 0x1C);
    out.clear();
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::None), out);
    // The old row loses its reverse video with everything else (the blank
    // before it keeps the bold of the pen, which a blank does not show),
    // the new one gains it, blanks and all.
    EXPECT_EQ(Readable(out), Readable("\x1b[8;4H \x1b[m0 'Insel'-51:00\x1b[9;4H\x1b[7m 1 'Heim'-00:00"));
}

TEST(TerminalPainter, TheCursorShowsTopLeftOfTheScreenWhenTheProgramShowsIt) {
    Painted terminal;
    VideoMemory video = ListScreen();
    terminal.Paint(video, 27, 82);
    // Bit 5 is clear, so the cursor shows. At 27 by 82 the screen starts one cell in from the top
    // and the left, which is row 2, column 2 in the terminal's count.
    video.cursorStart = 6;
    EXPECT_EQ(Readable(terminal.Paint(video, 27, 82)), Readable("\x1b[2;2H\x1b[?25h"));
    EXPECT_EQ(terminal.Paint(video, 27, 82), "");
}

TEST(TerminalPainter, LeavesTheLastCellAloneWhereWritingItWouldScroll) {
    TerminalControls controls = Xterm();
    controls.lastCellScrolls = true;
    TerminalPainter painter(controls);
    ScreenLayout layout;
    VideoMemory video = ListScreen();
    // Code page 437 has a shade block at 0xB1, U+2592, a character found nowhere else on this
    // screen; finding it means that the last cell was written.
    Write(video, 80, 25, "\xb1", 0x1F);
    std::string out;
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::Sixteen), out);
    EXPECT_EQ(out.find("\u2592"), std::string::npos);
    out.clear();
    // With 26 rows the margin is (26 - 25) / 2 = 0, so the screen stays at the top and its last
    // cell is no longer the terminal's last.
    painter.Paint(layout.Compose(video, 26, 80, ColourDepth::Sixteen), out);
    EXPECT_NE(out.find("\u2592"), std::string::npos) << "with a row to spare it is written";
}

TEST(TerminalPainter, AScreenClearedAllOverIsClearedInOneGo) {
    TerminalControls controls = Xterm();
    // A terminal like this fills cleared cells with the current background, which makes one clear
    // enough for a screen of one colour.
    controls.clearsInBackgroundColour = true;
    TerminalPainter painter(controls);
    ScreenLayout layout;
    VideoMemory video = ListScreen();
    std::string out;
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::Sixteen), out);
    for (int row = 1; row <= 25; ++row) Write(video, 1, row, std::string(80, ' '), 0x07);
    out.clear();
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::Sixteen), out);
    // The colours must be set before the clear, or it would fill the screen with the old blue.
    // 0x07 is light grey, 37, on black, 40.
    EXPECT_EQ(Readable(out), Readable("\x1b[37m\x1b[40m\x1b[H\x1b[2J"));
    out.clear();
    // The painter must record the cleared cells as painted; otherwise it would send them again
    // here.
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::Sixteen), out);
    EXPECT_EQ(out, "");
}

TEST(TerminalPainter, AfterForgettingItPaintsEverythingAgain) {
    Painted terminal;
    terminal.Paint(ListScreen());
    // Drops the painter's record of the terminal, so the next paint starts like the first: reset,
    // clear, then the whole screen.
    terminal.painter.Forget();
    const std::string out = terminal.Paint(ListScreen());
    // Searching backwards from position 0 can match nowhere but at the start, so this tests for a
    // prefix.
    EXPECT_EQ(out.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u);
    EXPECT_NE(out.find("TITLE"), std::string::npos);
}

// A terminal in memory (libvterm) that the painter's bytes are fed into, to
// check what a person would see.
class VirtualTerminal {
public:
    // Takes ownership of the VTerm and frees it with vterm_free. The screen belongs to that VTerm
    // and is not freed on its own.
    VirtualTerminal(int rows, int columns) : vterm_(vterm_new(rows, columns), vterm_free) {
        // Must be set before the first input, as the painter sends its characters in UTF-8.
        vterm_set_utf8(vterm_.get(), 1);
        screen_ = vterm_obtain_screen(vterm_.get());
        vterm_screen_reset(screen_, 1);
    }
    // libvterm keeps its state between calls, so successive paints build on each other as on a
    // real terminal.
    void Feed(const std::string& bytes) { vterm_input_write(vterm_.get(), bytes.data(), bytes.size()); }

    // The first cell that differs from the frame in what shows of it, or "".
    std::string Difference(const TerminalFrame& frame) const {
        for (int row = 0; row < frame.rows; ++row) {
            for (int column = 0; column < frame.columns; ++column) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
                const TerminalCell& wanted = frame.At(row, column);
                // libvterm marks a cell that was never written or was cleared with 0, which looks
                // the same as a space.
                const char32_t glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
                int foreground = Index(cell.fg, true);
                int background = Index(cell.bg, false);
                // Both sides are exchanged under reverse, so the comparison is about the colours
                // that show and not about how they were reached.
                if (cell.attrs.reverse) std::swap(foreground, background);
                int wantedForeground = wanted.look.foreground;
                int wantedBackground = wanted.look.background;
                if (wanted.look.reverse) std::swap(wantedForeground, wantedBackground);
                // For two blanks the background decides, since the painter leaves out their text
                // colour on purpose.
                const bool blank = glyph == U' ' && wanted.glyph == U' ';
                const bool same =
                    blank ? background == wantedBackground
                          : glyph == wanted.glyph && foreground == wantedForeground && background == wantedBackground;
                // Underline is compared even on blanks, where it is visible. Bold and blinking
                // take no part.
                if (!same || (cell.attrs.underline != 0) != wanted.look.underline) {
                    std::string text = "row " + std::to_string(row) + ", column " + std::to_string(column) + ": '";
                    AppendUtf8(text, glyph);
                    text += "' " + std::to_string(foreground) + "/" + std::to_string(background) + ", wanted '";
                    AppendUtf8(text, wanted.glyph);
                    text += "' " + std::to_string(wantedForeground) + "/" + std::to_string(wantedBackground);
                    return text;
                }
            }
        }
        return "";
    }

private:
    // The default colour becomes -1 as in TerminalLook, and a palette colour its number. A colour
    // given as RGB becomes -3, which equals neither and so shows up as a difference.
    static int Index(const VTermColor& colour, bool foreground) {
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
        return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -3;
    }

    std::unique_ptr<VTerm, void (*)(VTerm*)> vterm_;
    // Points into the object that vterm_ owns and is valid no longer than that.
    VTermScreen* screen_ = nullptr;
};

// DECSLRM as the host sends it.
std::string Margins(int left, int right) {
    // From 0 in, from 1 out, both ends included: columns 0 to 79 become ESC [1;80s, the full
    // width.
    return "\x1b[" + std::to_string(left + 1) + ";" + std::to_string(right + 1) + "s";
}

TerminalControls WithScrolling(TerminalControls controls, bool byCount) {
    controls.clearsInBackgroundColour = true;
    // Rows from 0, both included: 7 and 16 become ESC [8;17r.
    controls.scrollRegion = [](int top, int bottom) {
        return "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
    };
    // A line feed scrolls in the last row of the region and ESC M in the first, so the painter has
    // to move the cursor there beforehand.
    controls.scrollForward = "\n";
    controls.scrollBackward = "\x1bM";
    // Without these two the painter has to fall back on the single-row controls above.
    if (byCount) {
        controls.scrollForwardBy = [](int count) { return "\x1b[" + std::to_string(count) + "S"; };
        controls.scrollBackwardBy = [](int count) { return "\x1b[" + std::to_string(count) + "T"; };
    }
    return controls;
}

// The main screen's manner with two panes of eleven rows each: the left one
// shows entries from top on with the selected one in light red, the right
// one its own lines. Only the left one scrolls.
VideoMemory TwoPanes(int top, int selected, bool rightPaneBlank = false) {
    // The two list rows that ListScreen wrote are covered by the left pane, which fills rows 8 to
    // 18.
    VideoMemory video = ListScreen();
    for (int row = 0; row < 11; ++row) {
        // Raising top by one moves each entry up one row, which is the move the painter is meant
        // to discover.
        const int entry = top + row;
        char line[40];
        // Letters and times vary with the entry, so neighbouring rows differ in many cells: entry
        // 0 has Aa and 00:00, entry 1 has Bh and 01:13.
        std::snprintf(line, sizeof line, "%3d 'Savegame %c%c'-%02d:%02d         ", entry, 'A' + entry % 26,
                      'a' + (entry * 7) % 26, entry % 24, (entry * 13) % 60);
        // No more than 34 characters from column 4 on, so the text ends at column 37 and spares
        // the bar in 38.
        Write(video, 4, 8 + row, std::string(line).substr(0, 34), entry == selected ? 0x1C : 0x1F);
        Write(video, 3, 8 + row, "\xba", 0x1E);
        Write(video, 38, 8 + row, "\xba", 0x1E);
        if (!rightPaneBlank) {
            // Depends on the row and not on top, so this pane stays still while the left one
            // scrolls.
            std::snprintf(line, sizeof line, " #%-4d 'Slot %d'-%02d:00             ", row * 3, row, row);
            Write(video, 43, 8 + row, std::string(line).substr(0, 34), row == 0 ? 0x14 : 0x1F);
        }
    }
    return video;
}

struct ScrollCase {
    const char* name;
    bool sideMargins;
    bool byCount;
    bool rightPaneBlank;
    const char* scrollDown;  // what every scroll down sends
};

TEST(TerminalPainter, ScrollsAMovedBlockAndTheTerminalShowsEveryCellAsWanted) {
    // The region is rows 8 to 17 although the pane reaches to 18. The entry selected in row 18
    // arrives in row 17 in another colour, so what moves unchanged is rows 9 to 17, to 8 to 16.
    // The strings end with margins or region set back to the full size; left narrow, they would
    // confine later scrolls.
    const std::vector<ScrollCase> cases = {
        {"side margins: the left pane alone moves", true, true, false, "\x1b[1S\x1b[1;80s"},
        {"full width, the rest of the rows blank", false, true, true, "\x1b[8;17r\x1b[1S\x1b[1;25r"},
        {"full width with ind and ri after a cursor move", false, false, true, "\x1b[8;17r\x1b[17;1H\n\x1b[1;25r"},
    };
    for (const ScrollCase& row : cases) {
        SCOPED_TRACE(row.name);
        TerminalPainter painter(WithScrolling(Xterm(), row.byCount));
        if (row.sideMargins) painter.UseSideMargins(Margins);
        // Gets the same frames without any scrolling ability; its output is the length a scroll
        // has to beat.
        TerminalPainter plainPainter(Xterm());
        ScreenLayout layout;
        VirtualTerminal terminal(25, 80);
        // Terminals heed the side margins only while this mode is on.
        if (row.sideMargins) terminal.Feed("\x1b[?69h");  // as the host switches them on
        std::string out;
        std::string plainOut;
        // Both painters must see each frame, or their records would drift apart and the lengths
        // could not be compared. The terminal gets the scrolling painter's bytes alone, and an
        // empty result means that it shows the frame.
        const auto paint = [&](const VideoMemory& video) {
            const TerminalFrame frame = layout.Compose(video, 25, 80, ColourDepth::Sixteen);
            out.clear();
            plainOut.clear();
            painter.Paint(frame, out);
            plainPainter.Paint(frame, plainOut);
            terminal.Feed(out);
            return terminal.Difference(frame);
        };
        ASSERT_EQ(paint(TwoPanes(0, 10, row.rightPaneBlank)), "");
        // Down past the last row, five times, then up past the first.
        for (int top = 1; top <= 5; ++top) {
            SCOPED_TRACE("scrolled down to " + std::to_string(top));
            ASSERT_EQ(paint(TwoPanes(top, top + 10, row.rightPaneBlank)), "") << Readable(out);
            EXPECT_EQ(out.rfind("\x1b[8;17r", 0), 0u) << Readable(out);
            EXPECT_NE(out.find(row.scrollDown), std::string::npos) << Readable(out);
            EXPECT_LT(out.size(), plainOut.size()) << Readable(out);
        }
        // The selection is now in the first row. The first step moves rows 8 to 17 unchanged, the
        // later ones rows 9 to 17, because the entry leaving row 8 loses its red. The checks
        // therefore ask for some region and not for a fixed one.
        for (int top = 4; top >= 0; --top) {
            SCOPED_TRACE("scrolled up to " + std::to_string(top));
            ASSERT_EQ(paint(TwoPanes(top, top, row.rightPaneBlank)), "") << Readable(out);
            EXPECT_EQ(out.rfind("\x1b[", 0), 0u) << Readable(out);
            EXPECT_NE(out.find("r\x1b["), std::string::npos) << "no scroll region" << Readable(out);
            EXPECT_LT(out.size(), plainOut.size()) << Readable(out);
        }
        // A change that is no move is painted cell by cell.
        ASSERT_EQ(paint(TwoPanes(0, 3, row.rightPaneBlank)), "");
        EXPECT_EQ(out.find("r\x1b["), std::string::npos) << Readable(out);
    }
}

TEST(TerminalPainter, AFullWidthScrollIsLeftOutWhereItWouldCostTheRestOfTheRows) {
    // Without side margins the right pane's rows would move with the left
    // one's; painting them again costs more than the scroll saves.
    TerminalPainter painter(WithScrolling(Xterm(), true));
    TerminalPainter plainPainter(Xterm());
    ScreenLayout layout;
    std::string out, plainOut;
    // The first pass sets the scene. The strings are emptied in each pass, so the comparison after
    // the loop concerns the scroll by one row.
    for (int top = 0; top <= 1; ++top) {
        const TerminalFrame frame = layout.Compose(TwoPanes(top, top + 10), 25, 80, ColourDepth::Sixteen);
        out.clear();
        plainOut.clear();
        painter.Paint(frame, out);
        plainPainter.Paint(frame, plainOut);
    }
    // Equality byte for byte shows that the painter rejected the scroll entirely, without leaving
    // a region set on the way.
    EXPECT_EQ(Readable(out), Readable(plainOut));
}

TEST(CandidateMoves, FindTheBlockThatMovedByOneRow) {
    // A 6x8 screen of letters: rows 1 to 4, columns 2 to 5 move.
    const auto grid = [](const std::vector<std::string>& rows) {
        // The cells have the default look throughout, so the letters alone tell them apart.
        std::vector<TerminalCell> cells;
        for (const std::string& row : rows)
            for (char c : row) cells.push_back(TerminalCell{static_cast<char32_t>(c), {}});
        return cells;
    };
    // The outer columns name their row and stay put, while the inner four take part in the move.
    // Going up, GHIJ passes from row 2 to row 1 and STUV is new in row 4; going down, CDEF passes
    // from row 1 to row 2 and YZYZ is new in row 1.
    const auto before = grid({"aaaaaaaa", "bbCDEFbb", "ccGHIJcc", "ddKLMNdd", "eeOPQRee", "ffffffff"});
    const auto up = grid({"aaaaaaaa", "bbGHIJbb", "ccKLMNcc", "ddOPQRdd", "eeSTUVee", "ffffffff"});
    const auto down = grid({"aaaaaaaa", "bbYZYZbb", "ccCDEFcc", "ddGHIJdd", "eeKLMNee", "ffffffff"});
    using Direction = RowMove::Direction;
    // The numbers are first and last row, then first and last column, from 0 and both included.
    // The block takes in the row where new text appears.
    EXPECT_EQ(CandidateMoves(before, up, 6, 8, true), (std::vector<RowMove>{{Direction::Up, 1, 4, 2, 5}}));
    EXPECT_EQ(CandidateMoves(before, down, 6, 8, true), (std::vector<RowMove>{{Direction::Down, 1, 4, 2, 5}}));
    // Over the full width, moving rows 2 to 4 up puts 3 * 4 = 12 inner cells right but spoils the
    // 12 outer cells beside them, so nothing is won.
    EXPECT_TRUE(CandidateMoves(before, up, 6, 8, false).empty()) << "full width the move gains nothing";
    EXPECT_TRUE(CandidateMoves(before, before, 6, 8, true).empty());
}

}  // namespace
}  // namespace s2
