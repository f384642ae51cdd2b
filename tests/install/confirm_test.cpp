// RETURN's question and the completeness check: the question frame, the keys
// that answer it, the declined and abandoned installations, and the report of
// missing component files in the left pane.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/install_screen.hpp"
#include "install/slot_transaction.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

// Scripts key presses into a simulated PC, lets the program react, and compares video memory, the
// save folder and the remaining program state with what RETURN's question and its answers should
// leave. Most tests call Prepare first, since it lays out the files before the program starts,
// then queue keys with Press. Keys then run either through RunLoop, which returns false once the
// script is used up, or straight through InstallSave, which throws ScriptEnded if it still waits
// at that point. A snapshot taken between these steps is the reference for what must not change.
const std::string Insel = "'Insel'-51:00";
const std::string Berge = "'Berge'-01:01";
const std::string Wald = "'Wald'-00:01";
// Six characters stand before the name here, as many as the spaces in front of "<Leerer Eintrag>",
// so filled and empty slots line up.
const std::string AlteWelt = "#7    Alte Welt";

// Three source savegames and a dir.dat whose slot 0 is filled, slot 1 empty and
// slot 2 carries a line of 41 characters, wider than the question frame.
void Prepare(TestProgram& p) {
    // The last argument is the playing time, 480 units to a minute: 1'468'800 / 480 = 3060
    // minutes, shown as 51:00; 29'280 gives 61 minutes, 01:01; 480 gives 00:01. The constants
    // above depend on these numbers.
    WriteSourceSet(p.dir.Path(), "001.das", "Insel", 1'468'800);
    WriteSourceSet(p.dir.Path(), "002.das", "Berge", 29'280);
    WriteSourceSet(p.dir.Path(), "003.das", "Wald", 480);
    // Slot 2's line is "#12345 ", seven characters, plus the 34 T's, which makes 41. The "cut off"
    // tail goes past that and must not turn up on the screen.
    WriteFile(p.dir / "dir.dat",
              DirDatBytes(41, {{7, "Alte Welt"}, {0, "ignored"}, {12345, std::string(34, 'T') + "cut off"}}));
    // Comes last because the files have to exist when the program starts. Tests that delete or
    // lock a component do so after this, so the source is still listed although a file of it is
    // gone.
    p.Start();
}

// Also cuts a text longer than width, so an expected line that is too long would lose its end here
// without notice.
std::string Padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// Takes a string, not a char, because the frame's line characters are several bytes long in UTF-8.
// A count of zero or less gives an empty text.
std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// The console keeps its window edges counted from 0 while ConsoleWindow counts from 1, hence the 1
// taken off each side.
bool WindowIs(const Console& console, const ConsoleWindow& window) {
    return console.windowLeft == window.x1 - 1 && console.windowTop == window.y1 - 1 &&
           console.windowRight == window.x2 - 1 && console.windowBottom == window.y2 - 1;
}

// The background is in bits 4 to 6 of the attribute; the mask drops bit 7, the blink bit. For
// example 0x1F gives 1, blue.
int BackgroundOf(const Console& console) { return (console.attribute >> 4) & 7; }

// True when no cell of the screen changed.
::testing::AssertionResult SameScreen(const VideoMemory& video, const ScreenImage& before) {
    // The rectangle's right and bottom edges lie before its left and top ones, so it holds no cell
    // and the whole screen is compared.
    return UnchangedOutside(video, before, 0, 0, -1, -1);
}

// ---------------------------------------------------------------- the question

TEST(InstallQuestion, FrameShowsSlotAndSourceInYellowOnLightGrey) {
    TestProgram p;
    Prepare(p);
    // Taken before RETURN, so that the frame's own cells are the only ones allowed to differ
    // later.
    const ScreenImage before = p.pc.video.bytes;
    p.Press(Key::Return);
    EXPECT_FALSE(p.RunLoop());  // the script ends while the question waits

    const VideoMemory& v = p.pc.video;
    // The frame covers columns 18 to 61, 44 cells: two borders and 42 cells between them, in rows
    // 9 to 14.
    EXPECT_EQ(ScreenText(v, 18, 9, 44), "╔" + Repeat("═", 42) + "╗");
    EXPECT_EQ(ScreenText(v, 18, 10, 44), "║" + Padded(" Soll   " + AlteWelt, 42) + "║");
    EXPECT_EQ(ScreenText(v, 18, 11, 44), "║" + Padded(" durch  " + Insel, 42) + "║");
    EXPECT_EQ(ScreenText(v, 18, 12, 44), "║" + std::string(42, ' ') + "║");
    EXPECT_EQ(ScreenText(v, 18, 13, 44), "║" + Padded(" ersetzt werden?  (j/n)", 42) + "║");
    EXPECT_EQ(ScreenText(v, 18, 14, 44), "╚" + Repeat("═", 42) + "╝");
    for (int row = 9; row <= 14; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Colour rows are strings with one hex digit for each cell, indexed from 0, so column 18
        // is index 17. '7' is light grey, 'F' white and 'E' yellow.
        EXPECT_EQ(BackgroundRow(v, row).substr(17, 44), std::string(44, '7'));
        std::string white(44, 'F');
        // The border and the eight characters of " Soll   " or " durch  " come first, so the
        // yellow text starts at offset 9 of the frame, which is screen column 27.
        if (row == 10) white.replace(9, AlteWelt.size(), AlteWelt.size(), 'E');
        if (row == 11) white.replace(9, Insel.size(), Insel.size(), 'E');
        EXPECT_EQ(ForegroundRow(v, row).substr(17, 44), white);
    }
    EXPECT_TRUE(UnchangedOutside(v, before, 18, 9, 61, 14));
    EXPECT_EQ(p.state->console.attribute & 0x0F, Colour::White);
}

TEST(InstallQuestion, SlotLinesAreShownWholeEvenPastTheFrame) {
    struct Case {
        const char* name;
        int downs;
        std::string line;
    };
    // Downs count from slot 0: one reaches the empty slot, two the long line. The long one starts
    // in column 27 and ends in column 67, six columns past the right border at 61.
    const std::vector<Case> cases = {
        {"empty slot keeps its leading spaces", 1, "      <Leerer Eintrag>"},
        {"41 characters run over the right border", 2, "#12345 " + std::string(34, 'T')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        Prepare(p);
        // Moves to the right pane first; otherwise the downs would pick another source and leave
        // slot 0 selected.
        p.Press(Key::Tab);
        for (int i = 0; i < c.downs; ++i) p.Press(Key::Down);
        p.Press(Key::Return);
        EXPECT_FALSE(p.RunLoop());
        const VideoMemory& v = p.pc.video;
        EXPECT_EQ(ScreenText(v, 27, 10, static_cast<int>(c.line.size())), c.line);
        EXPECT_EQ(ForegroundRow(v, 10).substr(26, c.line.size()), std::string(c.line.size(), 'E'));
        EXPECT_EQ(BackgroundRow(v, 10).substr(26, c.line.size()), std::string(c.line.size(), '7'));
    }
}

TEST(InstallQuestion, OnlyJAndNAnswer) {
    struct Case {
        const char* name;
        KeyboardBuffer::Key key;
    };
    // The list holds the main loop's own command keys, neighbours of the valid letters, and 'y',
    // which answers only when the texts are English.
    const std::vector<Case> dropped = {
        {"ESC", Key::Escape},  {"RETURN", Key::Return},   {"up", Key::Up},
        {"down", Key::Down},   {"left", Key::Left},       {"right", Key::Right},
        {"TAB", Key::Tab},     {"F1", Key::F1},           {"a", Key::Char('a')},
        {"y", Key::Char('y')}, {"q", Key::Char('q')},     {"r", Key::Char('r')},
        {"2", Key::Char('2')}, {"space", Key::Char(' ')}, {"keypad 2", Key::Keypad2},
        {"k", Key::Char('k')},
    };
    for (const Case& c : dropped) {
        SCOPED_TRACE(c.name);
        {
            TestProgram p;
            Prepare(p);
            p.Press(c.key);
            // Running out of keys inside InstallSave shows that the question is still waiting. Had
            // the key been taken as an answer, the call would have returned.
            EXPECT_THROW(InstallSave(*p.state), ScriptEnded) << "the key did not answer";
            EXPECT_EQ(ScreenText(p.pc.video, 20, 13, 22), "ersetzt werden?  (j/n)");
        }
        // A second program with the same key followed by n shows that the dropped key leaves no
        // trace: n is the key that is kept, the screen comes back and no file operation is
        // counted.
        TestProgram p;
        Prepare(p);
        const ScreenImage before = p.pc.video.bytes;
        const std::uint64_t operations = p.files.Seams().operationCount;
        p.Press(c.key);
        p.Press(Key::Char('n'));
        InstallSave(*p.state);
        EXPECT_EQ(p.state->keys.KeyChar, 'n') << "the n answered";
        EXPECT_TRUE(SameScreen(p.pc.video, before));
        EXPECT_EQ(p.files.Seams().operationCount, operations);
    }
}

// What InstallSave leaves for the rest of the main loop's pass.
TEST(InstallQuestion, OutcomeOfEachAnswerInEitherPane) {
    struct Case {
        const char* name;
        char answer;
        bool rightPane;
        bool installs;
    };
    const std::vector<Case> cases = {
        {"n, left pane", 'n', false, false}, {"N, left pane", 'N', false, false}, {"N, right pane", 'N', true, false},
        {"j, left pane", 'j', false, true},  {"J, left pane", 'J', false, true},  {"j, right pane", 'j', true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        Prepare(p);
        if (c.rightPane) p.Press(Key::Tab);
        // Lets the main loop use up the TAB, if there is one, so that the snapshots below already
        // show the pane that is active when the question is asked.
        EXPECT_FALSE(p.RunLoop());
        const ScreenImage before = p.pc.video.bytes;
        const auto filesBefore = FolderContents(p.dir.Path());
        const std::uint64_t operations = p.files.Seams().operationCount;

        p.Press(Key::Char(c.answer));
        InstallSave(*p.state);

        // The answer stays in the key state after the call, unlike the key that ends the abandon
        // message, whose character is cleared.
        EXPECT_EQ(p.state->keys.KeyChar, static_cast<std::uint8_t>(c.answer));
        EXPECT_EQ(p.state->keys.KeyScan, Key::Char(c.answer).scan);
        // The question and the installation work in windows of their own; the active pane's window
        // and blue background must be back for what the main loop prints next.
        EXPECT_TRUE(WindowIs(p.state->console, c.rightPane ? SlotPaneWindow : SourcePaneWindow));
        EXPECT_EQ(BackgroundOf(p.state->console), Colour::Blue);
        if (c.installs) {
            // Slot 0 has the file number 900. It is the target from either pane, since the slot
            // selection was never moved.
            EXPECT_TRUE(FolderContents(p.dir.Path()).contains("cntrl900.dat"));
        } else {
            EXPECT_TRUE(SameScreen(p.pc.video, before)) << "the screen is exactly as before RETURN";
            EXPECT_EQ(p.files.Seams().operationCount, operations) << "no file is opened";
            EXPECT_EQ(FolderContents(p.dir.Path()), filesBefore);
            EXPECT_EQ(p.state->slots.SlotLines[0], AlteWelt);
        }
    }
}

// The answering key triggers nothing else in its pass: neither the q-like
// letters nor the arrows' scan codes, and the program goes on.
TEST(InstallQuestion, AnswerKeyActsOnlyAsTheAnswer) {
    for (char answer : {'n', 'j'}) {
        SCOPED_TRACE(std::string("answer ") + answer);
        TestProgram p;
        Prepare(p);
        p.Press(Key::Return);
        p.Press(Key::Char(answer));
        EXPECT_FALSE(p.RunLoop());
        EXPECT_EQ(p.state->selection.SourceCursorRow, 0);
        EXPECT_EQ(p.state->selection.ActivePane, Pane::Source);
        EXPECT_EQ(p.state->PlayerMode, Players::One);
    }
}

// ----------------------------------------------------- the abandoned installation

// The left pane's list area, columns 3 to 37, rows 8 to 18, as text.
std::vector<std::string> LeftListArea(const VideoMemory& video) {
    std::vector<std::string> rows;
    // Columns 3 to 37 make 35 cells, and rows 8 to 18 make 11 lines, the sizes that ListArea fills
    // up to.
    for (int row = 8; row <= 18; ++row) rows.push_back(ScreenText(video, 3, row, 35));
    return rows;
}

// Builds the expected list area from its leading lines: each is padded to 35 cells and blank rows
// follow up to 11, so leftovers of an earlier list below the text make the comparison fail.
std::vector<std::string> ListArea(std::vector<std::string> lines) {
    for (std::string& line : lines) line = Padded(line, 35);
    lines.resize(11, std::string(35, ' '));
    return lines;
}

// Answers j and lets the script end in the wait after "Weiter mit ESC".
void AnswerYesAndStopInTheWait(TestProgram& p) {
    // Needs a component file to be missing. With all seven present the installation would go
    // through, and RunLoop would return false just the same, so callers have to check the message
    // on the screen.
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    EXPECT_FALSE(p.RunLoop());
}

TEST(AbandonedInstall, ReportsTheMissingFilesInOrderAndChangesNothing) {
    TestProgram p;
    Prepare(p);
    // Deleted in the opposite order to the one expected, which shows that the report follows the
    // fixed component order, conti before world.
    std::filesystem::remove(p.dir / "world001.das");
    std::filesystem::remove(p.dir / "conti001.das");
    const ScreenImage before = p.pc.video.bytes;
    const auto filesBefore = FolderContents(p.dir.Path());
    std::vector<DosOperation> operations;
    // Serves only as a recorder: returning 0 injects no error, so the operations run as usual.
    p.files.Seams().faultHook = [&operations](DosOperation operation, std::uint64_t) -> std::uint16_t {
        operations.push_back(operation);
        return 0;
    };
    AnswerYesAndStopInTheWait(p);

    EXPECT_EQ(LeftListArea(p.pc.video), ListArea({"conti001.das nicht gefunden", "world001.das nicht gefunden",
                                                  "Operation abgebrochen!", "Weiter mit ESC"}));
    for (int row = 8; row <= 18; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        EXPECT_EQ(ForegroundRow(p.pc.video, row).substr(2, 35), std::string(35, 'F'));
        EXPECT_EQ(BackgroundRow(p.pc.video, row).substr(2, 35), std::string(35, '7'));
    }
    // The question frame reached to column 61, so this also proves that the cells it covered
    // outside the list area were restored.
    EXPECT_TRUE(UnchangedOutside(p.pc.video, before, 3, 8, 37, 18));
    EXPECT_EQ(FolderContents(p.dir.Path()), filesBefore);
    // A missing file has no handle to close: seven opens and five closes make twelve operations.
    EXPECT_EQ(operations.size(), 7u + 5u) << "seven probes, five of them found and closed";
    for (DosOperation operation : operations)
        EXPECT_TRUE(operation == DosOperation::Open || operation == DosOperation::Close);
}

TEST(AbandonedInstall, NamesFoundAsUpperCaseKeepTheSuffixAsTheSearchReturnedIt) {
    TestProgram p;
    // Written by hand instead of through Prepare, because the letter case matters here. The report
    // joins the fixed lower-case "conti" to the suffix of the listed file, ".DAS", while the other
    // five are found whatever case their names have.
    WriteFile(p.dir / "CNTRL.DAS", CntrlBytes("Gross", 0));
    for (const char* name : {"COMPY.DAS", "deskt.das", "Trans.Das", "world.DAS", "MAILS.das"})
        WriteFile(p.dir / name, FillerBytes(100, 3));
    WriteFile(p.dir / "dir.dat", DirDatBytes(0, {}));
    p.Start();
    AnswerYesAndStopInTheWait(p);
    EXPECT_EQ(LeftListArea(p.pc.video),
              ListArea({"conti.DAS nicht gefunden", "Operation abgebrochen!", "Weiter mit ESC"}));
}

TEST(AbandonedInstall, AllSevenMissingFillNineRows) {
    TestProgram p;
    Prepare(p);
    // Even the cntrl file goes, though the list was built from it; the source stays selectable
    // because it was listed at the start. Seven names and two closing lines fill nine of the
    // eleven rows.
    for (int k = 1; k <= 7; ++k) std::filesystem::remove(p.dir / SourceFileName(k));
    AnswerYesAndStopInTheWait(p);
    EXPECT_EQ(LeftListArea(p.pc.video),
              ListArea({"cntrl001.das nicht gefunden", "conti001.das nicht gefunden", "compy001.das nicht gefunden",
                        "deskt001.das nicht gefunden", "trans001.das nicht gefunden", "world001.das nicht gefunden",
                        "mails001.das nicht gefunden", "Operation abgebrochen!", "Weiter mit ESC"}));
}

TEST(AbandonedInstall, ReadOnlyComponentCountsAsMissingAndStaysAsItWas) {
    TestProgram p;
    Prepare(p);
    MakeReadOnly(p.dir / "deskt001.das");
    // Taken after the file was made read-only, so the comparison covers what the installation
    // attempt does and not the test's own change.
    const auto filesBefore = FolderContents(p.dir.Path());
    AnswerYesAndStopInTheWait(p);
    EXPECT_EQ(LeftListArea(p.pc.video),
              ListArea({"deskt001.das nicht gefunden", "Operation abgebrochen!", "Weiter mit ESC"}));
    EXPECT_EQ(FolderContents(p.dir.Path()), filesBefore);
}

TEST(AbandonedInstall, ReportNamesCarryNoSaveDirectoryPrefix) {
    TestProgram p;
    std::filesystem::create_directories(p.dir / "BP" / "SIEDLER2");
    std::filesystem::create_directories(p.dir / "SIEDLER2" / "SAVE");
    const auto save = p.dir / "SIEDLER2" / "SAVE";
    WriteSourceSet(save, "001.das", "Insel", 1'468'800);
    std::filesystem::remove(save / "trans001.das");
    WriteFile(save / "dir.dat", DirDatBytes(0, {}));
    // The first path stands for drive C and the second is the current directory. The savegames lie
    // in neither but in SIEDLER2\SAVE, so the program has to reach them through a prefix.
    DosFiles development(p.dir.Path().generic_string(), (p.dir / "BP" / "SIEDLER2").generic_string());
    // Replaces the state before Start, so that the start already works with these file services
    // and finds the prefix.
    p.state = std::make_unique<ProgramState>(p.pc, development);
    p.Start();
    // Without a prefix in use the report could not show one, and the test would prove nothing;
    // hence it stops here.
    ASSERT_EQ(p.state->SaveDirPrefix, "C:\\SIEDLER2\\SAVE\\");
    AnswerYesAndStopInTheWait(p);
    EXPECT_EQ(LeftListArea(p.pc.video),
              ListArea({"trans001.das nicht gefunden", "Operation abgebrochen!", "Weiter mit ESC"}));
}

// With the right pane active the report still goes to the left pane, and the
// repainted source list marks its selected row in the colour of an inactive pane.
TEST(AbandonedInstall, ReportAndRepaintUseTheLeftPaneWhicheverPaneIsActive) {
    struct Case {
        const char* name;
        bool rightPane;
        char selected;  // colour of the selected source row, as a hex digit
    };
    for (const Case& c : {Case{"left pane active", false, 'C'}, Case{"right pane active", true, '4'}}) {
        SCOPED_TRACE(c.name);
        // Takes the snapshot with the chosen pane already active. Otherwise the colours that TAB
        // changes would count as damage done by the report.
        auto prepare = [&c](TestProgram& p, ScreenImage& before) {
            Prepare(p);
            std::filesystem::remove(p.dir / "mails001.das");
            if (c.rightPane) p.Press(Key::Tab);
            EXPECT_FALSE(p.RunLoop());
            before = p.pc.video.bytes;
        };
        {
            // This first program stops with the report on the screen; the second one, below, ends
            // the wait with ESC to see the list repainted.
            TestProgram p;
            ScreenImage before;
            prepare(p, before);
            AnswerYesAndStopInTheWait(p);
            EXPECT_EQ(ScreenText(p.pc.video, 3, 8, 27), "mails001.das nicht gefunden");
            EXPECT_TRUE(UnchangedOutside(p.pc.video, before, 3, 8, 37, 18));
        }
        TestProgram p;
        ScreenImage before;
        prepare(p, before);
        p.Press(Key::Char('j'));
        p.Press(Key::Escape);
        InstallSave(*p.state);

        EXPECT_EQ(LeftListArea(p.pc.video), ListArea({"  0 " + Insel, "  1 " + Berge, "  2 " + Wald}));
        for (int row = 8; row <= 18; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            EXPECT_EQ(BackgroundRow(p.pc.video, row).substr(2, 35), std::string(35, '7'));
            // The row's first cell stays white. The colour covers the other three cells of "  0 "
            // and the 13 of the source text, 16 in all, and 18 white cells complete the 35.
            const std::string selectedRow = "F" + std::string(3 + Insel.size(), c.selected) + std::string(18, 'F');
            EXPECT_EQ(ForegroundRow(p.pc.video, row).substr(2, 35), row == 8 ? selectedRow : std::string(35, 'F'));
        }
        EXPECT_TRUE(UnchangedOutside(p.pc.video, before, 3, 8, 37, 18));
        EXPECT_TRUE(WindowIs(p.state->console, c.rightPane ? SlotPaneWindow : SourcePaneWindow));
        EXPECT_EQ(BackgroundOf(p.state->console), Colour::Blue);
        // The character is cleared but the scan code is kept, which is what the arrow handling
        // later in the pass looks at.
        EXPECT_EQ(p.state->keys.KeyChar, 0);
        EXPECT_EQ(p.state->keys.KeyScan, Key::Escape.scan);
    }
}

// Any key with a character code ends the wait, and its character is cleared so
// that the rest of the pass sees no command: ESC and q do not end the program,
// RETURN asks no new question. The scan code stays for the arrow tests.
TEST(AbandonedInstall, AnyCharacterKeyEndsTheWaitWithoutActingAsACommand) {
    struct Case {
        const char* name;
        KeyboardBuffer::Key key;
        // Row expected after the whole pass. It is 1 only for keypad 2, which has the character
        // '2' to end the wait and the scan code of the down arrow to move the selection.
        int sourceRow;
    };
    const std::vector<Case> cases = {
        {"ESC", Key::Escape, 0},
        {"q", Key::Char('q'), 0},
        {"RETURN", Key::Return, 0},
        {"TAB", Key::Tab, 0},
        {"1", Key::Char('1'), 0},
        {"a", Key::Char('a'), 0},
        {"keypad 2 moves down", Key::Keypad2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        Prepare(p);
        std::filesystem::remove(p.dir / "compy001.das");
        p.Press(Key::Return);
        p.Press(Key::Char('j'));
        p.Press(c.key);
        // A true result would mean that ESC or q had reached the main loop as a command and ended
        // the program.
        EXPECT_FALSE(p.RunLoop()) << "the program must go on";
        EXPECT_EQ(p.state->selection.SourceCursorRow, c.sourceRow);
        EXPECT_EQ(p.state->selection.ActivePane, Pane::Source);
        // Keypad 2 is the case that matters here: its '2' would switch to two players if the
        // character were still set.
        EXPECT_EQ(p.state->PlayerMode, Players::One);
        // A RETURN that got through would have put the question back on the screen.
        EXPECT_NE(ScreenText(p.pc.video, 20, 13, 22), "ersetzt werden?  (j/n)");
        EXPECT_EQ(ScreenText(p.pc.video, 3, 8, 17), "  0 " + Insel);
    }
}

TEST(AbandonedInstall, KeysWithoutACharacterDoNotEndTheWait) {
    struct Case {
        const char* name;
        KeyboardBuffer::Key key;
    };
    // The arrows and F1 send a scan code with the character 0, so the wait passes over them.
    for (const Case& c : {Case{"up", Key::Up}, Case{"down", Key::Down}, Case{"left", Key::Left},
                          Case{"right", Key::Right}, Case{"F1", Key::F1}}) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        Prepare(p);
        std::filesystem::remove(p.dir / "compy001.das");
        p.Press(Key::Char('j'));
        p.Press(c.key);
        EXPECT_THROW(InstallSave(*p.state), ScriptEnded) << "still waiting";
        // One missing file takes row 8 and the abort line row 9, which leaves row 10 for this
        // prompt.
        EXPECT_EQ(ScreenText(p.pc.video, 3, 10, 14), "Weiter mit ESC");

        TestProgram q;
        Prepare(q);
        std::filesystem::remove(q.dir / "compy001.das");
        q.Press(Key::Char('j'));
        // The dropped key comes before the x, so an early end of the wait would leave its scan
        // code in the key state instead of the x's.
        q.Press(c.key);
        q.Press(Key::Char('x'));
        InstallSave(*q.state);
        EXPECT_EQ(q.state->keys.KeyChar, 0);
        EXPECT_EQ(q.state->keys.KeyScan, Key::Char('x').scan) << "the x ended the wait, not the dropped key";
        EXPECT_EQ(q.state->selection.SourceCursorRow, 0);
        EXPECT_EQ(q.state->selection.ActivePane, Pane::Source);
    }
}

// The keypad digit moves the selection in the same pass; the two rows it
// repaints come back on blue, the untouched third row stays on light grey.
TEST(AbandonedInstall, KeypadDigitMovesTheSelectionAndRepaintsOnBlue) {
    TestProgram p;
    Prepare(p);
    std::filesystem::remove(p.dir / "compy001.das");
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    p.Press(Key::Keypad2);
    EXPECT_FALSE(p.RunLoop());
    EXPECT_EQ(p.state->selection.SourceCursorRow, 1);
    EXPECT_EQ(ScreenText(p.pc.video, 3, 9, 17), "  1 " + Berge);
    // Index 3 is column 4, past the white first cell. Rows 8 and 9 have 16 coloured cells each;
    // the third source's text is one character shorter, so its row is checked over 15.
    EXPECT_EQ(BackgroundRow(p.pc.video, 8).substr(3, 16), std::string(16, '1'));
    EXPECT_EQ(ForegroundRow(p.pc.video, 8).substr(3, 16), std::string(16, 'F'));
    EXPECT_EQ(BackgroundRow(p.pc.video, 9).substr(3, 16), std::string(16, '1'));
    // Light red marks the new selection in the active pane, while the row it left has gone back to
    // white.
    EXPECT_EQ(ForegroundRow(p.pc.video, 9).substr(3, 16), std::string(16, 'C'));
    EXPECT_EQ(BackgroundRow(p.pc.video, 10).substr(3, 15), std::string(15, '7'));
    EXPECT_EQ(p.state->PlayerMode, Players::One) << "the digit was consumed before the mode test";
}

}  // namespace
}  // namespace s2::test

namespace s2::test {
namespace {

// -------------------------------------------------------------- in English

// The question, the progress frame and the abandon message in English, each
// on the German one's place, and the answer keys that English names.
TEST(InstallInEnglish, QuestionProgressAndAbandonMatchTheirGoldenScreens) {
    // Found from this source file's own path, so the tests do not depend on the folder they are
    // started from.
    const std::filesystem::path fixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";
    const std::vector<std::string> english = {"en"};
    {
        TestProgram p;
        // Set before Prepare starts the program, so that whatever the start puts on the screen is
        // already in English.
        p.state->texts = Texts::ForLanguages(english);
        Prepare(p);
        // The j is dropped and the script ends, which leaves the question standing for the
        // comparison.
        p.Press(Key::Char('j'));  // no answer in English
        EXPECT_THROW(InstallSave(*p.state), ScriptEnded);
        EXPECT_TRUE(MatchesGoldenScreen(p.pc.video, fixtures / "install_question_en.txt"));
    }
    {
        TestProgram p;
        p.state->texts = Texts::ForLanguages(english);
        Prepare(p);
        std::vector<std::string> progress;
        ScreenImage lastFrame{};
        // Runs at each refresh of the screen while InstallSave works. Repeats of the same two
        // lines are skipped, so progress lists the distinct steps: a backup line and a slot file
        // line for each of the seven files, then the one for dir.dat.
        p.host.onRefresh = [&](const Pc& pc) {
            const std::string lines = ScreenText(pc.video, 20, 10, 40) + "|" + ScreenText(pc.video, 20, 11, 40);
            if (progress.empty() || progress.back() != lines) progress.push_back(lines);
            // Kept because the progress frame is no longer on the screen once InstallSave returns;
            // the last refresh is the dir.dat step.
            lastFrame = pc.video.bytes;
        };
        p.Press(Key::Char('y'));
        InstallSave(*p.state);
        // Stops the test before front() and back(), which must not be called on an empty vector.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), Padded("Making the backup", 40) + "|" + Padded("cntrl900.bak", 40));
        EXPECT_EQ(progress[1], Padded("Writing the slot file", 40) + "|" + Padded("cntrl900.dat", 40));
        EXPECT_EQ(progress.back(), Padded("Updating Dir.dat", 40) + "|" + Padded("", 40));
        // The golden comparison takes a VideoMemory, so the saved bytes are wrapped in one.
        VideoMemory shown;
        shown.bytes = lastFrame;
        EXPECT_TRUE(MatchesGoldenScreen(shown, fixtures / "install_progress_en.txt"));
    }
    {
        TestProgram p;
        p.state->texts = Texts::ForLanguages(english);
        Prepare(p);
        // One missing component is enough to abandon the installation after the y, before the
        // progress frame has anything to show.
        std::filesystem::remove(p.dir / "conti001.das");
        p.Press(Key::Char('y'));
        // The message waits for a key; the script ends with it on the screen.
        EXPECT_THROW(InstallSave(*p.state), ScriptEnded);
        EXPECT_TRUE(MatchesGoldenScreen(p.pc.video, fixtures / "install_abandoned_en.txt"));
    }
}

}  // namespace
}  // namespace s2::test
