#include "platform/posix/terminal_paint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.hpp"

namespace s2 {
namespace {

// The control strings of an xterm-like terminal with sixteen colours, as
// the host would read them from its terminfo entry.
TerminalControls Xterm(ColourDepth colours = ColourDepth::Sixteen) {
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
    controls.cursorTo = [](int row, int column) {
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    };
    controls.cursorRight = [](int count) { return "\x1b[" + std::to_string(count) + "C"; };
    if (colours != ColourDepth::None) {
        controls.foreground = [](int colour) {
            return colour < 8 ? "\x1b[3" + std::to_string(colour) + "m" : "\x1b[9" + std::to_string(colour - 8) + "m";
        };
        controls.background = [](int colour) { return "\x1b[4" + std::to_string(colour) + "m"; };
    }
    return controls;
}

// Escape sequences made readable in failure messages.
std::string Readable(const std::string& bytes) {
    std::string text;
    for (char c : bytes) text += c == '\x1b' ? std::string("\\e") : std::string(1, c);
    return text;
}

void Write(VideoMemory& video, int column, int row, const std::string& text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t offset = VideoMemory::Offset(column + static_cast<int>(i), row);
        video.bytes[offset] = static_cast<std::uint8_t>(text[i]);
        video.bytes[offset + 1] = attribute;
    }
}

// A screen in the main screen's manner: everything blank on blue, a title in
// row 1, two list rows in rows 8 and 9, and the cursor hidden.
VideoMemory ListScreen() {
    VideoMemory video;
    for (int row = 1; row <= 25; ++row) Write(video, 1, row, std::string(80, ' '), 0x1F);
    Write(video, 18, 1, "TITLE", 0x1F);
    Write(video, 4, 8, " 0 'Insel'-51:00", 0x1C);  // light red: selected
    Write(video, 4, 9, " 1 'Heim'-00:00", 0x1F);   // white
    Write(video, 4, 25, "ESC", 0x1E);
    video.cursorStart = 0x20;
    return video;
}

struct LookCase {
    const char* name;
    std::uint8_t attribute;
    TerminalLook look;
};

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

TEST(TerminalLook, ColoursInTheTerminalsNumbering) {
    // White on blue: bright white, or white and bold with eight colours.
    EXPECT_EQ(LookOfAttribute(0x1F, ColourDepth::Sixteen), (TerminalLook{15, 4, false, false, false, false}));
    EXPECT_EQ(LookOfAttribute(0x1F, ColourDepth::Eight), (TerminalLook{7, 4, true, false, false, false}));
    // DOS red (4) is the terminal's 1, DOS brown (6) its yellow (3).
    EXPECT_EQ(LookOfAttribute(0x74, ColourDepth::Sixteen), (TerminalLook{1, 7, false, false, false, false}));
    EXPECT_EQ(LookOfAttribute(0x06, ColourDepth::Sixteen), (TerminalLook{3, 0, false, false, false, false}));
}

std::string FrameRow(const TerminalFrame& frame, int row) {
    std::string text;
    for (int column = 0; column < frame.columns; ++column) AppendUtf8(text, frame.At(row, column).glyph);
    return text;
}

TEST(ScreenLayout, A25RowTerminalShowsEveryRowInPlace) {
    ScreenLayout layout;
    const TerminalFrame frame = layout.Compose(ListScreen(), 25, 80, ColourDepth::Sixteen);
    EXPECT_FALSE(frame.notice);
    EXPECT_EQ(FrameRow(frame, 0).substr(17, 5), "TITLE");
    EXPECT_EQ(FrameRow(frame, 7).substr(3, 16), " 0 'Insel'-51:00");
    EXPECT_EQ(frame.At(7, 5).look.foreground, 9);
    EXPECT_FALSE(frame.cursorVisible);
}

TEST(ScreenLayout, ALargerTerminalShowsTheScreenInTheMiddle) {
    ScreenLayout layout;
    const TerminalFrame frame = layout.Compose(ListScreen(), 30, 101, ColourDepth::Sixteen);
    EXPECT_FALSE(frame.notice);
    EXPECT_EQ(FrameRow(frame, 2).substr(10 + 17, 5), "TITLE");
    EXPECT_EQ(frame.At(2, 9).look, TerminalLook{}) << "left of the screen: the terminal's own blank";
    EXPECT_EQ(frame.At(2, 10).look.background, 4);
    EXPECT_EQ(frame.At(26, 89).look.background, 4);
    EXPECT_EQ(frame.At(26, 90).look, TerminalLook{});
    EXPECT_EQ(frame.At(27, 50).look, TerminalLook{});
    EXPECT_EQ(frame.cursorRow, 2);
    EXPECT_EQ(frame.cursorColumn, 10);
}

TEST(ScreenLayout, TwentyFourRowsLeaveOutTheTopMostBlankRowAndKeepThatChoice) {
    ScreenLayout layout;
    VideoMemory video = ListScreen();
    TerminalFrame frame = layout.Compose(video, 24, 80, ColourDepth::Sixteen);
    ASSERT_FALSE(frame.notice);
    EXPECT_EQ(layout.DroppedRow(), 1);
    EXPECT_EQ(FrameRow(frame, 0).substr(17, 5), "TITLE");
    EXPECT_EQ(FrameRow(frame, 6).substr(3, 16), " 0 'Insel'-51:00") << "rows below move up one";
    EXPECT_EQ(FrameRow(frame, 23).substr(3, 3), "ESC");

    // The title row goes blank (the screen is cleared at the end): the row
    // left out stays the same, so nothing jumps.
    Write(video, 18, 1, "     ", 0x1F);
    frame = layout.Compose(video, 24, 80, ColourDepth::Sixteen);
    EXPECT_EQ(layout.DroppedRow(), 1);
    EXPECT_EQ(FrameRow(frame, 6).substr(3, 16), " 0 'Insel'-51:00");

    // Only when the row left out shows something is another chosen.
    Write(video, 10, 2, "X", 0x1F);
    frame = layout.Compose(video, 24, 80, ColourDepth::Sixteen);
    EXPECT_EQ(layout.DroppedRow(), 0);
    EXPECT_EQ(FrameRow(frame, 0).substr(9, 1), "X");
}

TEST(ScreenLayout, ARowOfOneBackgroundIsBlankAndTwoBackgroundsAreNot) {
    ScreenLayout layout;
    VideoMemory video = ListScreen();
    Write(video, 1, 2, " ", 0x71);  // one grey cell in row 2
    layout.Compose(video, 24, 80, ColourDepth::Sixteen);
    EXPECT_EQ(layout.DroppedRow(), 2);
}

TEST(ScreenLayout, TooSmallTerminalsShowTheNotice) {
    struct SizeCase {
        const char* name;
        int rows, columns;
        bool blankRow;
        const char* needed;
    };
    for (const SizeCase& size : {SizeCase{"79x24", 24, 79, true, "80x24"}, SizeCase{"80x23", 23, 80, true, "80x24"},
                                 SizeCase{"80x24 without a blank row", 24, 80, false, "80x25"},
                                 SizeCase{"40x10", 10, 40, true, "80x24"}}) {
        SCOPED_TRACE(size.name);
        VideoMemory video = ListScreen();
        if (!size.blankRow)
            for (int row = 1; row <= 25; ++row) Write(video, 80, row, "|", 0x1F);
        ScreenLayout layout;
        const TerminalFrame frame = layout.Compose(video, size.rows, size.columns, ColourDepth::Sixteen);
        ASSERT_TRUE(frame.notice);
        std::string text;
        for (int row = 0; row < frame.rows; ++row) text += FrameRow(frame, row) + "\n";
        EXPECT_NE(text.find(size.needed), std::string::npos) << text;
        EXPECT_NE(text.find("vergr\u00F6\u00DFern"), std::string::npos) << text;
        EXPECT_NE(text.find("mit q beenden"), std::string::npos) << text;
        EXPECT_EQ(text.find("TITLE"), std::string::npos);
        EXPECT_FALSE(frame.cursorVisible);
    }
}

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
    EXPECT_EQ(Readable(out.substr(0, 10)), Readable("\x1b[m\x1b[H\x1b[2J"));
    EXPECT_NE(out.find("TITLE"), std::string::npos);
    EXPECT_EQ(Readable(out.substr(out.size() - 6)), Readable("\x1b[?25l"));
}

TEST(TerminalPainter, NothingChangedSendsNothing) {
    Painted terminal;
    terminal.Paint(ListScreen());
    EXPECT_EQ(terminal.Paint(ListScreen()), "");
}

TEST(TerminalPainter, ASelectionMoveSendsTheTwoRowsTextAndNoTrailer) {
    Painted terminal;
    VideoMemory video = ListScreen();
    terminal.Paint(video);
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
    Write(video, 4, 8, " 7 'Insel'-51:09", 0x1C);  // two digits far apart change
    Write(video, 14, 9, "X", 0x1F);                 // "00:00" to "X0:10"
    Write(video, 17, 9, "1", 0x1F);
    EXPECT_EQ(Readable(terminal.Paint(video)), Readable("\x1b[8;5H\x1b[91m7\x1b[13C9\x1b[9;14H\x1b[97mX0:1"));
}

TEST(TerminalPainter, ForegroundChangesOfBlanksAreNotSent) {
    Painted terminal;
    VideoMemory video = ListScreen();
    terminal.Paint(video);
    Write(video, 30, 5, std::string(20, ' '), 0x1C);
    EXPECT_EQ(terminal.Paint(video), "");
    Write(video, 30, 5, " ", 0x4C);  // a red background shows
    EXPECT_EQ(Readable(terminal.Paint(video)), Readable("\x1b[5;30H\x1b[41m "));
}

TEST(TerminalPainter, AttributesGoOffAllAtOnce) {
    TerminalPainter painter{Xterm(ColourDepth::None)};
    ScreenLayout layout;
    VideoMemory video = ListScreen();
    std::string out;
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::None), out);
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
    Write(video, 80, 25, "\xb1", 0x1F);
    std::string out;
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::Sixteen), out);
    EXPECT_EQ(out.find("\u2592"), std::string::npos);
    out.clear();
    painter.Paint(layout.Compose(video, 26, 80, ColourDepth::Sixteen), out);
    EXPECT_NE(out.find("\u2592"), std::string::npos) << "with a row to spare it is written";
}

TEST(TerminalPainter, AScreenClearedAllOverIsClearedInOneGo) {
    TerminalControls controls = Xterm();
    controls.clearsInBackgroundColour = true;
    TerminalPainter painter(controls);
    ScreenLayout layout;
    VideoMemory video = ListScreen();
    std::string out;
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::Sixteen), out);
    for (int row = 1; row <= 25; ++row) Write(video, 1, row, std::string(80, ' '), 0x07);
    out.clear();
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::Sixteen), out);
    EXPECT_EQ(Readable(out), Readable("\x1b[37m\x1b[40m\x1b[H\x1b[2J"));
    out.clear();
    painter.Paint(layout.Compose(video, 25, 80, ColourDepth::Sixteen), out);
    EXPECT_EQ(out, "");
}

TEST(TerminalPainter, AfterForgettingItPaintsEverythingAgain) {
    Painted terminal;
    terminal.Paint(ListScreen());
    terminal.painter.Forget();
    const std::string out = terminal.Paint(ListScreen());
    EXPECT_EQ(out.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u);
    EXPECT_NE(out.find("TITLE"), std::string::npos);
}

}  // namespace
}  // namespace s2
