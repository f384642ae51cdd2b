// The Windows build as a person meets it, run under wine in a pseudo-terminal
// and read back through libvterm: the console host on its own (its driver),
// and s2slot.exe on a scratch copy of the sample save directory. Each part
// skips, saying why, when its program is not built or wine is missing.
//
// Wine facts built in, not fought:
// - One wine server serves the whole suite (a fresh one per test costs
//   seconds and keeps the terminal open after the program has ended). It is
//   started before the first program, detached from the suite's output, and
//   ended after the last. The prefix lies in the build tree; its drive C: is
//   a real drive C: for the program.
// - Keys are typed only once the terminal has left line mode: wine's console
//   switches it when the program sets its input mode, and keys typed before
//   are echoed or lost.
// - The one colour rule: wine sends light grey (DOS 7) as a plain ESC[m,
//   which leaves foreground and background at the terminal's defaults, and
//   the background stays at its default until wine sets one again. A
//   foreground at its default reads as light grey here; backgrounds are only
//   checked where no light grey comes before them on the row.
//
// What wine cannot show, and stays with the Linux host's tests: a terminal
// that changes its size (wine ignores it), the ending signals (SIGTERM and
// SIGHUP kill wine outright, SIGINT becomes a Ctrl-C event, which is a key),
// Ctrl-C typed as a key (wine's terminal turns it into that event), closing
// the console (wine sends no close event for a terminal), and the screen as
// it was before the program (wine does not draw the console's own buffer
// again when it comes back to the front).
//
// Nothing here measures speed: every wait runs until its condition holds,
// with a deadline far beyond any normal delay.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pty_terminal.hpp"
#include "sample_screen.hpp"
#include "scratch_folder.hpp"

namespace s2::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto Patience = 30s;

// Whether the suite can run wine programs, and if not, why.
struct Wine {
    bool ready = false;
    std::string why;
};
Wine wine;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

int RunQuietly(const std::string& command) { return std::system((command + " </dev/null >/dev/null 2>&1").c_str()); }

// The prefix and the one wine server of the suite.
class WineSuite : public ::testing::Environment {
public:
    void SetUp() override {
        if (access("/usr/bin/wine", X_OK) != 0) {
            wine.why = "wine is not installed (Debian packages wine and wine64)";
            return;
        }
        if (RunQuietly(Quoted(S2SLOT_WINE_RUN) + " --init " + Quoted(S2SLOT_WINE_PREFIX)) != 0) {
            wine.why = "the wine prefix " + std::string(S2SLOT_WINE_PREFIX) + " cannot be made";
            return;
        }
        RunQuietly(Server("-p"));
        // Wine's own services start with the first program and stay with the
        // server; started here, they hold no test's terminal.
        RunQuietly(Quoted(S2SLOT_WINE_RUN) + " " + Quoted(S2SLOT_WINE_PREFIX) + " cmd /c exit");
        wine.ready = true;
    }
    void TearDown() override {
        if (wine.ready) RunQuietly(Server("-k"));
    }

private:
    static std::string Server(const std::string& option) {
        return "WINEPREFIX=" + Quoted(S2SLOT_WINE_PREFIX) + " wineserver " + option;
    }
};

const auto* const suite = ::testing::AddGlobalTestEnvironment(new WineSuite);

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const fs::path& folder) {
    Snapshot files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadBytes(entry.path());
    return files;
}

// A folder on the prefix's drive C:, removed afterwards: a scratch copy of
// the sample save directory, or an empty one.
class DriveCFolder {
public:
    enum class Content { Empty, Sample };
    explicit DriveCFolder(Content content, const std::string& where = "") {
        const fs::path driveC = fs::path(S2SLOT_WINE_PREFIX) / "drive_c";
        if (where.empty()) {
            std::string pattern = (driveC / "s2slot-e2e-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
            path_ = pattern;
        } else {
            path_ = driveC / where;
            fs::create_directories(path_);
        }
        if (content == Content::Sample) fs::copy(S2SLOT_SAMPLE_DIR, path_, fs::copy_options::recursive);
    }
    ~DriveCFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    DriveCFolder(const DriveCFolder&) = delete;
    DriveCFolder& operator=(const DriveCFolder&) = delete;
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Skips the test unless wine and the program are there.
#define REQUIRE_WINE_PROGRAM(program)                                                                            \
    do {                                                                                                         \
        if (!wine.ready) GTEST_SKIP() << wine.why;                                                               \
        if (!fs::exists(program))                                                                                \
            GTEST_SKIP() << (program) << " is not there: the cross build (tools/build-windows) has not made it"; \
    } while (0)

Launch UnderWine(const std::string& program, const fs::path& folder, int rows = 25) {
    Launch launch;
    launch.program = S2SLOT_WINE_RUN;
    launch.arguments = {S2SLOT_WINE_PREFIX, program};
    launch.workingDirectory = folder;
    launch.rows = rows;
    return launch;
}

#define WAIT_FOR(terminal, condition, what)                                                   \
    ASSERT_TRUE((terminal).WaitUntil([&] { return static_cast<bool>(condition); }, Patience)) \
        << "gave up waiting for " << (what) << "\n"                                           \
        << (terminal).Dump()

// Starts a program under wine. Now and then wine starts one that never runs:
// not one byte reaches the terminal (seen once in a CI run of the whole suite,
// at the start of a program that had run a moment before). Such a start, and
// only such a one, is given up and made once more.
std::unique_ptr<PtyTerminal> StartUnderWine(const Launch& launch) {
    auto terminal = std::make_unique<PtyTerminal>(launch);
    if (terminal->WaitUntil([&] { return terminal->BytesReceived() > 0; }, 10s)) return terminal;
    std::cerr << "wine sent nothing in 10 s: starting the program once more\n";
    kill(terminal->Pid(), SIGKILL);
    terminal->WaitForExit(Patience);
    return std::make_unique<PtyTerminal>(launch);
}

// Starts the program and waits until wine's console has taken the terminal
// out of line mode and the condition holds: from then on keys arrive.
#define START_UNDER_WINE(terminal, launch, condition, what) \
    auto terminal = StartUnderWine(launch);                 \
    WAIT_FOR(*terminal, !terminal->LineModeRestored() && (condition), what)

#define EXPECT_EXIT_STATUS(terminal, expected)                                                \
    do {                                                                                      \
        const auto status_ = (terminal).WaitForExit(Patience);                                \
        ASSERT_TRUE(status_.has_value()) << "the program did not end\n" << (terminal).Dump(); \
        EXPECT_EQ(status_->ShellStatus(), (expected)) << status_->Describe();                 \
    } while (0)

// The terminal is as a shell needs it: cursor shown, cooked input with echo.
// Wine's console uses no alternate screen, so there is none to leave.
void ExpectTerminalGivenBack(const PtyTerminal& terminal) {
    EXPECT_TRUE(terminal.CursorVisible()) << "the cursor was left hidden";
    EXPECT_TRUE(terminal.LineModeRestored()) << "the terminal was left in raw mode or without echo";
}

// The foreground as a letter, with wine's colour rule: W bright white, Y
// bright yellow, R light red, r red, w light grey (the terminal's default).
char ColourLetter(const TerminalColour& colour) {
    if (colour.kind == TerminalColour::Kind::Default) return 'w';
    if (colour.kind != TerminalColour::Kind::Indexed) return '?';
    switch (colour.index) {
        case Palette::BrightWhite: return 'W';
        case Palette::BrightYellow: return 'Y';
        case Palette::BrightRed: return 'R';
        case Palette::Red: return 'r';
        case Palette::White: return 'w';
        default: return '?';
    }
}

std::vector<std::string> ScreenText(const PtyTerminal& terminal) {
    std::vector<std::string> text;
    for (int row = 0; row < 25; ++row) text.push_back(terminal.Text(row, 0, 80));
    return text;
}

std::vector<std::string> ScreenColours(const PtyTerminal& terminal) {
    std::vector<std::string> letters;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column) {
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
    for (std::size_t row = 0; row < expected.size(); ++row)
        if (row >= actual.size() || actual[row] != expected[row])
            differences += "row " + std::to_string(row) + "\n  expected |" + expected[row] + "|\n  actual   |" +
                           (row < actual.size() ? actual[row] : std::string("(none)")) + "|\n";
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " differ:\n" << differences;
}

// Every cell of the rows has the given background; else the first that has not.
::testing::AssertionResult BackgroundIs(const PtyTerminal& terminal, int paletteIndex, int firstRow = 0,
                                        int lastRow = 24) {
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = 0; column < 80; ++column) {
            const TerminalCell cell = terminal.Cell(row, column);
            if (!cell.background.IsIndex(paletteIndex))
                return ::testing::AssertionFailure() << "cell (row " << row << ", column " << column << ") '"
                                                     << cell.text << "' has background " << cell.background.Describe();
        }
    return ::testing::AssertionSuccess();
}

// The rule of the file's head: every cell has the given background up to the
// first cell on its row that wine sent as light grey (a plain ESC[m, which
// drops the background too); else the first cell that has not. The console's
// last row wine draws with the terminal's default background: it is left out.
::testing::AssertionResult BackgroundIsBeforeLightGrey(const PtyTerminal& terminal, int paletteIndex) {
    for (int row = 0; row <= 23; ++row)
        for (int column = 0; column < 80; ++column) {
            const TerminalCell cell = terminal.Cell(row, column);
            if (cell.foreground.kind == TerminalColour::Kind::Default) break;
            if (!cell.background.IsIndex(paletteIndex))
                return ::testing::AssertionFailure() << "cell (row " << row << ", column " << column << ") '"
                                                     << cell.text << "' has background " << cell.background.Describe();
        }
    return ::testing::AssertionSuccess();
}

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

int ErrorReportRow(const PtyTerminal& terminal, const std::string& code) {
    for (int row = 0; row < terminal.Rows(); ++row)
        if (IsErrorReport(terminal.RowText(row), code)) return row;
    return -1;
}

// A notice in the terminal that names the size it needs and the size it has.
// Both screens shown here have a blank row to leave out: they need 80x24,
// as the terminal host says too.
bool SmallWindowNoticeShown(const PtyTerminal& terminal, const std::string& size, const std::string& needed = "80x24") {
    // The rows as one text, each run of blanks one space, as the notice's words were broken.
    std::string text;
    for (int row = 0; row < terminal.Rows(); ++row)
        for (char c : terminal.RowText(row) + " ")
            if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
    return text.find("mindestens " + needed) != std::string::npos && text.find(size) != std::string::npos &&
           text.find("mit q beenden") != std::string::npos;
}

// ---------------------------------------------------------------------------
// The console host on its own, through its driver.

const std::string Driver = S2SLOT_WINDOWS_DRIVER;

// The driver's screen (see tests/windows/console_host_driver.cpp).
const std::vector<std::string> DriverRows = {
    "CONSOLE HOST DRIVER", "╔══╗ äöüÄÖÜß ▒░▓ ►▲",    "light red",          "red",
    "white on light grey", "blinking white on blue", "light grey on blue", "yellow on light grey",
};
const std::vector<std::string> DriverColours = {
    "WWWWWWW WWWW WWWWWW", "YYYY YYYYYYY YYY YY",    "RRRRR RRR",          "rrr",
    "WWWWW WW WWWWW WWWW", "WWWWWWWW WWWWW WW WWWW", "wwwww wwww ww wwww", "YYYYYY YY YYYYY YYYY",
};

bool DriverStarted(const PtyTerminal& terminal) { return terminal.RowText(9).rfind("KEYS", 0) == 0; }

// The keys the driver has seen, newest first, as "character:scan".
std::string DriverKeys(const PtyTerminal& terminal) {
    const std::string row = terminal.RowText(9);
    const std::size_t end = row.find_last_not_of(' ');
    return row.size() > 5 && end != std::string::npos && end >= 5 ? row.substr(5, end - 4) : "";
}

TEST(WineConsoleHost, ShowsTheScreenInItsGlyphsAndColours) {
    REQUIRE_WINE_PROGRAM(Driver);
    DriveCFolder folder(DriveCFolder::Content::Empty);
    START_UNDER_WINE(terminal, UnderWine(Driver, folder.Path()), DriverStarted(*terminal), "the driver's screen");
    terminal->WaitForQuiet(200ms, Patience);

    std::vector<std::string> rows, colours;
    for (std::size_t row = 0; row < DriverRows.size(); ++row) {
        const std::size_t width = DriverColours[row].size();
        rows.push_back(terminal->Text(static_cast<int>(row), 0, static_cast<int>(width)));
        std::string letters;
        for (int column = 0; column < static_cast<int>(width); ++column) {
            const TerminalCell cell = terminal->Cell(static_cast<int>(row), column);
            letters += cell.text == " " ? ' ' : ColourLetter(cell.foreground);
        }
        colours.push_back(letters);
    }
    EXPECT_TRUE(RowsEqual("rows", DriverRows, rows));
    EXPECT_TRUE(RowsEqual("foregrounds", DriverColours, colours));
    EXPECT_TRUE(BackgroundIs(*terminal, Palette::Blue, 0, 3));
    // The blink bit is no bright background on the console.
    EXPECT_TRUE(BackgroundIs(*terminal, Palette::Blue, 5, 5));
    EXPECT_TRUE(terminal->Cell(4, 0).background.IsIndex(Palette::White)) << "white on light grey";
    EXPECT_FALSE(terminal->Cell(5, 0).blink);
    EXPECT_EQ(terminal->Text(24, 79, 1), "▒") << "the bottom-right cell";
    EXPECT_FALSE(terminal->CursorVisible());

    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
}

struct KeyCase {
    const char* name;
    std::string typed;
    std::string stored;  // character and scan code as the BIOS stores them
};

TEST(WineConsoleHost, KeysReachTheKeyboardBufferAsTheBiosStoresThem) {
    REQUIRE_WINE_PROGRAM(Driver);
    DriveCFolder folder(DriveCFolder::Content::Empty);
    START_UNDER_WINE(terminal, UnderWine(Driver, folder.Path()), DriverStarted(*terminal), "the driver's screen");
    const KeyCase keys[] = {
        {"up", "\x1b[A", "00:48"},    {"down", "\x1b[B", "00:50"}, {"left", "\x1b[D", "00:4B"},
        {"right", "\x1b[C", "00:4D"}, {"tab", "\t", "09:0F"},      {"return", "\r", "0D:1C"},
        {"1", "1", "31:02"},          {"j", "j", "6A:24"},         {"u umlaut", "ü", "81:00"},
        {"F1", "\x1bOP", "00:3B"},
    };
    // One key at a time: each must be the newest the driver shows before the next.
    std::string seen;
    for (const KeyCase& key : keys) {
        SCOPED_TRACE(key.name);
        terminal->Type(key.typed);
        seen = key.stored + (seen.empty() ? "" : " " + seen);
        WAIT_FOR(*terminal, DriverKeys(*terminal).rfind(seen.substr(0, 60), 0) == 0, "the key " + key.stored);
    }
    // ESC comes as its own key at once, and ends the driver as it ends s2slot.
    terminal->Press(Key::Escape);
    EXPECT_EXIT_STATUS(*terminal, 0);
}

TEST(WineConsoleHost, QuitClearsTheScreenAndGivesTheTerminalBack) {
    REQUIRE_WINE_PROGRAM(Driver);
    DriveCFolder folder(DriveCFolder::Content::Empty);
    START_UNDER_WINE(terminal, UnderWine(Driver, folder.Path()), DriverStarted(*terminal), "the driver's screen");
    terminal->Type("b");
    WAIT_FOR(*terminal, terminal->Bells() == 1, "the beep as a bell in the terminal");
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
    ExpectTerminalGivenBack(*terminal);
    EXPECT_EQ(terminal->FindRow("CONSOLE HOST DRIVER"), -1) << terminal->Dump();
}

TEST(WineConsoleHost, TheErrorReportStandsInTheShellWithItsStatus) {
    REQUIRE_WINE_PROGRAM(Driver);
    DriveCFolder folder(DriveCFolder::Content::Empty);
    START_UNDER_WINE(terminal, UnderWine(Driver, folder.Path()), DriverStarted(*terminal), "the driver's screen");
    terminal->Type("e");
    EXPECT_EXIT_STATUS(*terminal, 2);
    ExpectTerminalGivenBack(*terminal);
    EXPECT_NE(ErrorReportRow(*terminal, "002"), -1) << "no error report\n" << terminal->Dump();
}

TEST(WineConsoleHost, ASmallWindowShowsANoticeAndQuitsOnQ) {
    REQUIRE_WINE_PROGRAM(Driver);
    DriveCFolder folder(DriveCFolder::Content::Empty);
    START_UNDER_WINE(terminal, UnderWine(Driver, folder.Path(), 23), SmallWindowNoticeShown(*terminal, "80x23"),
                     "the notice for a window of 80x23");
    EXPECT_EQ(terminal->FindRow("CONSOLE HOST DRIVER"), -1) << terminal->Dump();
    // Keys at the notice reach nothing; each has a pause of its own.
    for (const std::string key : {"\x1b[B", "\t", "2", "\r"}) {
        terminal->Type(key);
        terminal->WaitForQuiet(150ms, Patience);
    }
    EXPECT_TRUE(SmallWindowNoticeShown(*terminal, "80x23")) << terminal->Dump();
    EXPECT_FALSE(terminal->Status().has_value()) << "a key at the notice ended the program";
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
    ExpectTerminalGivenBack(*terminal);
}

// Under wine Ctrl-C comes as a Ctrl-C event rather than as a key: it must end nothing.
TEST(WineConsoleHost, CtrlCEndsNothing) {
    REQUIRE_WINE_PROGRAM(Driver);
    DriveCFolder folder(DriveCFolder::Content::Empty);
    START_UNDER_WINE(terminal, UnderWine(Driver, folder.Path()), DriverStarted(*terminal), "the driver's screen");
    terminal->Type("\x03");
    terminal->WaitForQuiet(500ms, Patience);
    EXPECT_FALSE(terminal->Status().has_value()) << "Ctrl-C ended the program";
    terminal->Type("j");
    WAIT_FOR(*terminal, DriverKeys(*terminal).rfind("6A:24", 0) == 0, "a key after Ctrl-C");
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
}

// ---------------------------------------------------------------------------
// s2slot.exe, the whole program.

const std::string Program = S2SLOT_WINDOWS_PROGRAM;

bool StartScreenShown(const PtyTerminal& terminal) { return ScreenText(terminal) == SampleStartScreen; }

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

bool SourceHighlightOn(const PtyTerminal& terminal, int highlighted) {
    for (int row = 0; row <= 10; ++row)
        if (RowColour(terminal, row, SourceTextColumn) != (row == highlighted ? 'R' : 'W')) return false;
    return true;
}

bool SlotHighlightOn(const PtyTerminal& terminal, int highlighted, char colour) {
    for (int row = 0; row <= 10; ++row)
        if (RowColour(terminal, row, SlotTextColumn) != (row == highlighted ? colour : 'W')) return false;
    return true;
}

TEST(WineS2slot, StartScreenShowsTheSampleInItsColours) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    START_UNDER_WINE(terminal, UnderWine(Program, sample.Path()), StartScreenShown(*terminal), "the start screen");
    terminal->WaitForQuiet(200ms, Patience);
    EXPECT_TRUE(RowsEqual("start screen rows", SampleStartScreen, ScreenText(*terminal)));
    EXPECT_TRUE(RowsEqual("start screen foregrounds", SampleStartColours, ScreenColours(*terminal)));
    EXPECT_TRUE(BackgroundIsBeforeLightGrey(*terminal, Palette::Blue));
    EXPECT_FALSE(terminal->CursorVisible());
    EXPECT_EQ(terminal->Bells(), 0);
    terminal->Press(Key::Escape);
    EXPECT_EXIT_STATUS(*terminal, 0);
}

TEST(WineS2slot, ArrowsAndTabMoveTheSelection) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    START_UNDER_WINE(terminal, UnderWine(Program, sample.Path()), StartScreenShown(*terminal), "the start screen");

    terminal->Press(Key::Down);
    WAIT_FOR(*terminal, StartScreenShown(*terminal) && SourceHighlightOn(*terminal, 1), "the highlight on source 1");
    terminal->Press(Key::Up);
    WAIT_FOR(*terminal, SourceHighlightOn(*terminal, 0), "the highlight back on source 0");
    terminal->Press(Key::Tab);
    WAIT_FOR(*terminal, SlotHighlightOn(*terminal, 0, 'R') && RowColour(*terminal, 0, SourceTextColumn) == 'r',
             "the slot pane taking the keyboard");
    terminal->Press(Key::Down);
    WAIT_FOR(*terminal, SlotHighlightOn(*terminal, 1, 'R'), "the highlight on slot 1");
    terminal->Press(Key::Left);
    WAIT_FOR(*terminal, SourceHighlightOn(*terminal, 0) && SlotHighlightOn(*terminal, 1, 'r'),
             "the source pane back, slot 1 red");
    EXPECT_TRUE(BackgroundIsBeforeLightGrey(*terminal, Palette::Blue));
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
}

TEST(WineS2slot, InstallingIntoAnEmptySlotWritesItsFilesAndTitle) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    START_UNDER_WINE(terminal, UnderWine(Program, sample.Path()), StartScreenShown(*terminal), "the start screen");

    terminal->Press(Key::Tab);
    WAIT_FOR(*terminal, SlotHighlightOn(*terminal, 0, 'R'), "the slot pane taking the keyboard");
    terminal->Press(Key::Down);
    WAIT_FOR(*terminal, SlotHighlightOn(*terminal, 1, 'R'), "the empty slot 1 selected");
    terminal->Press(Key::Return);
    WAIT_FOR(*terminal, terminal->FindRow("ersetzt werden?  (j/n)") == 12, "the question in its frame");
    EXPECT_TRUE(terminal->Cell(9, 19).background.IsIndex(Palette::White)) << "the frame is light grey";
    terminal->Type("j");
    WAIT_FOR(*terminal, terminal->Text(FirstListRow + 1, SlotTextColumn, 19) == "#24   'Insel'-51:00",
             "the new title in slot 1");
    terminal->Press(Key::Escape);
    EXPECT_EXIT_STATUS(*terminal, 0);

    for (const char* prefix : {"cntrl", "conti", "compy", "deskt", "trans", "world", "mails"}) {
        SCOPED_TRACE(prefix);
        EXPECT_TRUE(ReadBytes(sample / (std::string(prefix) + "901.dat")) ==
                    ReadBytes(sample / (std::string(prefix) + "001.das")))
            << "the slot file is a byte-for-byte copy";
    }
    const std::string directory = ReadBytes(sample / "dir.dat");
    ASSERT_EQ(directory.size(), 631u);
    EXPECT_EQ(directory.substr(0, 4), std::string("\x18\0\0\0", 4)) << "last save number 24";
    EXPECT_EQ(directory.substr(4 + 57 + 7, 14), std::string("'Insel'-51:00\0", 14));
}

// The Windows and the POSIX program on one save directory each see the
// other's hold (wine takes a Windows program's byte-range locks as the
// Linux kernel's, which the POSIX program's locks meet), and the refusal
// names the holder from its lock file.
TEST(WineS2slot, TheWindowsAndThePosixProgramSeeEachOthersHold) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    const Snapshot before = TakeSnapshot(sample.Path());
    const auto refusedBy = [&](const Launch& launch, const std::string& holder) {
        PtyTerminal second(launch);
        const auto status = second.WaitForExit(Patience);
        ASSERT_TRUE(status.has_value()) << "the second s2slot did not end\n" << second.Dump();
        EXPECT_EQ(status->ShellStatus(), 1) << second.Output();
        // As the terminal shows it (wine's console draws the line in pieces): two rows, wrapped.
        const std::string shown = second.RowText(0) + second.RowText(1);
        EXPECT_EQ(shown.rfind("s2slot: in diesem Spielstandverzeichnis arbeitet schon ein anderes s2slot (Prozess ", 0),
                  0u)
            << second.Dump();
        EXPECT_NE(shown.find(", " + holder + ")"), std::string::npos) << second.Dump();
    };
    Launch native;
    native.program = S2SLOT_PROGRAM;
    native.workingDirectory = sample.Path();
    {
        START_UNDER_WINE(windows, UnderWine(Program, sample.Path()), StartScreenShown(*windows), "the start screen");
        refusedBy(native, "Windows");
        windows->Type("q");
        EXPECT_EXIT_STATUS(*windows, 0);
    }
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before) << "the Windows program left its lock file behind";
    {
        PtyTerminal posix(native);
        WAIT_FOR(posix, StartScreenShown(posix), "the POSIX program's start screen");
        refusedBy(UnderWine(Program, sample.Path()), "POSIX");
        posix.Type("q");
        EXPECT_EXIT_STATUS(posix, 0);
    }
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before) << "the POSIX program left its lock file behind";
}

TEST(WineS2slot, QuitKeysEndWithStatusZeroAndChangeNothing) {
    REQUIRE_WINE_PROGRAM(Program);
    for (const std::string quit : {"\x1b", "q"}) {
        SCOPED_TRACE(quit == "q" ? "q" : "ESC");
        DriveCFolder sample(DriveCFolder::Content::Sample);
        const Snapshot before = TakeSnapshot(sample.Path());
        START_UNDER_WINE(terminal, UnderWine(Program, sample.Path()), StartScreenShown(*terminal), "the start screen");
        terminal->Type(quit);
        EXPECT_EXIT_STATUS(*terminal, 0);
        ExpectTerminalGivenBack(*terminal);
        EXPECT_EQ(terminal->FindRow("SPIELSTANDINSTALLATION"), -1) << "the screen was not cleared\n"
                                                                   << terminal->Dump();
        EXPECT_TRUE(TakeSnapshot(sample.Path()) == before) << "quitting changed files";
    }
}

TEST(WineS2slot, FailedStartReportsTheRuntimeErrorWithItsStatus) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    fs::remove(sample / "dir.dat");
    const Snapshot before = TakeSnapshot(sample.Path());
    auto terminal = std::make_unique<PtyTerminal>(UnderWine(Program, sample.Path()));
    EXPECT_EXIT_STATUS(*terminal, 2);
    ExpectTerminalGivenBack(*terminal);
    EXPECT_NE(ErrorReportRow(*terminal, "002"), -1) << "no error report\n" << terminal->Dump();
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before) << "the failed start changed files";
}

// C:\BP\SIEDLER2 is the development directory: the program beeps once and
// works on C:\SIEDLER2\SAVE. Under wine C: is the prefix's drive_c.
TEST(WineS2slot, TheDevelopmentDirectoryWorksOnTheGamesSaveDirectory) {
    REQUIRE_WINE_PROGRAM(Program);
    // The suite's own prefix: what an earlier run may have left goes first.
    const fs::path driveC = fs::path(S2SLOT_WINE_PREFIX) / "drive_c";
    fs::remove_all(driveC / "SIEDLER2");
    fs::remove_all(driveC / "BP");
    const DriveCFolder games(DriveCFolder::Content::Empty, "SIEDLER2");
    const DriveCFolder save(DriveCFolder::Content::Sample, "SIEDLER2/SAVE");
    const DriveCFolder development(DriveCFolder::Content::Empty, "BP/SIEDLER2");
    START_UNDER_WINE(terminal, UnderWine(Program, development.Path()), StartScreenShown(*terminal),
                     "the save directory's start screen");
    WAIT_FOR(*terminal, terminal->Bells() == 1, "one beep");
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
    EXPECT_EQ(terminal->Bells(), 1);
}

TEST(WineS2slot, ASmallWindowShowsANoticeAndQuitsOnQ) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    const Snapshot before = TakeSnapshot(sample.Path());
    START_UNDER_WINE(terminal, UnderWine(Program, sample.Path(), 23), SmallWindowNoticeShown(*terminal, "80x23"),
                     "the notice for a window of 80x23");
    terminal->Press(Key::Return);
    terminal->WaitForQuiet(300ms, Patience);
    EXPECT_EQ(terminal->FindRow("(j/n)"), -1) << "RETURN at the notice reached the program\n" << terminal->Dump();
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before);
}

// A window of 24 rows shows the screen without its top-most blank row (row 1),
// as on Linux; keys act as ever.
TEST(WineS2slot, TwentyFourRowsShowTheScreenWithoutItsTopMostBlankRow) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    std::vector<std::string> expected = SampleStartScreen;
    expected.erase(expected.begin() + 1);
    const auto shown = [&](const PtyTerminal& terminal) {
        std::vector<std::string> text;
        for (int row = 0; row < 24; ++row) text.push_back(terminal.Text(row, 0, 80));
        return text;
    };
    START_UNDER_WINE(terminal, UnderWine(Program, sample.Path(), 24), shown(*terminal) == expected,
                     "the start screen in 24 rows");
    // One row up, the list's row of source 1 stands where source 0 stood.
    terminal->Press(Key::Down);
    WAIT_FOR(*terminal, RowColour(*terminal, 0, SourceTextColumn) == 'R', "the highlight on source 1");
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
}

TEST(WineS2slot, WithoutAConsoleTheProgramRefusesAndTouchesNothing) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    const Snapshot before = TakeSnapshot(sample.Path());
    const PlainRun run = RunWithoutTerminal(UnderWine(Program, sample.Path()), Patience);
    ASSERT_TRUE(run.status.has_value()) << "the program did not end";
    EXPECT_NE(run.status->ShellStatus(), 0) << run.status->Describe();
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError.rfind("s2slot: ", 0), 0u) << run.standardError;
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before);
}

// Windows reports English as the display language: wine takes it from the
// locale its process is started in, which tools/wine-run sets from this.
const std::string EnglishWindows = "S2SLOT_WINE_LOCALE=en_US.UTF-8";

// What a run without a console wrote on standard output, CR LF read as LF.
std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

TEST(WineS2slot, HelpAndSlashQuestionMarkPrintTheUsage) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder folder(DriveCFolder::Content::Empty);
    struct Case {
        const char* option;
        std::vector<std::string> environment;
        const char* start;
        const char* readme;
    };
    for (const Case& c : {Case{"--help", {}, "Aufruf: s2slot [OPTION]... [VERZEICHNIS]\n", "LIESMICH.txt"},
                          Case{"/?", {}, "Aufruf: s2slot [OPTION]... [VERZEICHNIS]\n", "LIESMICH.txt"},
                          Case{"/?", {EnglishWindows}, "Usage: s2slot [OPTION]... [DIRECTORY]\n", "README.txt"}}) {
        SCOPED_TRACE(c.option);
        Launch launch = UnderWine(Program, folder.Path());
        launch.arguments.push_back(c.option);
        launch.environment = c.environment;
        const PlainRun run = RunWithoutTerminal(launch, Patience);
        ASSERT_TRUE(run.status.has_value()) << "the program did not end";
        EXPECT_EQ(run.status->ShellStatus(), 0) << run.status->Describe();
        const std::string shown = WithoutCarriageReturns(run.standardOutput);
        EXPECT_EQ(shown.rfind(c.start, 0), 0u) << shown;
        EXPECT_NE(shown.find("  /?  "), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.readme), std::string::npos) << shown;
        EXPECT_EQ(run.standardError, "");
    }
}

// "/x" is an option there, as Windows programs write theirs, and one that
// s2slot lacks: refused with status 2, not taken for a folder.
TEST(WineS2slot, ASlashOptionItLacksIsRefused) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder folder(DriveCFolder::Content::Empty);
    Launch launch = UnderWine(Program, folder.Path());
    launch.arguments.push_back("/x");
    const PlainRun run = RunWithoutTerminal(launch, Patience);
    ASSERT_TRUE(run.status.has_value()) << "the program did not end";
    EXPECT_EQ(run.status->ShellStatus(), 2) << run.status->Describe();
    EXPECT_EQ(WithoutCarriageReturns(run.standardError), "s2slot: '/x': unbekannte Option; siehe \"s2slot --help\"\n");
}

// In a console the help goes to the console itself, umlauts and arrows included.
TEST(WineS2slot, HelpInAConsoleShowsItsCharacters) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder folder(DriveCFolder::Content::Empty);
    // Tall enough for all of the help, whose first lines are looked for.
    Launch launch = UnderWine(Program, folder.Path(), 60);
    launch.arguments.push_back("/?");
    auto terminal = StartUnderWine(launch);
    const auto status = terminal->WaitForExit(Patience);
    ASSERT_TRUE(status.has_value()) << terminal->Dump();
    EXPECT_EQ(status->ShellStatus(), 0);
    EXPECT_NE(terminal->FindRow("Installiert weitergegebene SIEDLER2-Spielst\u00e4nde"), -1) << terminal->Dump();
    EXPECT_NE(terminal->FindRow("Bild\u2191 Bild\u2193"), -1) << terminal->Dump();
}

// A save folder named on the command line, by a relative name with blanks
// and by its full Windows path, works as if s2slot had been started in it.
TEST(WineS2slot, ADirectoryArgumentIsWorkedIn) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample, "s2slot e2e save");
    for (const std::string argument : {"s2slot e2e save", "C:\\s2slot e2e save"}) {
        SCOPED_TRACE(argument);
        Launch launch = UnderWine(Program, sample.Path().parent_path());
        launch.arguments.push_back(argument);
        START_UNDER_WINE(terminal, launch, StartScreenShown(*terminal), "the start screen");
        terminal->Type("q");
        EXPECT_EXIT_STATUS(*terminal, 0);
    }
    Launch missing = UnderWine(Program, sample.Path().parent_path());
    missing.arguments.push_back("no such folder");
    const PlainRun run = RunWithoutTerminal(missing, Patience);
    ASSERT_TRUE(run.status.has_value());
    EXPECT_EQ(run.status->ShellStatus(), 1);
    EXPECT_EQ(run.standardError.rfind("s2slot: 'no such folder': kann nicht in das Verzeichnis wechseln: ", 0), 0u)
        << run.standardError;
}

TEST(WineS2slot, AnEnglishWindowsGetsTheEnglishStartScreen) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    Launch launch = UnderWine(Program, sample.Path());
    launch.environment = {EnglishWindows};
    const std::vector<std::string> expected = SampleStartScreenInEnglish();
    const auto shown = [&](const PtyTerminal& terminal) {
        std::vector<std::string> text;
        for (int row = 0; row < 25; ++row) text.push_back(terminal.Text(row, 0, 80));
        return text;
    };
    START_UNDER_WINE(terminal, launch, shown(*terminal) == expected, "the English start screen");
    terminal->Type("q");
    EXPECT_EXIT_STATUS(*terminal, 0);
}

// --- The actions without the screen ---------------------------------------

// What a run of s2slot.exe under wine, or of the Linux program, wrote and how it ended.
struct ActionRun {
    int status = -1;
    std::string standardOutput, standardError;  // CR LF read as LF
};

ActionRun RunActionUnderWine(const fs::path& folder, std::vector<std::string> arguments) {
    Launch launch = UnderWine(Program, folder);
    for (std::string& argument : arguments) launch.arguments.push_back(std::move(argument));
    const PlainRun run = RunWithoutTerminal(launch, Patience);
    EXPECT_TRUE(run.status.has_value()) << "the program did not end";
    return {run.status ? run.status->ShellStatus() : -1, WithoutCarriageReturns(run.standardOutput),
            WithoutCarriageReturns(run.standardError)};
}

ActionRun RunActionOnLinux(const fs::path& folder, std::vector<std::string> arguments) {
    Launch launch;
    launch.program = S2SLOT_PROGRAM;
    launch.workingDirectory = folder;
    launch.arguments = std::move(arguments);
    const PlainRun run = RunWithoutTerminal(launch, Patience);
    EXPECT_TRUE(run.status.has_value()) << "the program did not end";
    return {run.status ? run.status->ShellStatus() : -1, run.standardOutput, run.standardError};
}

// Each action does under wine what it does on Linux: the same output, the
// same status, the same files afterwards.
TEST(WineS2slot, ActionsDoWhatTheyDoOnLinux) {
    REQUIRE_WINE_PROGRAM(Program);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {"--list", {"--list"}, 0},
        {"--json", {"--json"}, 0},
        {"--install", {"--install", "0", "--slot", "3", "--yes"}, 0},
        {"--install by name into an empty slot, two players",
         {"--install", "cntrl002.das", "--slot=2", "--players", "2", "--yes"},
         0},
        {"--renumber", {"--renumber", "--yes"}, 0},
        {"--check, clean", {"--check"}, 0},
        {"no --yes without a console", {"--install", "0", "--slot", "1"}, 2},
        {"slot 12", {"--install", "0", "--slot", "12", "--yes"}, 2},
        {"an unknown source", {"--install", "16", "--slot", "1", "--yes"}, 2},
        {"a missing component file", {"--install", "4", "--slot", "1", "--yes"}, 2},
        {"--restore of a slot without backups", {"--restore", "1", "--yes"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriveCFolder underWine(DriveCFolder::Content::Sample);
        drive::ScratchFolder onLinux("s2slot-wine-actions", S2SLOT_SAMPLE_DIR);
        const ActionRun windows = RunActionUnderWine(underWine.Path(), c.arguments);
        const ActionRun linux = RunActionOnLinux(onLinux.Path(), c.arguments);
        EXPECT_EQ(windows.status, c.status) << windows.standardError;
        EXPECT_EQ(linux.status, c.status) << linux.standardError;
        EXPECT_EQ(windows.standardOutput, linux.standardOutput);
        EXPECT_EQ(windows.standardError, linux.standardError);
        EXPECT_TRUE(TakeSnapshot(underWine.Path()) == TakeSnapshot(onLinux.Path())) << "the files differ";
    }
}

TEST(WineS2slot, CheckNamesALeftoverAndChangesNothing) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    std::ofstream(sample / "s2slot04.jnl") << "kept";
    fs::copy_file(sample / "cntrl902.dat", sample / "cntrl902.s2o");
    const Snapshot before = TakeSnapshot(sample.Path());
    const ActionRun run = RunActionUnderWine(sample.Path(), {"--check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardOutput.rfind("s2slot: 's2slot04.jnl': ein aufgehobenes Journal", 0), 0u)
        << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("\ns2slot: 'cntrl902.s2o': eine ältere Sicherungskopie"), std::string::npos)
        << run.standardOutput;
    EXPECT_EQ(std::count(run.standardOutput.begin(), run.standardOutput.end(), '\n'), 2);
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before);
}

// In a console the question is asked as a line and answered by one; the
// screen's program holding the folder keeps every action out.
TEST(WineS2slot, InAConsoleInstallAsksAndAHeldFolderIsRefused) {
    REQUIRE_WINE_PROGRAM(Program);
    DriveCFolder sample(DriveCFolder::Content::Sample);
    const Snapshot before = TakeSnapshot(sample.Path());
    {
        Launch launch = UnderWine(Program, sample.Path());
        for (const char* argument : {"--install", "0", "--slot", "3"}) launch.arguments.push_back(argument);
        auto terminal = StartUnderWine(launch);
        // The answer is typed once wine's console has the terminal out of line mode, as keys are.
        WAIT_FOR(*terminal,
                 !terminal->LineModeRestored() && terminal->FindRow("durch 'Insel'-51:00 ersetzt werden? (j/n)") != -1,
                 "the question");
        terminal->Type("n\r");
        EXPECT_EXIT_STATUS(*terminal, 1);
        EXPECT_NE(terminal->FindRow("s2slot: nichts geändert"), -1) << terminal->Dump();
    }
    EXPECT_TRUE(TakeSnapshot(sample.Path()) == before);

    START_UNDER_WINE(screen, UnderWine(Program, sample.Path()), StartScreenShown(*screen), "the start screen");
    const ActionRun refused = RunActionUnderWine(sample.Path(), {"--install", "0", "--slot", "3", "--yes"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(
        refused.standardError.rfind("s2slot: in diesem Spielstandverzeichnis arbeitet schon ein anderes s2slot", 0), 0u)
        << refused.standardError;
    screen->Type("q");
    EXPECT_EXIT_STATUS(*screen, 0);
    const Snapshot after = TakeSnapshot(sample.Path());
    EXPECT_TRUE(after == before);
}

}  // namespace
}  // namespace s2::e2e
