// s2slot as a person meets it: the built program in a pseudo-terminal on a
// scratch copy of the bundled sample save directory, keys typed as the
// terminal sends them, and the screen read back from libvterm.
//
// Nothing here measures speed: every wait runs until its condition holds, with
// a deadline far beyond any normal delay, and fails with the screen it saw.

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pty_terminal.hpp"
#include "sample_screen.hpp"
#include "scratch_folder.hpp"
#include "support/save_files.hpp"

namespace s2::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto Patience = 15s;

// The foreground as a letter, as in SampleStartColours; B blue, k black, w light grey.
char ColourLetter(const TerminalColour& colour) {
    if (colour.kind != TerminalColour::Kind::Indexed) return '?';
    switch (colour.index) {
        case Palette::BrightWhite: return 'W';
        case Palette::BrightYellow: return 'Y';
        case Palette::BrightRed: return 'R';
        case Palette::Red: return 'r';
        case Palette::White: return 'w';
        case Palette::Blue: return 'B';
        case Palette::Black: return 'k';
        default: return '?';
    }
}

// The rows of the terminal from (top, left) on.
std::vector<std::string> ScreenText(const PtyTerminal& terminal, int rows = 25, int columns = 80, int top = 0,
                                    int left = 0) {
    std::vector<std::string> text;
    for (int row = top; row < top + rows; ++row) text.push_back(terminal.Text(row, left, columns));
    return text;
}

// Foreground letters of the non-blank cells, as in SampleStartColours.
std::vector<std::string> ScreenColours(const PtyTerminal& terminal, int rows = 25, int columns = 80, int top = 0,
                                       int left = 0) {
    std::vector<std::string> letters;
    for (int row = top; row < top + rows; ++row) {
        std::string line;
        for (int column = left; column < left + columns; ++column) {
            const TerminalCell cell = terminal.Cell(row, column);
            line += cell.text == " " ? ' ' : ColourLetter(cell.foreground);
        }
        letters.push_back(line);
    }
    return letters;
}

::testing::AssertionResult RowsEqual(const char* what, const std::vector<std::string>& expected,
                                     const std::vector<std::string>& actual) {
    std::string differences;
    for (std::size_t row = 0; row < expected.size(); ++row) {
        if (row >= actual.size() || actual[row] != expected[row])
            differences += "row " + std::to_string(row) + "\n  expected |" + expected[row] + "|\n  actual   |" +
                           (row < actual.size() ? actual[row] : std::string("(none)")) + "|\n";
    }
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " differ:\n" << differences;
}

// Every cell of the 80x25 area has the given background; else the first that has not.
::testing::AssertionResult BackgroundIs(const PtyTerminal& terminal, int paletteIndex) {
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            const TerminalCell cell = terminal.Cell(row, column);
            if (!cell.background.IsIndex(paletteIndex))
                return ::testing::AssertionFailure() << "cell (row " << row << ", column " << column << ") '"
                                                     << cell.text << "' has background " << cell.background.Describe();
        }
    return ::testing::AssertionSuccess();
}

// The foreground of a list row's text, which starts at the given column:
// the colour letter when all its non-blank cells share it, else '*'.
char RowColour(const PtyTerminal& terminal, int listRow, int textColumn) {
    char letter = 0;
    for (int column = textColumn; column < textColumn + 34; ++column) {
        const TerminalCell cell = terminal.Cell(FirstListRow + listRow, column);
        if (cell.text == " ") continue;
        const char here = ColourLetter(cell.foreground);
        if (letter == 0) letter = here;
        if (here != letter) return '*';
    }
    return letter == 0 ? ' ' : letter;
}
char SourceRowColour(const PtyTerminal& terminal, int listRow) {
    return RowColour(terminal, listRow, SourceTextColumn);
}
char SlotRowColour(const PtyTerminal& terminal, int listRow) { return RowColour(terminal, listRow, SlotTextColumn); }
// The text followed by blanks up to the given number of cells (UTF-8, one character a cell).
std::string Padded(std::string text, std::size_t cells) {
    const auto used = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    if (used < cells) text.append(cells - used, ' ');
    return text;
}

// The sample's source lines in the order the program lists them.
const std::vector<std::string> SampleSourceLines = {
    "'Insel'-51:00",
    "'Römerland'-00:00",
    "'Zwanzig Zeichen Lang'-09:59",
    "''-01:01",
    "'Mühle am Fluß'-03:25",
    "'Wiking's \"Hafen\"'-123:45",
    "'Großes Reich'-12:30",
    "'Zeitreise'--01:30",
    "'Ödland'-00:00",
    "'Äpfelhain'-00:01",
    "'Straße nach Süden'-02:00",
    "'Winterfestung'-1000:00",
    "'Kampagne 3'-00:45",
    "'Zu zweit'-07:07",
    "'  Sumpf  '-22:22",
    "'Letzte Karte'-99:59",
};

// A row's cells, one UTF-8 character each.
std::vector<std::string> CellsOf(const std::string& row) {
    std::vector<std::string> cells;
    for (char c : row) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 || cells.empty()) cells.emplace_back();
        cells.back() += c;
    }
    return cells;
}

// The row with the text written over it from the given column (from 0).
std::string Overwritten(const std::string& row, int column, const std::string& text) {
    std::vector<std::string> cells = CellsOf(row);
    const std::vector<std::string> replacement = CellsOf(text);
    for (std::size_t i = 0; i < replacement.size(); ++i)
        cells.at(static_cast<std::size_t>(column) + i) = replacement[i];
    std::string joined;
    for (const auto& cell : cells) joined += cell;
    return joined;
}

// The start screen with the source list scrolled so that row 0 shows savegame top.
std::vector<std::string> ScreenWithSourcesFrom(int top) {
    std::vector<std::string> screen = SampleStartScreen;
    for (int row = 0; row <= 10; ++row) {
        char number[8];
        std::snprintf(number, sizeof number, "%2d ", top + row);
        screen[FirstListRow + row] =
            Overwritten(screen[FirstListRow + row], SourceTextColumn,
                        Padded(number + SampleSourceLines.at(static_cast<std::size_t>(top + row)), 34));
    }
    return screen;
}

std::vector<std::string> ScreenWithSlotLine(int slot, const std::string& line) {
    std::vector<std::string> screen = SampleStartScreen;
    screen[FirstListRow + slot] = Overwritten(screen[FirstListRow + slot], SlotTextColumn, Padded(line, 34));
    return screen;
}

using drive::ReadBytes;

// A folder's files and their bytes.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const fs::path& folder) { return drive::FolderBytes(folder); }

// A scratch copy of sample/save, removed afterwards.
class SampleCopy : public drive::ScratchFolder {
public:
    SampleCopy() : ScratchFolder("s2slot-e2e", S2SLOT_SAMPLE_DIR) {}
};

// Makes the seven components of the sample's source 001 size bytes long, so
// that copying them takes long enough to watch or to interrupt.
void GrowSource001(const SampleCopy& sample, std::size_t size) {
    for (const std::string_view prefix : test::ComponentPrefixes)
        drive::GrowFile(sample / (std::string(prefix) + "001.das"), size, '\x5A');
}

Launch ProgramIn(const fs::path& folder, int rows = 25, int columns = 80) {
    Launch launch;
    launch.program = S2SLOT_PROGRAM;
    launch.workingDirectory = folder;
    launch.rows = rows;
    launch.columns = columns;
    return launch;
}

std::unique_ptr<PtyTerminal> StartProgram(const fs::path& folder, int rows = 25, int columns = 80) {
    return std::make_unique<PtyTerminal>(ProgramIn(folder, rows, columns));
}

std::unique_ptr<PtyTerminal> StartProgram(const Launch& launch) { return std::make_unique<PtyTerminal>(launch); }

#define WAIT_FOR(terminal, condition, what)                                                   \
    ASSERT_TRUE((terminal).WaitUntil([&] { return static_cast<bool>(condition); }, Patience)) \
        << "gave up waiting for " << (what) << "\n"                                           \
        << (terminal).Dump()

// Waits until the 80x25 area shows exactly these rows (and, when given, the
// foreground condition holds too), so that no check looks at a half-sent frame.
#define WAIT_FOR_SCREEN(terminal, rows, also, what)                                                       \
    ASSERT_TRUE((terminal).WaitUntil([&] { return ScreenText(terminal) == (rows) && (also); }, Patience)) \
        << "gave up waiting for " << (what) << "\n"                                                       \
        << RowsEqual("rows", (rows), ScreenText(terminal)).message() << "\n"                              \
        << (terminal).Dump()

#define WAIT_FOR_START_SCREEN(terminal) WAIT_FOR_SCREEN(terminal, SampleStartScreen, true, "the start screen")

#define EXPECT_EXIT_STATUS(terminal, expected)                                                \
    do {                                                                                      \
        const auto status_ = (terminal).WaitForExit(Patience);                                \
        ASSERT_TRUE(status_.has_value()) << "the program did not end\n" << (terminal).Dump(); \
        EXPECT_EQ(status_->ShellStatus(), (expected)) << status_->Describe();                 \
    } while (0)

// "Runtime error CCC at SSSS:OOOO." with hexadecimal segment and offset, then blanks.
bool IsErrorReport(const std::string& row, const std::string& code) {
    const std::string head = "Runtime error " + code + " at ";
    if (row.rfind(head, 0) != 0) return false;
    const std::string rest = row.substr(head.size());
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    if (rest.size() < 10 || rest[4] != ':' || rest[9] != '.') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
        if (!hex(rest[static_cast<std::size_t>(i)])) return false;
    return rest.find_first_not_of(' ', 10) == std::string::npos;
}

// The terminal is as a shell needs it: normal screen, cursor shown, cooked input with echo.
void ExpectTerminalGivenBack(const PtyTerminal& terminal) {
    EXPECT_FALSE(terminal.AlternateScreen()) << "the alternate screen was not left\n" << terminal.Dump();
    EXPECT_TRUE(terminal.CursorVisible()) << "the cursor was left hidden";
    EXPECT_TRUE(terminal.LineModeRestored()) << "the terminal was left in raw mode or without echo";
}

TEST(Terminal, StartScreenShowsTheSampleInItsColours) {
    SampleCopy sample;
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR_START_SCREEN(*terminal);
    terminal->WaitForQuiet(200ms, Patience);

    EXPECT_TRUE(RowsEqual("start screen rows", SampleStartScreen, ScreenText(*terminal)));
    EXPECT_TRUE(RowsEqual("start screen foregrounds", SampleStartColours, ScreenColours(*terminal)));
    EXPECT_TRUE(BackgroundIs(*terminal, Palette::Blue));
    EXPECT_TRUE(terminal->AlternateScreen());
    EXPECT_FALSE(terminal->CursorVisible());
    EXPECT_EQ(terminal->Bells(), 0);
}

// Only the highlighted row of the source pane is light red; the others are white.
bool SourceHighlightOn(const PtyTerminal& terminal, int highlighted) {
    for (int row = 0; row <= 10; ++row)
        if (SourceRowColour(terminal, row) != (row == highlighted ? 'R' : 'W')) return false;
    return true;
}
bool SlotHighlightOn(const PtyTerminal& terminal, int highlighted, char colour) {
    for (int row = 0; row <= 10; ++row)
        if (SlotRowColour(terminal, row) != (row == highlighted ? colour : 'W')) return false;
    return true;
}

TEST(Terminal, ArrowsMoveTheHighlightAndScrollTheList) {
    SampleCopy sample;
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR_START_SCREEN(*terminal);

    terminal->Press(Key::Down);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 1), "the highlight on source row 1");
    EXPECT_TRUE(SlotHighlightOn(*terminal, 0, 'r')) << "the slot selection stays red";

    // Down to the last visible row, then once more: the list scrolls by one.
    // Every other key comes as a terminal in application cursor mode sends it.
    for (int row = 2; row <= 10; ++row) {
        if (row % 2 == 0)
            terminal->Write("\x1bOB");
        else
            terminal->Press(Key::Down);
        WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, row),
                        "the highlight on source row " + std::to_string(row));
    }
    terminal->Press(Key::Down);
    WAIT_FOR_SCREEN(*terminal, ScreenWithSourcesFrom(1), SourceHighlightOn(*terminal, 10),
                    "the list scrolled to show savegames 1 to 11");
    EXPECT_TRUE(BackgroundIs(*terminal, Palette::Blue));

    terminal->Press(Key::Up);
    WAIT_FOR_SCREEN(*terminal, ScreenWithSourcesFrom(1), SourceHighlightOn(*terminal, 9),
                    "the highlight one row up, without scrolling back");

    // Ctrl-C is an ordinary key without a command: after a pause for the
    // program to take it, the program is still there and keys still work.
    terminal->Type("\x03");
    terminal->WaitForQuiet(500ms, Patience);
    EXPECT_FALSE(terminal->Status().has_value()) << "Ctrl-C ended the program";
    terminal->Press(Key::Up);
    WAIT_FOR_SCREEN(*terminal, ScreenWithSourcesFrom(1), SourceHighlightOn(*terminal, 8),
                    "the highlight moving after Ctrl-C");
}

TEST(Terminal, TabAndArrowsHandTheKeyboardBetweenThePanes) {
    SampleCopy sample;
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR_START_SCREEN(*terminal);

    terminal->Press(Key::Tab);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen,
                    SlotHighlightOn(*terminal, 0, 'R') && SourceRowColour(*terminal, 0) == 'r',
                    "the slot highlight light red, the source selection red");

    terminal->Press(Key::Down);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen,
                    SlotHighlightOn(*terminal, 1, 'R') && SourceRowColour(*terminal, 0) == 'r',
                    "the slot highlight on slot 1");
    EXPECT_EQ(SourceRowColour(*terminal, 1), 'W') << "down moved in the slot pane only";

    terminal->Press(Key::Left);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 0) && SlotHighlightOn(*terminal, 1, 'r'),
                    "the source highlight back in light red, slot 1 red");
    EXPECT_TRUE(BackgroundIs(*terminal, Palette::Blue));
}

struct QuitCase {
    const char* name;
    std::string keys;
};

TEST(Terminal, QuitKeysEndWithStatusZeroAndGiveTheTerminalBack) {
    for (const QuitCase& quit : {QuitCase{"ESC", "\x1b"}, QuitCase{"q", "q"}}) {
        SCOPED_TRACE(quit.name);
        SampleCopy sample;
        const Snapshot before = TakeSnapshot(sample.Path());
        auto terminal = StartProgram(sample.Path());
        WAIT_FOR_START_SCREEN(*terminal);

        terminal->Type(quit.keys);
        EXPECT_EXIT_STATUS(*terminal, 0);
        ExpectTerminalGivenBack(*terminal);
        EXPECT_EQ(terminal->FindRow("SPIELSTANDINSTALLATION"), -1) << "the shell's screen shows the program\n"
                                                                   << terminal->Dump();
        EXPECT_TRUE(TakeSnapshot(sample.Path()) == before) << "quitting changed files";
    }
}

TEST(Terminal, FailedStartReportsTheRuntimeErrorInTheShell) {
    SampleCopy sample;
    fs::remove(sample / "dir.dat");
    const Snapshot before = TakeSnapshot(sample.Path());
    auto terminal = StartProgram(sample.Path());

    EXPECT_EXIT_STATUS(*terminal, 2);
    ExpectTerminalGivenBack(*terminal);
    int reportRow = -1;
    for (int row = 0; row < terminal->Rows(); ++row)
        if (IsErrorReport(terminal->RowText(row), "002")) reportRow = row;
    EXPECT_NE(reportRow, -1) << "no error report on the normal screen\n" << terminal->Dump();
    EXPECT_EQ(terminal->FindRow("SPIELSTANDINSTALLATION"), -1) << terminal->Dump();
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before) << "the failed start changed files";
}

// A save directory whose lock file's name holds no hold is refused before
// the terminal is taken: one line naming s2slot.lck, status 1, nothing
// changed. (A folder of the lock file's name.)
TEST(Terminal, ASaveDirectoryThatCannotBeHeldIsRefused) {
    SampleCopy sample;
    fs::create_directory(sample / "s2slot.lck");
    auto terminal = StartProgram(sample.Path());
    EXPECT_EXIT_STATUS(*terminal, 1);
    const std::string& output = terminal->Output();
    EXPECT_NE(output.find("s2slot: s2slot.lck in diesem Spielstandverzeichnis ist keine Sperrdatei von s2slot ("),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("und startet nicht: sie umbenennen oder löschen"), std::string::npos) << output;
    EXPECT_FALSE(terminal->AlternateScreen());
    EXPECT_TRUE(fs::is_directory(sample / "s2slot.lck"));
}

// The notice of a terminal too small: the size it needs, and q to quit.
bool NoticeShown(const PtyTerminal& terminal) {
    std::string text;
    for (int row = 0; row < terminal.Rows(); ++row) text += terminal.RowText(row);
    return text.find("80x24") != std::string::npos && text.find("mit q beenden") != std::string::npos &&
           text.find("SPIELSTANDINSTALLATION") == std::string::npos;
}

// The start screen as a terminal of 24 rows shows it: without row 1, the
// top-most blank one.
std::vector<std::string> Without(std::vector<std::string> rows, int row) {
    rows.erase(rows.begin() + row);
    return rows;
}

TEST(Terminal, SmallTerminalShowsANoticeUntilItGrows) {
    SampleCopy sample;
    const Snapshot before = TakeSnapshot(sample.Path());
    auto terminal = StartProgram(sample.Path(), 23, 80);

    WAIT_FOR(*terminal, NoticeShown(*terminal), "a notice naming the size 80x24 and the way out");
    terminal->WaitForQuiet(200ms, Patience);
    EXPECT_NE(terminal->FindRow("vergrößern"), -1) << terminal->Dump();

    // Keys typed at the notice act on nothing, neither now nor after growing.
    // Each gets a pause of its own, as two keys in one go would count as one.
    terminal->Press(Key::Down);
    terminal->WaitForQuiet(150ms, Patience);
    terminal->Press(Key::Tab);
    terminal->WaitForQuiet(150ms, Patience);
    terminal->Type("2");
    terminal->WaitForQuiet(150ms, Patience);
    terminal->Press(Key::Return);
    terminal->WaitForQuiet(300ms, Patience);
    EXPECT_TRUE(NoticeShown(*terminal)) << terminal->Dump();

    terminal->Resize(25, 80);
    WAIT_FOR_START_SCREEN(*terminal);
    terminal->WaitForQuiet(200ms, Patience);
    EXPECT_TRUE(RowsEqual("rows after growing", SampleStartScreen, ScreenText(*terminal)));
    EXPECT_TRUE(RowsEqual("foregrounds after growing", SampleStartColours, ScreenColours(*terminal)));
    EXPECT_TRUE(BackgroundIs(*terminal, Palette::Blue));
    EXPECT_FALSE(terminal->CursorVisible());

    // And back: narrower brings the notice again, 80x24 the screen without
    // its first blank row, 80x25 the whole screen.
    terminal->Resize(25, 79);
    WAIT_FOR(*terminal, NoticeShown(*terminal), "the notice again");
    terminal->Resize(24, 80);
    WAIT_FOR(*terminal, ScreenText(*terminal, 24) == Without(SampleStartScreen, 1), "the screen in 24 rows");
    terminal->Resize(25, 80);
    WAIT_FOR_START_SCREEN(*terminal);

    terminal->Press(Key::Escape);
    EXPECT_EXIT_STATUS(*terminal, 0);
    ExpectTerminalGivenBack(*terminal);
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before);
}

struct NoticeExit {
    const char* name;
    int rows, columns;
    std::string keys;
    int status;
};

TEST(Terminal, TheNoticeHasAWayOut) {
    for (const NoticeExit& way : {NoticeExit{"79x24, q", 24, 79, "q", 0}, NoticeExit{"80x23, q", 23, 80, "q", 0},
                                  NoticeExit{"80x23, ESC", 23, 80, "\x1b", 0},
                                  NoticeExit{"79x24, Ctrl-C as SIGINT", 24, 79, "\x03", 128 + SIGINT}}) {
        SCOPED_TRACE(way.name);
        SampleCopy sample;
        const Snapshot before = TakeSnapshot(sample.Path());
        auto terminal = StartProgram(sample.Path(), way.rows, way.columns);
        WAIT_FOR(*terminal, NoticeShown(*terminal), "the notice");
        terminal->Type(way.keys);
        EXPECT_EXIT_STATUS(*terminal, way.status);
        ExpectTerminalGivenBack(*terminal);
        EXPECT_TRUE(TakeSnapshot(sample.Path()) == before);
    }
}

TEST(Terminal, TwentyFourRowsShowEveryTextAndAnInstallationWorks) {
    SampleCopy sample;
    auto terminal = StartProgram(sample.Path(), 24, 80);
    const auto shows = [&](const std::vector<std::string>& screen) {
        return ScreenText(*terminal, 24) == Without(screen, 1);
    };
    WAIT_FOR(*terminal, shows(SampleStartScreen),
             std::string("the start screen without its row 1\n") +
                 RowsEqual("rows", Without(SampleStartScreen, 1), ScreenText(*terminal, 24)).message());
    EXPECT_TRUE(RowsEqual("foregrounds", Without(SampleStartColours, 1), ScreenColours(*terminal, 24)));

    terminal->Press(Key::Tab);
    WAIT_FOR(*terminal, ColourLetter(terminal->Cell(FirstListRow - 1, SlotTextColumn + 1).foreground) == 'R',
             "the slot pane taking the keyboard");
    terminal->Press(Key::Down);
    WAIT_FOR(*terminal, ColourLetter(terminal->Cell(FirstListRow, SlotTextColumn + 6).foreground) == 'R',
             "the empty slot 1 selected");
    terminal->Press(Key::Return);
    WAIT_FOR(*terminal, terminal->FindRow("ersetzt werden?  (j/n)") == 11, "the question one row higher");
    terminal->Type("j");
    WAIT_FOR(*terminal, shows(ScreenWithSlotLine(1, "#24   'Insel'-51:00")), "the new title in slot 1");
    terminal->Press(Key::Escape);
    EXPECT_EXIT_STATUS(*terminal, 0);
    ExpectTerminalGivenBack(*terminal);
    EXPECT_TRUE(ReadBytes(sample / "world901.dat") == ReadBytes(sample / "world001.das"));
}

TEST(Terminal, LargerTerminalShowsTheScreenInTheMiddle) {
    SampleCopy sample;
    auto terminal = StartProgram(sample.Path(), 30, 100);
    // (30 - 25) / 2 rows above, (100 - 80) / 2 columns to the left.
    constexpr int top = 2, left = 10;
    WAIT_FOR(*terminal, ScreenText(*terminal, 25, 80, top, left) == SampleStartScreen, "the start screen");
    terminal->WaitForQuiet(200ms, Patience);
    EXPECT_TRUE(RowsEqual("foregrounds", SampleStartColours, ScreenColours(*terminal, 25, 80, top, left)));
    for (int row = 0; row < 30; ++row) {
        const bool screenRow = row >= top && row < top + 25;
        const std::string outside = screenRow
                                        ? terminal->Text(row, 0, left) + terminal->Text(row, left + 80, 100 - left - 80)
                                        : terminal->RowText(row);
        EXPECT_EQ(outside.find_first_not_of(' '), std::string::npos)
            << "row " << row << " outside the screen: |" << outside << "|";
        const TerminalCell margin = terminal->Cell(row, screenRow ? 0 : 50);
        EXPECT_EQ(margin.background.kind, TerminalColour::Kind::Default) << "row " << row;
    }
    EXPECT_TRUE(terminal->Cell(top, left).background.IsIndex(Palette::Blue));
    EXPECT_TRUE(terminal->Cell(top + 24, left + 79).background.IsIndex(Palette::Blue));
}

TEST(Terminal, InstallingIntoAnEmptySlotWritesItsFilesAndTitle) {
    SampleCopy sample;
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR_START_SCREEN(*terminal);

    terminal->Press(Key::Tab);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SlotHighlightOn(*terminal, 0, 'R'),
                    "the slot pane taking the keyboard");
    terminal->Press(Key::Down);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SlotHighlightOn(*terminal, 1, 'R'), "the empty slot 1 selected");
    terminal->Press(Key::Return);
    WAIT_FOR(*terminal, terminal->FindRow("ersetzt werden?  (j/n)") == 12 && terminal->Text(13, 17, 1) == "╚",
             "the question in its frame");
    EXPECT_EQ(terminal->Text(9, 19, 29), "Soll" + std::string(9, ' ') + "<Leerer Eintrag>") << terminal->Dump();
    EXPECT_EQ(terminal->Text(10, 19, 20), "durch  'Insel'-51:00") << terminal->Dump();
    EXPECT_TRUE(terminal->Cell(9, 19).background.IsIndex(Palette::White)) << "the frame is light grey";
    EXPECT_EQ(ColourLetter(terminal->Cell(10, 26).foreground), 'Y');

    terminal->Type("j");
    WAIT_FOR_SCREEN(*terminal, ScreenWithSlotLine(1, "#24   'Insel'-51:00"),
                    SlotHighlightOn(*terminal, 1, 'R') && SourceRowColour(*terminal, 0) == 'r',
                    "the main screen back, with the new title in slot 1");
    EXPECT_TRUE(BackgroundIs(*terminal, Palette::Blue));

    terminal->Press(Key::Escape);
    EXPECT_EXIT_STATUS(*terminal, 0);

    // In one-player mode the sample's markers already read 2 and 0, so the copies are exact.
    for (const char* prefix : {"cntrl", "conti", "compy", "deskt", "trans", "world", "mails"}) {
        SCOPED_TRACE(prefix);
        const std::string slotFile = std::string(prefix) + "901.dat";
        ASSERT_TRUE(fs::exists(sample / slotFile));
        EXPECT_TRUE(ReadBytes(sample / slotFile) == ReadBytes(sample / (std::string(prefix) + "001.das")));
        EXPECT_FALSE(fs::exists(sample / (std::string(prefix) + "901.bak"))) << "an empty slot has nothing to back up";
    }
    const std::string directory = ReadBytes(sample / "dir.dat");
    ASSERT_EQ(directory.size(), 631u);
    EXPECT_EQ(directory.substr(0, 4), std::string("\x18\0\0\0", 4)) << "last save number 24";
    const std::string record = directory.substr(4 + 57, 57);
    EXPECT_EQ(record.substr(0, 7), std::string("\x01\x00\x01\x18\0\0\0", 7)) << "flags and save number 24";
    EXPECT_EQ(record.substr(7, 14), std::string("'Insel'-51:00\0", 14));
}

TEST(Terminal, TwoPlayerInstallationOverAFilledSlotKeepsBackups) {
    SampleCopy sample;
    const Snapshot before = TakeSnapshot(sample.Path());
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR_START_SCREEN(*terminal);

    terminal->Type("2");
    const auto twoPlayers = [&] {
        return ColourLetter(terminal->Cell(19, 43).foreground) == 'R' &&
               ColourLetter(terminal->Cell(19, 33).foreground) == 'Y';
    };
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, twoPlayers(), "2-Spieler light red, 1-Spieler yellow");
    terminal->Press(Key::Down);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 1), "the second source selected");
    terminal->Press(Key::Return);
    WAIT_FOR(*terminal, terminal->FindRow("ersetzt werden?  (j/n)") == 12, "the question");
    terminal->Type("J");
    WAIT_FOR_SCREEN(*terminal, ScreenWithSlotLine(0, "#3    'Römerland'-00:00"),
                    SourceHighlightOn(*terminal, 1) && SlotHighlightOn(*terminal, 0, 'r') && twoPlayers(),
                    "the main screen back, with the new title in slot 0 in red");

    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);

    for (const char* prefix : {"cntrl", "conti", "compy", "deskt", "trans", "world", "mails"}) {
        SCOPED_TRACE(prefix);
        const std::string name = prefix;
        EXPECT_TRUE(ReadBytes(sample / (name + "900.bak")) == before.at(name + "900.dat"))
            << "the old slot file is the backup";
        std::string expected = before.at(name + "002.das");
        if (name == "cntrl") expected[120] = 1;
        if (name == "mails") expected[9] = 1;
        EXPECT_TRUE(ReadBytes(sample / (name + "900.dat")) == expected) << "the copy with the two-player marker";
        EXPECT_TRUE(ReadBytes(sample / (name + "002.das")) == before.at(name + "002.das")) << "the source is unchanged";
    }
    const std::string directory = ReadBytes(sample / "dir.dat");
    EXPECT_EQ(directory.substr(0, 4), before.at("dir.dat").substr(0, 4)) << "a filled slot takes no new number";
    EXPECT_EQ(directory.substr(4, 7), before.at("dir.dat").substr(4, 7)) << "flags and number as they were";
    EXPECT_EQ(directory.substr(11, 18), std::string("'R\x94merland'-00:00\0", 18));
}

TEST(Terminal, MissingComponentAbandonsTheInstallation) {
    SampleCopy sample;
    const Snapshot before = TakeSnapshot(sample.Path());
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR_START_SCREEN(*terminal);

    for (int row = 1; row <= 4; ++row) {
        terminal->Press(Key::Down);
        WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, row),
                        "the highlight on source row " + std::to_string(row));
    }
    terminal->Press(Key::Return);
    WAIT_FOR(*terminal, terminal->FindRow("(j/n)") != -1, "the question");
    terminal->Type("j");
    WAIT_FOR(*terminal, terminal->FindRow("Weiter mit ESC") == 9, "the abandon message in the source pane");
    EXPECT_EQ(terminal->Text(7, 2, 27), "trans005.das nicht gefunden") << terminal->Dump();
    EXPECT_EQ(terminal->Text(8, 2, 22), "Operation abgebrochen!") << terminal->Dump();
    EXPECT_TRUE(terminal->Cell(7, 2).background.IsIndex(Palette::White)) << "white text on light grey";

    // ESC only dismisses the message here; it does not end the program.
    terminal->Press(Key::Escape);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 4), "the source list back");
    EXPECT_TRUE(terminal->Cell(FirstListRow, SourceTextColumn).background.IsIndex(Palette::White))
        << "the repainted list stands on light grey";
    EXPECT_TRUE(terminal->Cell(FirstListRow + 10, SourceTextColumn + 30).background.IsIndex(Palette::White));
    terminal->WaitForQuiet(200ms, Patience);
    EXPECT_FALSE(terminal->Status().has_value()) << "the program ended";

    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before) << "an abandoned installation changed files";
}

// Every signal a user or the system sends to end a program.
constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM};

TEST(Terminal, SignalsEndTheProgramAndGiveTheTerminalBack) {
    for (const int signal : EndingSignals) {
        SCOPED_TRACE(strsignal(signal));
        SampleCopy sample;
        auto terminal = StartProgram(sample.Path());
        WAIT_FOR_START_SCREEN(*terminal);
        kill(terminal->Pid(), signal);
        EXPECT_EXIT_STATUS(*terminal, 128 + signal);
        ExpectTerminalGivenBack(*terminal);
    }
}

// A signal that arrives while an installation copies must not leave the slot
// a mix of two savegames: the installation runs to its end, then the program
// ends as the signal asks.
TEST(Terminal, SignalDuringAnInstallationLeavesTheSlotWhole) {
    SampleCopy sample;
    // Large components, so that the copy takes long enough for the signal to land in it.
    GrowSource001(sample, 24u << 20);
    Snapshot oldSlot, newSlot;
    for (const std::string_view prefix : test::ComponentPrefixes) {
        oldSlot[std::string(prefix)] = ReadBytes(sample / (std::string(prefix) + "900.dat"));
        newSlot[std::string(prefix)] = ReadBytes(sample / (std::string(prefix) + "001.das"));
    }
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR(*terminal, terminal->FindRow("Neue Spielst") == 5, "the start screen");
    terminal->Press(Key::Return);
    WAIT_FOR(*terminal, terminal->FindRow("ersetzt werden?  (j/n)") == 12, "the question");
    terminal->Type("j");
    // A new copy or the journal on disk, seen in one look at the folder: one
    // of them stands from the first copy to the journal's removal, so the
    // file phase has begun and is not over when the signal is sent.
    const auto inFilePhase = [&] {
        bool seen = false;
        for (const auto& entry : fs::directory_iterator(sample.Path())) {
            const std::string name = entry.path().filename().string();
            seen = seen || entry.path().extension() == ".s2n" || name == "s2slot.jnt" || name == "s2slot.jnl";
        }
        return seen;
    };
    WAIT_FOR(*terminal, terminal->FindRow("Erstelle") >= 0 && inFilePhase(), "the progress lines and a new copy");
    kill(terminal->Pid(), SIGTERM);
    ASSERT_TRUE(inFilePhase()) << "the signal came after the file phase";
    EXPECT_EXIT_STATUS(*terminal, 128 + SIGTERM);
    ExpectTerminalGivenBack(*terminal);

    // Held back, the signal acted once the installation was complete.
    Snapshot slot;
    for (const std::string_view prefix : test::ComponentPrefixes)
        slot[std::string(prefix)] = ReadBytes(sample / (std::string(prefix) + "900.dat"));
    // One-player markers: the sample's source already holds 2 and 0 there.
    EXPECT_TRUE(slot == newSlot) << "the signal cut the installation off";
    for (const std::string_view prefix : test::ComponentPrefixes)
        EXPECT_TRUE(ReadBytes(sample / (std::string(prefix) + "900.bak")) == oldSlot[std::string(prefix)]) << prefix;
    EXPECT_FALSE(fs::exists(sample / "s2slot.jnl"));
}

// Each of the ending signals, sent while an installation copies, waits for
// the slot's files to be whole.
TEST(Terminal, QuitAndUser1DuringAnInstallationWaitForTheSlot) {
    for (const int signal : {SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signal));
        SampleCopy sample;
        GrowSource001(sample, 16u << 20);
        Snapshot oldSlot, newSlot;
        for (const std::string_view prefix : test::ComponentPrefixes) {
            oldSlot[std::string(prefix)] = ReadBytes(sample / (std::string(prefix) + "900.dat"));
            newSlot[std::string(prefix)] = ReadBytes(sample / (std::string(prefix) + "001.das"));
        }
        auto terminal = StartProgram(sample.Path());
        WAIT_FOR(*terminal, terminal->FindRow("Neue Spielst") == 5, "the start screen");
        terminal->Press(Key::Return);
        WAIT_FOR(*terminal, terminal->FindRow("ersetzt werden?  (j/n)") == 12, "the question");
        terminal->Type("j");
        std::this_thread::sleep_for(20ms);
        kill(terminal->Pid(), signal);
        EXPECT_EXIT_STATUS(*terminal, 128 + signal);
        ExpectTerminalGivenBack(*terminal);
        Snapshot slot;
        for (const std::string_view prefix : test::ComponentPrefixes)
            slot[std::string(prefix)] = ReadBytes(sample / (std::string(prefix) + "900.dat"));
        EXPECT_TRUE(slot == oldSlot || slot == newSlot) << "the slot holds parts of two savegames";
    }
}

// A write the terminal did not take leaves it showing a part of a frame:
// the next paint clears and paints everything. Here the terminal is
// non-blocking and is not read for a while, as a stalled link would, while
// resizes make the program paint the whole screen again and again, until a
// write gives up.
TEST(Terminal, AfterAWriteTheTerminalDidNotTakeTheScreenIsPaintedAnew) {
    SampleCopy sample;
    Launch launch = ProgramIn(sample.Path());
    launch.nonBlockingTerminal = true;
    auto terminal = StartProgram(launch);
    WAIT_FOR_START_SCREEN(*terminal);
    // More whole screens than the terminal's buffer holds, one after the other.
    for (int resize = 0; resize < 60; ++resize) {
        terminal->Resize(25, resize % 2 == 0 ? 81 : 80);
        std::this_thread::sleep_for(10ms);
    }
    // Unread for longer than a write waits for the terminal to take more.
    std::this_thread::sleep_for(2500ms);
    terminal->WaitForQuiet(300ms, Patience);
    terminal->Press(Key::Down);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 1), "the whole screen painted anew");
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
}

// Waits for the start screen and installs source 0 into slot 0, answering the question with j.
void StartInstallation(PtyTerminal& terminal) {
    WAIT_FOR_START_SCREEN(terminal);
    terminal.Press(Key::Return);
    WAIT_FOR(terminal, terminal.FindRow("ersetzt werden?  (j/n)") == 12, "the question");
    terminal.Type("j");
}

// The row below the report names the file and says what went wrong.
void ExpectCauseBelow(const PtyTerminal& terminal, int reportRow) {
    const std::string cause = reportRow >= 0 ? terminal.RowText(reportRow + 1) : "";
    EXPECT_EQ(cause.rfind("s2slot: ", 0), 0u) << terminal.Dump();
    // A slot file, or the new copy being written when the failure struck, under its own name.
    EXPECT_TRUE(cause.find(".dat': ") != std::string::npos || cause.find(".s2n': ") != std::string::npos)
        << terminal.Dump();
}

// The last row that holds the error report with the code, or -1.
int ReportRow(const PtyTerminal& terminal, const std::string& code) {
    int reportRow = -1;
    for (int row = 0; row < terminal.Rows(); ++row)
        if (IsErrorReport(terminal.RowText(row), code)) reportRow = row;
    return reportRow;
}

// Every file as it was before, and none left behind.
void ExpectFolderAsBefore(const Snapshot& before, const Snapshot& after) {
    for (const auto& [name, bytes] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        EXPECT_TRUE(after.at(name) == bytes);
    }
    for (const auto& entry : after) EXPECT_EQ(before.count(entry.first), 1u) << entry.first << " was left behind";
}

// With a file-size limit (ulimit -f) below a component's size, writing it
// fails instead of the process being killed by SIGXFSZ: error 101, and the
// slot put back as it was.
TEST(Terminal, AFileSizeLimitEndsTheInstallationWithError101AndTheSlotAsBefore) {
    SampleCopy sample;
    drive::GrowFile(sample / "world001.das", 3u << 20, '\x5A');
    const Snapshot before = TakeSnapshot(sample.Path());
    Launch launch = ProgramIn(sample.Path());
    launch.fileSizeLimit = 1u << 20;
    auto terminal = StartProgram(launch);
    StartInstallation(*terminal);
    EXPECT_EXIT_STATUS(*terminal, 101);
    ExpectTerminalGivenBack(*terminal);
    const int reportRow = ReportRow(*terminal, "101");
    EXPECT_NE(reportRow, -1) << "no error report in the shell\n" << terminal->Dump();
    // Below it, the file and the system's words for what went wrong.
    ExpectCauseBelow(*terminal, reportRow);
    ExpectFolderAsBefore(before, TakeSnapshot(sample.Path()));
}

// A heap that gives out on the helper threads while the installation's
// copies run there (tests/e2e/helper_heap_fault.cpp, loaded into the
// program): the run-time error 203 in the shell, its status, the terminal
// given back and the slot as before.
TEST(Terminal, AHeapThatGivesOutOnAHelperThreadEndsTheInstallationWithError203) {
    SampleCopy sample;
    drive::ScratchFolder marks("s2slot-heap");
    const fs::path mark = marks / "refused";
    // Components past the first block, which the batch copies.
    GrowSource001(sample, 256u << 10);
    const Snapshot before = TakeSnapshot(sample.Path());
    Launch launch = ProgramIn(sample.Path());
    launch.environment = {std::string("LD_PRELOAD=") + S2SLOT_HELPER_HEAP_FAULT,
                          "HELPER_HEAP_FAULT_MARK=" + mark.string(),
                          // The sanitized build's own runtime then comes second, and its
                          // delete frees what the fault's new took with malloc.
                          "ASAN_OPTIONS=verify_asan_link_order=0:alloc_dealloc_mismatch=0"};
    auto terminal = StartProgram(launch);
    StartInstallation(*terminal);
    EXPECT_EXIT_STATUS(*terminal, 203);
    EXPECT_TRUE(fs::exists(mark)) << "no allocation on a helper thread was refused";
    ExpectTerminalGivenBack(*terminal);
    EXPECT_NE(ReportRow(*terminal, "203"), -1) << "no error report in the shell\n" << terminal->Dump();
    ExpectFolderAsBefore(before, TakeSnapshot(sample.Path()));
}

// Each depth of colour in the bytes it sends, the screen the same in all:
// the VGA's colours by value where the terminal shows 256 colours or direct
// colour (blue 0,0,170 as palette entry 19 or as itself), the terminal's own
// palette with 16 and 8 colours, and none with NO_COLOR or --monochrome,
// where the selection is in reverse video as on a terminal without colours.
TEST(Terminal, EachColourDepthSendsItsOwnColours) {
    const std::string blueBackground256 = "\x1b[48;5;19m", blueBackgroundDirect = "\x1b[48;2;0;0;170m";
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::vector<std::string> arguments;
        std::vector<std::string> sent;     // each in the bytes
        std::vector<std::string> notSent;  // none of these
    };
    const Case cases[] = {
        {"256 colours", {"TERM=xterm-256color"}, {}, {blueBackground256, "\x1b[38;5;231m"}, {"\x1b[44m"}},
        {"direct colour",
         {"TERM=xterm-256color", "COLORTERM=truecolor"},
         {},
         {blueBackgroundDirect, "\x1b[38;2;255;255;255m"},
         {blueBackground256, "\x1b[44m"}},
        {"16 colours", {"TERM=rxvt-unicode"}, {}, {"\x1b[48;5;4m", "\x1b[38;5;15m"}, {blueBackground256}},
        {"8 colours", {"TERM=xterm"}, {}, {"\x1b[44m", "\x1b[37m"}, {blueBackground256, "\x1b[97m"}},
        {"NO_COLOR", {"TERM=xterm-256color", "NO_COLOR=1"}, {}, {"\x1b[7m"}, {"\x1b[48;", "\x1b[38;", "\x1b[44m"}},
        {"an empty NO_COLOR", {"TERM=xterm-256color", "NO_COLOR="}, {}, {blueBackground256}, {}},
        {"--monochrome",
         {"TERM=xterm-256color", "COLORTERM=truecolor"},
         {"--monochrome"},
         {"\x1b[7m"},
         {"\x1b[48;", "\x1b[38;", "\x1b[44m"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleCopy sample;
        Launch launch = ProgramIn(sample.Path());
        launch.environment = c.environment;
        launch.arguments = c.arguments;
        auto terminal = StartProgram(launch);
        WAIT_FOR_START_SCREEN(*terminal);
        const std::string& bytes = terminal->Output();
        for (const std::string& wanted : c.sent)
            EXPECT_NE(bytes.find(wanted), std::string::npos) << "not sent: " << wanted.substr(1);
        for (const std::string& unwanted : c.notSent)
            EXPECT_EQ(bytes.find(unwanted), std::string::npos) << "sent: " << unwanted.substr(1);
        terminal->Type("q");
        EXPECT_EXIT_STATUS(*terminal, 0);
    }
}

// The selection on a terminal without colours.
TEST(Terminal, MonochromeTerminalsShowTheSelection) {
    for (const char* type : {"vt100", "xterm-mono"}) {
        SCOPED_TRACE(type);
        SampleCopy sample;
        Launch launch = ProgramIn(sample.Path());
        launch.environment = {std::string("TERM=") + type};
        auto terminal = StartProgram(launch);
        WAIT_FOR_START_SCREEN(*terminal);
        // A selected row's text has the attribute (its blanks may or may not);
        // no other row has reverse video or underline, nor bold text.
        const auto rowLook = [&](int listRow, int textColumn, bool TerminalCell::*attribute) {
            int marked = 0;
            for (int column = textColumn; column < textColumn + 34; ++column) {
                const TerminalCell cell = terminal->Cell(FirstListRow + listRow, column);
                if (cell.text == " ") continue;
                if (!(cell.*attribute)) return false;
                ++marked;
            }
            return marked > 0;
        };
        const auto plain = [&](int listRow, int textColumn) {
            for (int column = textColumn; column < textColumn + 34; ++column) {
                const TerminalCell cell = terminal->Cell(FirstListRow + listRow, column);
                if (cell.reverse || cell.underline || (cell.bold && cell.text != " ")) return false;
            }
            return true;
        };
        const auto selection = [&](int source, int slot, bool sourceActive) {
            for (int row = 0; row <= 10; ++row) {
                if (row == source ? !rowLook(row, SourceTextColumn,
                                             sourceActive ? &TerminalCell::reverse : &TerminalCell::underline)
                                  : !plain(row, SourceTextColumn))
                    return false;
                if (row == slot ? !rowLook(row, SlotTextColumn,
                                           sourceActive ? &TerminalCell::underline : &TerminalCell::reverse)
                                : !plain(row, SlotTextColumn))
                    return false;
            }
            return true;
        };
        WAIT_FOR(*terminal, selection(0, 0, true), "source row 0 reverse, slot row 0 underlined");
        EXPECT_TRUE(terminal->Cell(4, 1).bold) << "the yellow frame is bold";
        EXPECT_TRUE(terminal->Cell(5, 11).bold) << "the yellow heading is bold";
        terminal->Press(Key::Down);
        WAIT_FOR(*terminal, selection(1, 0, true), "the reverse row moved down");
        terminal->Press(Key::Tab);
        WAIT_FOR(*terminal, selection(1, 0, false), "the slot pane's row reverse, the source's underlined");
        terminal->Type("q");
        EXPECT_EXIT_STATUS(*terminal, 0);
        ExpectTerminalGivenBack(*terminal);
    }
}

// A terminal s2slot cannot work with is refused in one whole line that names
// its type, quoted, or says that TERM names none.
TEST(Terminal, ATerminalThatCannotPositionTheCursorIsRefused) {
    struct Case {
        const char* what;
        std::string term;
        std::string locale;
        std::string why;
    };
    for (const Case& c :
         {Case{"German", "TERM=dumb", "LC_ALL=C", "'dumb' kann s2slot nicht arbeiten: er kann den Cursor nicht setzen"},
          Case{"English", "TERM=dumb", "LC_ALL=en_US.UTF-8", "type 'dumb': it cannot position the cursor"},
          Case{"no such type", "TERM=no-such-terminal", "LC_ALL=en_US.UTF-8",
               "cannot use the terminal of type 'no-such-terminal'\r"},
          Case{"TERM empty", "TERM=", "LC_ALL=en_US.UTF-8", "s2slot: TERM is not set;"}}) {
        SCOPED_TRACE(c.what);
        SampleCopy sample;
        const Snapshot before = TakeSnapshot(sample.Path());
        Launch launch = ProgramIn(sample.Path());
        launch.environment = {c.term, c.locale};
        auto terminal = StartProgram(launch);
        EXPECT_EXIT_STATUS(*terminal, 1);
        // One line on standard error, nothing else: no mode set, no screen drawn.
        const std::string& output = terminal->Output();
        EXPECT_EQ(output.rfind("s2slot: ", 0), 0u) << output;
        EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_NE(output.find(c.why), std::string::npos) << output;
        EXPECT_TRUE(terminal->LineModeRestored());
        EXPECT_FALSE(terminal->AlternateScreen());
        EXPECT_TRUE(TakeSnapshot(sample.Path()) == before);
    }
}

// A slow link may deliver ESC and the rest of a sequence far apart; ESCDELAY
// says how long to wait for it.
TEST(Terminal, EscapeDelayFromTheEnvironmentKeepsASplitSequenceWhole) {
    SampleCopy sample;
    Launch launch = ProgramIn(sample.Path());
    launch.environment = {"ESCDELAY=200"};
    auto terminal = StartProgram(launch);
    WAIT_FOR_START_SCREEN(*terminal);
    terminal->Write("\x1b");
    std::this_thread::sleep_for(60ms);
    terminal->Write("[B");
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 1), "the highlight on source row 1");
    terminal->WaitForQuiet(300ms, Patience);
    EXPECT_FALSE(terminal->Status().has_value()) << "the split down arrow ended the program";

    // A lone ESC still quits, after the delay.
    terminal->Press(Key::Escape);
    EXPECT_EXIT_STATUS(*terminal, 0);
    ExpectTerminalGivenBack(*terminal);
}

Launch WithKeyboardProtocol(const fs::path& folder) {
    Launch launch = ProgramIn(folder);
    launch.keyboardProtocol = true;
    // A lone ESC would wait ten seconds: an ESC that ends the program at once
    // came as CSI 27 u.
    launch.environment = {"ESCDELAY=10000"};
    return launch;
}

void ExpectProtocolSwitchedOff(const PtyTerminal& terminal) {
    EXPECT_EQ(terminal.KeyboardProtocolFlags(), 0) << "the keyboard protocol is still on";
    EXPECT_EQ(terminal.KeyboardProtocolPushes(), 0u) << "the keyboard protocol's flags were not popped";
}

TEST(Terminal, KeyboardProtocolMakesEscEndTheProgramAtOnce) {
    SampleCopy sample;
    auto terminal = StartProgram(WithKeyboardProtocol(sample.Path()));
    WAIT_FOR_START_SCREEN(*terminal);
    WAIT_FOR(*terminal, terminal->KeyboardProtocolFlags() == 1, "disambiguate escape codes switched on");
    EXPECT_EQ(terminal->KeyboardProtocolQueries(), 1);

    // ESC and "[B" apart: with the protocol on, a lone ESC byte is never the ESC key.
    terminal->Write("\x1b");
    std::this_thread::sleep_for(100ms);
    terminal->Write("[B");
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 1), "the highlight on source row 1");

    const auto pressed = Clock::now();
    terminal->Press(Key::Escape);
    EXPECT_EXIT_STATUS(*terminal, 0);
    EXPECT_LT(Clock::now() - pressed, 5s) << "ESC waited for ESCDELAY";
    ExpectTerminalGivenBack(*terminal);
    ExpectProtocolSwitchedOff(*terminal);
}

TEST(Terminal, KeyboardProtocolIsSwitchedOffOnEveryWayOut) {
    {
        SCOPED_TRACE("a signal");
        SampleCopy sample;
        auto terminal = StartProgram(WithKeyboardProtocol(sample.Path()));
        WAIT_FOR_START_SCREEN(*terminal);
        WAIT_FOR(*terminal, terminal->KeyboardProtocolFlags() == 1, "the protocol on");
        kill(terminal->Pid(), SIGTERM);
        EXPECT_EXIT_STATUS(*terminal, 128 + SIGTERM);
        ExpectTerminalGivenBack(*terminal);
        ExpectProtocolSwitchedOff(*terminal);
    }
    {
        SCOPED_TRACE("the error report");
        SampleCopy sample;
        fs::remove(sample / "dir.dat");
        auto terminal = StartProgram(WithKeyboardProtocol(sample.Path()));
        EXPECT_EXIT_STATUS(*terminal, 2);
        ExpectTerminalGivenBack(*terminal);
        ExpectProtocolSwitchedOff(*terminal);
    }
    {
        SCOPED_TRACE("q at the notice");
        SampleCopy sample;
        Launch launch = WithKeyboardProtocol(sample.Path());
        launch.rows = 20;
        auto terminal = StartProgram(launch);
        WAIT_FOR(*terminal, NoticeShown(*terminal) && terminal->KeyboardProtocolFlags() == 1, "the notice");
        terminal->Press(Key::Escape);
        EXPECT_EXIT_STATUS(*terminal, 0);
        ExpectTerminalGivenBack(*terminal);
        ExpectProtocolSwitchedOff(*terminal);
    }
}

TEST(Terminal, ATerminalThatAnswersNoQueryStillWorks) {
    SampleCopy sample;
    Launch launch = WithKeyboardProtocol(sample.Path());
    launch.answersQueries = false;
    launch.environment = {"ESCDELAY=50"};
    auto terminal = StartProgram(launch);
    WAIT_FOR_START_SCREEN(*terminal);
    EXPECT_EQ(terminal->KeyboardProtocolFlags(), 0);
    terminal->Press(Key::Down);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 1), "the highlight on source row 1");
    terminal->Press(Key::Escape);
    EXPECT_EXIT_STATUS(*terminal, 0);
    ExpectTerminalGivenBack(*terminal);
}

// What the program writes is on the screen before slow work: the host
// copies the large components together, each from the moment its first
// block is written, and while it does the last component's "Erstelle
// Spielstanddatei" line with its file name stands in the frame and the
// question is gone. (The order of every frame is the copy tests' concern.)
TEST(Terminal, ProgressLinesShowDuringACopy) {
    SampleCopy sample;
    GrowSource001(sample, 32u << 20);
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR(*terminal, terminal->FindRow("Neue Spielst") == 5, "the start screen");
    terminal->Press(Key::Return);
    WAIT_FOR(*terminal, terminal->FindRow("ersetzt werden?  (j/n)") == 12, "the question");
    terminal->Type("j");
    std::set<std::string> seen;
    bool questionDuringCopy = false;
    const bool done = terminal->WaitUntil(
        [&] {
            const std::string action = terminal->Text(9, 19, 24);
            const std::string name = terminal->Text(10, 19, 12);
            if (action == "Erstelle Spielstanddatei" || action == "Erstelle Sicherungskopie") {
                seen.insert(action + " " + name);
                if (terminal->FindRow("(j/n)") != -1) questionDuringCopy = true;
            }
            // Done: the slot pane lists the new title.
            return terminal->Text(FirstListRow, SlotTextColumn, 19) == "#3    'Insel'-51:00";
        },
        Patience);
    EXPECT_TRUE(done) << terminal->Dump();
    EXPECT_FALSE(questionDuringCopy) << "the question stood on the screen during the copy";

    const std::string last(test::ComponentPrefixes[test::ComponentPrefixes.size() - 1]);
    EXPECT_EQ(seen.count("Erstelle Spielstanddatei " + last + "900.dat"), 1u);
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
}

// What shows of a cell, for comparing two terminals: its text, the colours
// a person sees (the foreground only where there is text) and its marks.
std::string Visible(const TerminalCell& cell) {
    const bool blank = cell.text == " ";
    return cell.text + "|" + (blank ? std::string() : cell.foreground.Describe()) + "|" + cell.background.Describe() +
           "|" + (cell.underline ? "u" : "") + (cell.bold && !blank ? "b" : "");
}

// The first cell that differs between the two terminals, or "".
std::string FirstDifference(const PtyTerminal& terminal, const PtyTerminal& reference) {
    for (int row = 0; row < reference.Rows(); ++row)
        for (int column = 0; column < reference.Columns(); ++column) {
            const std::string seen = Visible(terminal.Cell(row, column));
            const std::string wanted = Visible(reference.Cell(row, column));
            if (seen != wanted)
                return "row " + std::to_string(row) + ", column " + std::to_string(column) + ": " + seen +
                       " instead of " + wanted;
        }
    return "";
}

// Scrolling moves the pane's rows in the terminal (left and right margins,
// which libvterm has, and a scroll region); what a person sees is cell for
// cell what a terminal shows that answers no query and is painted cell by
// cell, after every scroll down and up, in a terminal of the screen's size,
// in one of 24 rows and in a larger one.
TEST(Terminal, ScrollingTheListShowsEveryCellAsPaintingItWould) {
    struct Size {
        int rows, columns;
        int top, left;   // where the screen's first row and column stand
        int rowLeftOut;  // the screen's row a terminal of 24 rows leaves out, or -1
    };
    for (const Size& size : {Size{25, 80, 0, 0, -1}, Size{24, 80, 0, 0, 1}, Size{30, 100, 2, 10, -1}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        SampleCopy sample, referenceSample;
        auto terminal = StartProgram(ProgramIn(sample.Path(), size.rows, size.columns));
        Launch silent = ProgramIn(referenceSample.Path(), size.rows, size.columns);
        silent.answersQueries = false;
        auto reference = StartProgram(silent);
        const auto shows = [&](const PtyTerminal& which, std::vector<std::string> wanted) {
            if (size.rowLeftOut >= 0) wanted = Without(wanted, size.rowLeftOut);
            return ScreenText(which, static_cast<int>(wanted.size()), 80, size.top, size.left) == wanted;
        };
        // The selection on the list's row: the one light red row. Each key
        // waits for it, as the program throws type-ahead away.
        const int firstListRow = size.top + FirstListRow - (size.rowLeftOut >= 0 ? 1 : 0);
        const auto selected = [&](const PtyTerminal& which, int listRow) {
            for (int row = 0; row <= 10; ++row) {
                const TerminalCell cell = which.Cell(firstListRow + row, size.left + SourceTextColumn + 3);
                if (cell.foreground.IsIndex(Palette::BrightRed) != (row == listRow)) return false;
            }
            return true;
        };
        // Down to the end of the list, five rows scrolled, and back up to the top.
        struct Step {
            Key key;
            int top;  // the first savegame listed after it
            int row;  // the list's row selected
        };
        std::vector<Step> steps;
        for (int entry = 1; entry <= 15; ++entry)
            steps.push_back({Key::Down, std::max(0, entry - 10), std::min(entry, 10)});
        for (int entry = 14; entry >= 0; --entry)
            steps.push_back({Key::Up, std::min(entry, 5), std::max(0, entry - 5)});
        const std::vector<std::string> start = ScreenWithSourcesFrom(0);
        WAIT_FOR(*terminal, shows(*terminal, start), "the start screen");
        WAIT_FOR(*reference, shows(*reference, start), "the reference's start screen");
        for (const Step& step : steps) {
            SCOPED_TRACE("list from savegame " + std::to_string(step.top) + ", row " + std::to_string(step.row));
            terminal->Press(step.key);
            reference->Press(step.key);
            const std::vector<std::string> wanted = ScreenWithSourcesFrom(step.top);
            const auto alike = [&] {
                reference->Pump(std::chrono::milliseconds(0));
                return shows(*terminal, wanted) && shows(*reference, wanted) && selected(*terminal, step.row) &&
                       selected(*reference, step.row) && FirstDifference(*terminal, *reference).empty();
            };
            WAIT_FOR(*terminal, alike(), "both terminals alike: " + FirstDifference(*terminal, *reference));
        }
        // A scroll region that starts at the list's first row.
        const std::string output = terminal->Output();
        const std::string regionStart = "\x1b[" + std::to_string(firstListRow + 1) + ";";
        bool scrolled = false;
        for (std::size_t at = output.find(regionStart); at != std::string::npos && !scrolled;
             at = output.find(regionStart, at + 1)) {
            std::size_t end = at + regionStart.size();
            while (end < output.size() && output[end] >= '0' && output[end] <= '9') ++end;
            scrolled = end > at + regionStart.size() && end < output.size() && output[end] == 'r';
        }
        EXPECT_TRUE(scrolled) << "the list was never scrolled in the terminal";
        terminal->Type("q");
        EXPECT_EXIT_STATUS(*terminal, 0);
        ExpectTerminalGivenBack(*terminal);
    }
}

// A signal during an installation that then fails: the report is written,
// every line of it, and the status is the report's code.
TEST(Terminal, ASignalDuringAFailingInstallationLeavesTheReportInTheShell) {
    SampleCopy sample;
    // Six components take a while to copy; the seventh is past the file-size
    // limit and fails, after the signal came.
    GrowSource001(sample, 12u << 20);
    drive::GrowFile(sample / (std::string(test::ComponentPrefixes[6]) + "001.das"), 40u << 20, '\x5A');
    const Snapshot before = TakeSnapshot(sample.Path());
    Launch launch = ProgramIn(sample.Path());
    launch.fileSizeLimit = 24u << 20;
    auto terminal = StartProgram(launch);
    StartInstallation(*terminal);
    WAIT_FOR(*terminal, terminal->FindRow("Erstelle") >= 0, "the progress lines");
    kill(terminal->Pid(), SIGTERM);
    EXPECT_EXIT_STATUS(*terminal, 101);
    ExpectTerminalGivenBack(*terminal);
    const int reportRow = ReportRow(*terminal, "101");
    EXPECT_NE(reportRow, -1) << "no error report in the shell\n" << terminal->Dump();
    ExpectCauseBelow(*terminal, reportRow);
    const Snapshot after = TakeSnapshot(sample.Path());
    EXPECT_TRUE(after == before) << "the slot is not as it was";
}

// Without an alternate screen (vt100) the program's last screen stays when
// an error ends it, and the report follows below it, on the last row.
TEST(Terminal, WithoutAnAlternateScreenTheReportFollowsTheLastScreen) {
    SampleCopy sample;
    drive::GrowFile(sample / "world001.das", 3u << 20, '\x5A');
    Launch launch = ProgramIn(sample.Path());
    launch.environment = {"TERM=vt100"};
    launch.fileSizeLimit = 1u << 20;
    auto terminal = StartProgram(launch);
    StartInstallation(*terminal);
    EXPECT_EXIT_STATUS(*terminal, 101);
    EXPECT_TRUE(terminal->CursorVisible());
    EXPECT_TRUE(terminal->LineModeRestored());
    const int reportRow = ReportRow(*terminal, "101");
    // The report took the last row, and the lines after it moved the screen
    // up further: the frames' lower rows stand right above it.
    EXPECT_EQ(reportRow, terminal->Rows() - 3) << terminal->Dump();
    ExpectCauseBelow(*terminal, reportRow);
    EXPECT_EQ(terminal->FindRow("ESC Abbruch"), reportRow - 1) << terminal->Dump();
    EXPECT_NE(terminal->FindRow("Installation im 1-Spieler/2-Spieler"), -1) << terminal->Dump();
}

// Mouse reporting (SGR mode) is on while the program runs, off again on
// every way out; a click and a wheel turn are no keys.
TEST(Terminal, MouseReportingIsSwitchedOffOnEveryWayOut) {
    struct WayOut {
        const char* name;
        std::function<void(PtyTerminal&)> leave;
        int status;
    };
    const std::vector<WayOut> ways = {
        {"q", [](PtyTerminal& terminal) { terminal.Type("q"); }, 0},
        {"ESC", [](PtyTerminal& terminal) { terminal.Press(Key::Escape); }, 0},
        {"a signal", [](PtyTerminal& terminal) { kill(terminal.Pid(), SIGTERM); }, 128 + SIGTERM},
    };
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        SampleCopy sample;
        auto terminal = StartProgram(sample.Path());
        WAIT_FOR_START_SCREEN(*terminal);
        WAIT_FOR(*terminal, terminal->MouseReporting(), "mouse reporting on");
        // A press, its release and two wheel turns over the source pane,
        // one click outside the screen: none of them ends the program.
        terminal->Write("\x1b[<0;10;10M\x1b[<0;10;10m\x1b[<65;10;10M\x1b[<64;10;10M\x1b[<0;81;26M");
        terminal->WaitForQuiet(200ms, Patience);
        EXPECT_FALSE(terminal->Status().has_value()) << "the mouse ended the program";
        way.leave(*terminal);
        EXPECT_EXIT_STATUS(*terminal, way.status);
        ExpectTerminalGivenBack(*terminal);
        EXPECT_FALSE(terminal->MouseReporting()) << "mouse reporting is still on";
    }
    {
        SCOPED_TRACE("an error");
        SampleCopy sample;
        fs::remove(sample / "dir.dat");
        auto terminal = StartProgram(sample.Path());
        EXPECT_EXIT_STATUS(*terminal, 2);
        ExpectTerminalGivenBack(*terminal);
        EXPECT_FALSE(terminal->MouseReporting()) << "mouse reporting is still on";
    }
    {
        SCOPED_TRACE("a terminal whose entry names no mouse but that speaks kitty's keyboard protocol");
        SampleCopy sample;
        Launch launch = WithKeyboardProtocol(sample.Path());
        launch.environment.push_back("TERM=vt100");
        auto terminal = StartProgram(launch);
        WAIT_FOR_START_SCREEN(*terminal);
        WAIT_FOR(*terminal, terminal->MouseReporting(), "mouse reporting on after the protocol's answer");
        terminal->Press(Key::Escape);
        EXPECT_EXIT_STATUS(*terminal, 0);
        ExpectTerminalGivenBack(*terminal);
        EXPECT_FALSE(terminal->MouseReporting()) << "mouse reporting is still on";
    }
    {
        SCOPED_TRACE("a terminal without a mouse (vt100)");
        SampleCopy sample;
        Launch launch = ProgramIn(sample.Path());
        launch.environment = {"TERM=vt100"};
        auto terminal = StartProgram(launch);
        WAIT_FOR_START_SCREEN(*terminal);
        EXPECT_FALSE(terminal->MouseReporting());
        terminal->Type("q");
        EXPECT_EXIT_STATUS(*terminal, 0);
    }
}

// SIGTSTP gives the shell its terminal with mouse reporting off, and the
// terminal is taken back with reporting on. The program runs as the leader
// of its own session here, where the system does not stop it (an orphaned
// process group): it takes the terminal back at once, so both show in what
// it sent.
TEST(Terminal, MouseReportingIsOffWhileStopped) {
    SampleCopy sample;
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR_START_SCREEN(*terminal);
    WAIT_FOR(*terminal, terminal->MouseReporting(), "mouse reporting on");
    terminal->WaitForQuiet(100ms, Patience);
    const std::size_t before = terminal->Output().size();
    kill(terminal->Pid(), SIGTSTP);
    const auto sentSince = [&] { return terminal->Output().substr(before); };
    WAIT_FOR(*terminal, sentSince().find("\x1b[?1049h") != std::string::npos, "the terminal taken again");
    const std::string sent = sentSince();
    const std::size_t off = sent.find("\x1b[?1000l");
    const std::size_t left = sent.find("\x1b[?1049l");
    ASSERT_NE(off, std::string::npos) << "mouse reporting was not switched off";
    EXPECT_LT(off, left) << "mouse reporting went off after the alternate screen was left";
    EXPECT_NE(sent.find("\x1b[?1000h", left), std::string::npos) << "mouse reporting was not switched on again";
    WAIT_FOR_START_SCREEN(*terminal);
    EXPECT_TRUE(terminal->MouseReporting());
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
    EXPECT_FALSE(terminal->MouseReporting());
}

TEST(Terminal, WithoutATerminalTheProgramRefusesAndTouchesNothing) {
    SampleCopy sample;
    const Snapshot before = TakeSnapshot(sample.Path());
    Launch launch;
    launch.program = S2SLOT_PROGRAM;
    launch.workingDirectory = sample.Path();
    const PlainRun run = RunWithoutTerminal(launch, Patience);
    ASSERT_TRUE(run.status.has_value()) << "the program did not end";
    EXPECT_NE(run.status->ShellStatus(), 0) << run.status->Describe();
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError.rfind("s2slot: ", 0), 0u) << run.standardError;
    EXPECT_EQ(std::count(run.standardError.begin(), run.standardError.end(), '\n'), 1) << run.standardError;
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before);
}

// The keys a terminal sends for End, Home, PgUp and F1 reach the program as
// the BIOS codes it pages and helps with.
TEST(Terminal, PagingKeysAndHelpFromTheTerminal) {
    SampleCopy sample;
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR_START_SCREEN(*terminal);

    terminal->Press(Key::End);
    WAIT_FOR_SCREEN(*terminal, ScreenWithSourcesFrom(5), SourceHighlightOn(*terminal, 10),
                    "the list scrolled to its last savegame");
    terminal->Press(Key::PageUp);
    WAIT_FOR_SCREEN(*terminal, ScreenWithSourcesFrom(4), SourceHighlightOn(*terminal, 0),
                    "eleven rows up: the highlight on savegame 4 at the top");
    terminal->Press(Key::Home);
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 0), "back at the first savegame");

    terminal->Press(Key::F1);
    WAIT_FOR(*terminal, terminal->FindRow("Tasten") == 5 && terminal->FindRow("Bild\u2191 Bild\u2193") != -1,
             "the help frame");
    terminal->Type("x");
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 0), "the screen back after the help");
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
}

// A click on a list row selects it and gives its pane the keyboard; the
// wheel moves the selection as the arrows do.
TEST(Terminal, TheMouseSelectsRowsAndItsWheelMovesTheSelection) {
    SampleCopy sample;
    auto terminal = StartProgram(sample.Path());
    WAIT_FOR_START_SCREEN(*terminal);
    WAIT_FOR(*terminal, terminal->MouseReporting(), "mouse reporting on");

    // Terminal cells count from 1: column 10, row 12 is source row 4.
    terminal->Write("\x1b[<0;10;12M\x1b[<0;10;12m");
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 4), "source row 4 selected");
    terminal->Write("\x1b[<65;10;12M");
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SourceHighlightOn(*terminal, 5), "the wheel one row down");
    terminal->Write("\x1b[<0;60;15M\x1b[<0;60;15m");
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen,
                    SlotHighlightOn(*terminal, 7, 'R') && SourceRowColour(*terminal, 5) == 'r',
                    "slot 7 selected, its pane with the keyboard");
    terminal->Write("\x1b[<64;60;15M");
    WAIT_FOR_SCREEN(*terminal, SampleStartScreen, SlotHighlightOn(*terminal, 6, 'R'), "the wheel one slot up");
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
}

// b after an installation: the question names the slot as it is and the
// title the backup brings back, in the user's language; its yes brings the
// slot's old savegame and line back.
TEST(Terminal, RestoreAsksWithTheBackupsTitleAndBringsTheSlotBack) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        const char* question;
        const char* from;
        const char* yes;
    };
    for (const Case& c :
         {Case{"German", {}, "ersetzt werden?  (j/n)", "aus der Sicherung", "j"},
          Case{"English", {"LC_ALL=en_US.UTF-8"}, "Replace the slot's savegame?  (y/n)", "from the backup", "y"}}) {
        SCOPED_TRACE(c.name);
        SampleCopy sample;
        const Snapshot before = TakeSnapshot(sample.Path());
        Launch launch = ProgramIn(sample.Path());
        launch.environment = c.environment;
        auto terminal = StartProgram(launch);
        WAIT_FOR(*terminal, terminal->FindRow("'Alte Heimat'-04:20") == FirstListRow, "the start screen");
        terminal->Press(Key::Return);
        WAIT_FOR(*terminal, terminal->FindRow(c.question) == 12, "the installation's question");
        terminal->Type(c.yes);
        WAIT_FOR(*terminal, terminal->FindRow("#3    'Insel'-51:00") == FirstListRow, "slot 0 installed");

        terminal->Type("b");
        WAIT_FOR(*terminal, terminal->FindRow(c.question) == 12 && terminal->FindRow(c.from) == 11,
                 "the restore's question");
        EXPECT_NE(terminal->RowText(9).find("#3    'Insel'-51:00"), std::string::npos) << terminal->Dump();
        EXPECT_NE(terminal->RowText(10).find("#3    'Alte Heimat'-04:20"), std::string::npos) << terminal->Dump();
        terminal->Type(c.yes);
        WAIT_FOR(*terminal, terminal->FindRow("'Alte Heimat'-04:20") == FirstListRow, "slot 0 restored");
        terminal->Type("q");
        EXPECT_EXIT_STATUS(*terminal, 0);
        for (const char* prefix : {"cntrl", "conti", "compy", "deskt", "trans", "world", "mails"}) {
            const std::string name = std::string(prefix) + "900.dat";
            EXPECT_TRUE(ReadBytes(sample / name) == before.at(name)) << name << " is the old savegame again";
        }
        EXPECT_TRUE(ReadBytes(sample / "dir.dat") == before.at("dir.dat"));
    }
}

}  // namespace
}  // namespace s2::e2e
