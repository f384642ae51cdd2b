// The start screen, cell by cell: the golden screen for a typical save
// directory, then the rows and cells whose colours or limits matter most.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_screen.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

const std::filesystem::path FixtureFolder = std::filesystem::path(__FILE__).parent_path() / "fixtures";

// The glyphs of cells first to last of a row, as UTF-8.
std::string Cells(const VideoMemory& video, int row, int first, int last) {
    return ScreenText(video, first, row, last - first + 1);
}

// The foreground digits of cells first to last of a row.
std::string Foregrounds(const VideoMemory& video, int row, int first, int last) {
    return ForegroundRow(video, row)
        .substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

// The number of glyphs in a UTF-8 text.
int Glyphs(const std::string& text) {
    int count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

void WriteEmptyDirectory(const TempDir& dir) { WriteFile(dir / "dir.dat", DirDatBytes(0, {})); }

// The window's corners, 0-based as the console keeps them.
void ExpectWindow(const Console& console, int left, int top, int right, int bottom) {
    EXPECT_EQ(console.windowLeft, left);
    EXPECT_EQ(console.windowTop, top);
    EXPECT_EQ(console.windowRight, right);
    EXPECT_EQ(console.windowBottom, bottom);
}

// Four sources, one with an umlaut and one with a 20-character name and three-digit
// hours, and a directory with filled and empty slots at both ends and between.
void WriteTypicalSaveDirectory(const TempDir& dir) {
    WriteSourceSet(dir.Path(), "001.das", "Roemerland", 0);
    WriteSourceSet(dir.Path(), "002.das", "M\x81hlental", 480 * (2 * 60 + 5));
    WriteSourceSet(dir.Path(), "003.das", "Wikingerbucht", 480 * (12 * 60 + 34));
    WriteSourceSet(dir.Path(), "004.das", "Zwanzig Zeichen Name", 480 * (100 * 60));
    WriteFile(dir / "dir.dat", DirDatBytes(1000, {{3, "Erste Mission"},
                                                  {0, ""},
                                                  {12, "Kap der Gr\x81nen"},
                                                  {0, ""},
                                                  {0, ""},
                                                  {1000, "Tausend"},
                                                  {0, ""},
                                                  {0, ""},
                                                  {0, ""},
                                                  {0, ""},
                                                  {7, "Letzter Platz"}}));
}

TEST(StartScreen, MatchesTheGoldenScreen) {
    TestProgram p;
    WriteTypicalSaveDirectory(p.dir);
    p.Start();

    EXPECT_TRUE(MatchesGoldenScreen(p.pc.video, FixtureFolder / "start_screen.txt"));
    // What the main loop starts from: source 0 and slot 0 selected, the left pane
    // active and its list area the window, one-player mode.
    EXPECT_EQ(p.state->selection.ActivePane, Pane::Source);
    EXPECT_EQ(p.state->selection.SourceCursorRow, 0);
    EXPECT_EQ(p.state->selection.SourceTopIndex, 0);
    EXPECT_EQ(p.state->selection.SlotCursor, 0);
    EXPECT_EQ(p.state->PlayerMode, Players::One);
    EXPECT_EQ(p.state->SourceShownLast, 3);
    ExpectWindow(p.state->console, 2, 7, 36, 17);
}

// In English every text stands where the German one does, in the same
// colours; the savegames' names and the slots' titles stay as they are.
TEST(StartScreen, InEnglishMatchesItsGoldenScreen) {
    struct Case {
        const char* what;
        bool withSources;
        const char* fixture;
    };
    for (const Case& c : {Case{"typical", true, "start_screen_en.txt"}, Case{"no source", false, "no_source_en.txt"}}) {
        SCOPED_TRACE(c.what);
        TestProgram p;
        if (c.withSources)
            WriteTypicalSaveDirectory(p.dir);
        else
            WriteEmptyDirectory(p.dir);
        p.state->texts = Texts::ForLanguages(std::vector<std::string>{"en"});
        p.Start();
        EXPECT_TRUE(MatchesGoldenScreen(p.pc.video, FixtureFolder / c.fixture));
    }
}

// The heading counts every source found; the list shows at most eleven, the
// first in light red, the others in white, and nothing below the last one.
TEST(StartScreen, LeftPaneListsUpToElevenSourcesAndCountsAll) {
    struct Case {
        const char* name;
        int sources;
        int shownLast;
    };
    const Case cases[] = {{"one source", 1, 0}, {"eleven sources", 11, 10}, {"25 sources", 25, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        WriteNumberedSources(p.dir.Path(), c.sources);
        WriteEmptyDirectory(p.dir);
        p.Start();
        const VideoMemory& video = p.pc.video;

        const std::string heading = "         Neue Spielstände (" + std::to_string(c.sources) + ")    ";
        EXPECT_EQ(Cells(video, 6, 3, 2 + 27 + static_cast<int>(std::to_string(c.sources).size()) + 5), heading);
        EXPECT_EQ(p.state->SourceShownLast, c.shownLast);
        for (int r = 0; r <= 10; ++r) {
            SCOPED_TRACE("list row " + std::to_string(r));
            const int row = 8 + r;
            if (r > c.shownLast) {
                EXPECT_EQ(Cells(video, row, 3, 37), Repeat(' ', 35));
                continue;
            }
            const std::string text = (r < 10 ? " " : "") + std::to_string(r) + " " + NumberedSourceLine(r);
            const int last = 3 + static_cast<int>(text.size());
            EXPECT_EQ(Cells(video, row, 3, last), " " + text);
            EXPECT_EQ(Foregrounds(video, row, 4, last), Repeat(r == 0 ? 'C' : 'F', last - 3));
        }
    }
}

TEST(StartScreen, WithoutSourcesTheLeftPaneShowsTheMessageInLightRed) {
    TestProgram p;
    WriteFile(p.dir / "dir.dat", DirDatBytes(5, {{5, "Einziger Stand"}}));
    p.Start();
    const VideoMemory& video = p.pc.video;

    EXPECT_EQ(p.state->SourceShownLast, -1);
    EXPECT_EQ(Cells(video, 6, 3, 35), "         Neue Spielstände (0)    ");
    const std::string message[] = {"Keine ladbaren Spielstände", "gefunden!", "Endung \"*.das\""};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(message[i]);
        const int row = 8 + i;
        const int length = Glyphs(message[i]);
        EXPECT_EQ(Cells(video, row, 3, 37), message[i] + Repeat(' ', 35 - length));
        EXPECT_EQ(Foregrounds(video, row, 3, 2 + length), Repeat('C', length));
    }
    for (int row = 11; row <= 18; ++row) EXPECT_EQ(Cells(video, row, 3, 37), Repeat(' ', 35)) << "row " << row;

    // The right pane is painted as usual: row 0 red, the others white.
    EXPECT_EQ(Cells(video, 8, 44, 63), "#5    Einziger Stand");
    EXPECT_EQ(Foregrounds(video, 8, 44, 63), Repeat('4', 20));
    for (int row = 9; row <= 18; ++row) {
        EXPECT_EQ(Cells(video, row, 44, 65), "      <Leerer Eintrag>") << "row " << row;
        EXPECT_EQ(Foregrounds(video, row, 44, 65), Repeat('F', 22)) << "row " << row;
    }
    ExpectWindow(p.state->console, 2, 7, 36, 17);
}

// Row 20: the indicator covers the mode line's blanks but one on each side.
TEST(StartScreen, ModeLineShowsOnePlayerInLightRed) {
    TestProgram p;
    WriteTypicalSaveDirectory(p.dir);
    p.Start();
    const VideoMemory& video = p.pc.video;

    EXPECT_EQ(Cells(video, 20, 18, 59), "Installation im 1-Spieler/2-Spieler -Modus");
    EXPECT_EQ(Cells(video, 20, 33, 33), " ");
    EXPECT_EQ(Cells(video, 20, 53, 53), " ");
    EXPECT_EQ(Foregrounds(video, 20, 18, 32), Repeat('F', 15));  // Installation im
    EXPECT_EQ(Foregrounds(video, 20, 33, 33), "F");
    EXPECT_EQ(Foregrounds(video, 20, 34, 42), Repeat('C', 9));   // 1-Spieler
    EXPECT_EQ(Foregrounds(video, 20, 43, 52), Repeat('E', 10));  // /2-Spieler
    EXPECT_EQ(Foregrounds(video, 20, 53, 59), Repeat('F', 7));   // -Modus
    EXPECT_EQ(Cells(video, 20, 1, 17), Repeat(' ', 17));
    EXPECT_EQ(Cells(video, 20, 60, 80), Repeat(' ', 21));
}

// Row 23: RETURN in yellow over the line's first six blanks, then one blank
// and the white rest of the line from column 12.
TEST(StartScreen, ReturnLineHasItsKeyInYellow) {
    TestProgram p;
    WriteTypicalSaveDirectory(p.dir);
    p.Start();
    const VideoMemory& video = p.pc.video;

    const std::string rest = "ersetzt den rechts gewählte Spielstand durch den links gewählten!";
    EXPECT_EQ(Cells(video, 23, 1, 80), "    RETURN " + rest + "    ");
    EXPECT_EQ(Foregrounds(video, 23, 5, 10), Repeat('E', 6));
    EXPECT_EQ(Foregrounds(video, 23, 11, 76), Repeat('F', 66));
}

// The key line fills row 25 to column 79 and the corner cell goes straight into
// video memory, so the screen has not scrolled: the title is still on row 1.
TEST(StartScreen, KeyLineAndCornerCellLeaveTheTitleOnRowOne) {
    TestProgram p;
    WriteTypicalSaveDirectory(p.dir);
    p.Start();
    const VideoMemory& video = p.pc.video;

    EXPECT_EQ(Cells(video, 25, 1, 80),
              "▒▒ESC Abbruch▒▒▒TAB Schaltet zw. den Fenstern▒▒▒▲▼ Auswahl▒▒▒12 Spielermodus▒▒▒▒");
    std::string keyColours = Repeat('F', 79);
    keyColours.replace(2, 3, "EEE");   // ESC
    keyColours.replace(16, 3, "EEE");  // TAB
    keyColours.replace(48, 2, "EE");   // the two arrows
    keyColours.replace(61, 2, "EE");   // 12
    EXPECT_EQ(Foregrounds(video, 25, 1, 79), keyColours);
    EXPECT_EQ(video.Char(49, 25), 30);
    EXPECT_EQ(video.Char(50, 25), 31);
    EXPECT_EQ(video.Char(80, 25), 177);
    EXPECT_EQ(video.Attr(80, 25), 31);

    EXPECT_EQ(Cells(video, 1, 1, 80),
              "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒ SPIELSTANDINSTALLATION FÜR SIEDLER2-SPIELSTÄNDE ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒");
    EXPECT_EQ(Foregrounds(video, 1, 1, 80), Repeat('F', 80));
    EXPECT_EQ(Cells(video, 24, 1, 80), Repeat(' ', 80));
}

// A list text is written in full at start-up, while the window is the whole
// screen: a slot line longer than the pane runs over the frame and on into the
// next row's first columns, as the program has always drawn it.
TEST(StartScreen, LongSlotLineRunsOverTheFrameUncut) {
    TestProgram p;
    WriteNumberedSources(p.dir.Path(), 1);
    const std::string title34 = "Ein Titel von genau 34 Zeichen ...";
    ASSERT_EQ(title34.size(), 34u);
    WriteFile(p.dir / "dir.dat", DirDatBytes(1000, {{1000, title34 + "abgeschnitten"}}));
    p.Start();
    const VideoMemory& video = p.pc.video;

    // "#1000", a blank and the 34 characters kept of the title: 40 cells from column 44.
    const std::string line = "#1000 " + title34;
    EXPECT_EQ(Cells(video, 8, 44, 80), line.substr(0, 37));
    EXPECT_EQ(Cells(video, 9, 1, 3), line.substr(37));
    EXPECT_EQ(Foregrounds(video, 8, 44, 80), Repeat('4', 37));
    EXPECT_EQ(Foregrounds(video, 9, 1, 3), "444");
    // Slot 1's row and the title still stand where they belong.
    EXPECT_EQ(Cells(video, 9, 44, 65), "      <Leerer Eintrag>");
    EXPECT_EQ(video.Char(1, 1), 177);
}

}  // namespace
}  // namespace s2::test
