// F1, ? and h show the key table over the screen until any key or click; the
// screen then comes back as it was, and the closing key does nothing more.

#include "app/key_help.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace s2::test {
namespace {

// Drives the key help through the main loop with queued input and compares the result with a
// golden screen or with copies taken beforehand. Each test builds its own TestProgram, and
// StartWith prepares the save directory and texts before starting it. RunLoop then works through
// the queued keys and clicks, returning false while the program is to go on and true once it has
// ended. Screen, console and selection are read from the program between such runs.
const std::filesystem::path FixtureFolder = std::filesystem::path(__FILE__).parent_path() / "fixtures";

void StartWith(TestProgram& p, int sources, const std::vector<std::string>& languages = {}) {
    WriteNumberedSources(p.dir.Path(), sources);
    WriteFile(p.dir / "dir.dat", DirDatBytes(3, {{3, "Burg"}}));
    // The texts must be in place before Start, which already paints the screen in them. An empty
    // list gives German, as the first golden case shows.
    p.state->texts = Texts::ForLanguages(languages);
    p.Start();
}

// The console as the loop leaves it between passes.
void ExpectSameConsole(const Console& a, const Console& b) {
    // The window and cursor count as much as the visible cells: later output is placed by them, so
    // a wrong window would misplace the next repaint.
    EXPECT_EQ(a.windowLeft, b.windowLeft);
    EXPECT_EQ(a.windowTop, b.windowTop);
    EXPECT_EQ(a.windowRight, b.windowRight);
    EXPECT_EQ(a.windowBottom, b.windowBottom);
    EXPECT_EQ(a.cursorColumn, b.cursorColumn);
    EXPECT_EQ(a.cursorRow, b.cursorRow);
    EXPECT_EQ(a.attribute, b.attribute);
}

TEST(KeyHelp, ShowsTheKeyTableInTheUsersLanguage) {
    struct Case {
        const char* what;
        int sources;
        std::vector<std::string> languages;
        const char* fixture;
    };
    const Case cases[] = {
        {"German, over the main screen", 3, {}, "help_de.txt"},
        {"English, over the main screen", 3, {"en"}, "help_en.txt"},
        {"German, over the no-source screen", 0, {}, "help_no_source_de.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestProgram p;
        StartWith(p, c.sources, c.languages);
        p.Press(Key::F1);
        EXPECT_FALSE(p.RunLoop()) << "the help waits for a key";
        EXPECT_TRUE(MatchesGoldenScreen(p.pc.video, FixtureFolder / c.fixture));
    }
}

TEST(KeyHelp, AnyKeyOrClickBringsTheScreenBackAndDoesNothingElse) {
    struct Case {
        const char* what;
        KeyboardBuffer::Key open;
        // Without a value, the help is closed by a click instead of a key.
        std::optional<KeyboardBuffer::Key> close;
        int sources;
    };
    // Most closing inputs have an effect of their own on the main screen, such as quitting, moving
    // or installing, so a key passed on would show up in the checks below.
    const Case cases[] = {
        {"F1, closed by ESC", Key::F1, Key::Escape, 3},
        {"?, closed by q", Key::Char('?'), Key::Char('q'), 3},
        {"h, closed by r", Key::Char('h'), Key::Char('r'), 3},
        {"h, closed by down", Key::Char('h'), Key::Down, 3},
        {"F1, closed by RETURN", Key::F1, Key::Return, 3},
        {"h, closed by a click", Key::Char('h'), std::nullopt, 3},
        {"F1 without sources, closed by ESC", Key::F1, Key::Escape, 0},
        {"? without sources, closed by q", Key::Char('?'), Key::Char('q'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestProgram p;
        StartWith(p, c.sources);
        // Copies, not references, because the loop goes on changing both.
        const ScreenImage screen = p.pc.video.bytes;
        const Console console = p.state->console;
        const auto dirDat = ReadFile(p.dir / "dir.dat");
        p.Press(c.open);
        if (c.close)
            p.Press(*c.close);
        else
            p.Click(10, 9);
        EXPECT_FALSE(p.RunLoop()) << "the closing key ended the program";
        EXPECT_EQ(p.pc.video.bytes, screen);
        ExpectSameConsole(p.state->console, console);
        // The click at column 10, row 9 lies on list row 1, so a click passed on would leave 1
        // here.
        EXPECT_EQ(p.state->selection.SourceCursorRow, 0);
        EXPECT_EQ(ReadFile(p.dir / "dir.dat"), dirDat);
        // And the keys act again afterwards.
        p.Press(Key::Char('q'));
        EXPECT_TRUE(p.RunLoop());
    }
}

// Over a screen that a move changed, the help puts back that screen, not the first one.
TEST(KeyHelp, TheScreenComesBackAsItWasWhenHelpWasAsked) {
    TestProgram p;
    StartWith(p, 20);
    // With 20 sources, End scrolls to top index 9 and cursor row 10, which is source 19; Tab then
    // hands the keyboard to the slots.
    p.Press(Key::End);
    p.Press(Key::Tab);
    EXPECT_FALSE(p.RunLoop());
    const ScreenImage screen = p.pc.video.bytes;
    p.Press(Key::F1);
    p.Press(Key::Char('x'));
    p.Press(Key::Down);
    EXPECT_FALSE(p.RunLoop());
    EXPECT_EQ(p.state->selection.SlotCursor, 1) << "down after the help acts in the pane that had the keyboard";
    EXPECT_EQ(p.state->selection.SelectedSource(), 19);
    // Without a changed cell the loop below would pass unchecked.
    EXPECT_EQ(ChangedCells(screen, p.pc.video.bytes).size() > 0, true);
    const std::vector<Cell> changed = ChangedCells(screen, p.pc.video.bytes);
    for (const Cell& cell : changed)
        EXPECT_TRUE(cell.second == 8 || cell.second == 9) << cell.first << "," << cell.second;
}

}  // namespace
}  // namespace s2::test
