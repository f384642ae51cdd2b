// Start-up, the main loop's key dispatch and shutdown, driven by scripted keys
// on a save directory in a temporary folder.

#include "app/shell.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace s2 {
namespace {

namespace fs = std::filesystem;
namespace Key = test::Key;
using test::DirDatBytes;
using test::FolderContents;
using test::TestProgram;
using test::WriteFile;
using test::WriteSourceSet;

// dir.dat whose first slot carries title, and sources source savegames.
void MakeSaveDirectory(const fs::path& folder, int sources, const std::string& title = "Burg am Meer") {
    // Creates missing parents too, which the nested folders of the directory tests need, and
    // accepts a folder that is already there.
    fs::create_directories(folder);
    // The tests that press r expect the bytes of dir.dat to change, so the numbers must stay such
    // that renumbering alters them.
    WriteFile(folder / "dir.dat", DirDatBytes(7, {{3, title}, {5, "Insel"}}));
    // With sources at 0 nothing is written here and the source list stays empty. The fixed "00"
    // keeps the number at three digits only up to 9 sources.
    for (int i = 1; i <= sources; ++i)
        WriteSourceSet(folder, "00" + std::to_string(i) + ".das", "Spiel " + std::to_string(i), 480 * 60 * i);
}

// What a key could change: the screen, the save directory and the settings.
struct Snapshot {
    // Held as a copy, not a reference, so that later drawing cannot change what it is compared
    // with.
    VideoMemory video;
    std::map<std::string, std::string> files;
    Players playerMode;
    Pane pane;
    int sourceRow, sourceTop, slot;

    // Reads p.state, so the tests take it after Start(); what start-up itself draws then does not
    // count as a change.
    explicit Snapshot(const TestProgram& p)
        : video(p.pc.video),
          files(FolderContents(p.dir.Path())),
          playerMode(p.state->PlayerMode),
          pane(p.state->selection.ActivePane),
          sourceRow(p.state->selection.SourceCursorRow),
          sourceTop(p.state->selection.SourceTopIndex),
          slot(p.state->selection.SlotCursor) {}

    // Comparing the whole map catches a file that was added or removed as well as one whose bytes
    // differ. EXPECT rather than ASSERT lets one run show everything a key changed.
    void ExpectUnchangedIn(const TestProgram& p) const {
        EXPECT_EQ(p.pc.video.bytes, video.bytes) << "the screen changed";
        EXPECT_EQ(p.pc.video.cursorStart, video.cursorStart);
        EXPECT_EQ(FolderContents(p.dir.Path()), files) << "the save directory changed";
        EXPECT_EQ(p.state->PlayerMode, playerMode);
        EXPECT_EQ(p.state->selection.ActivePane, pane);
        EXPECT_EQ(p.state->selection.SourceCursorRow, sourceRow);
        EXPECT_EQ(p.state->selection.SourceTopIndex, sourceTop);
        EXPECT_EQ(p.state->selection.SlotCursor, slot);
    }
};

struct NamedKey {
    const char* name;
    KeyboardBuffer::Key key;
};

// The first loop presses each key that must be ignored, then q to show that the loop still
// answers. The second shows that q and ESC end the loop without altering anything themselves.
TEST(Shell, WithoutSourceSavegamesOnlyQuitKeysAct) {
    const NamedKey keys[] = {
        {"1", Key::Char('1')}, {"2", Key::Char('2')},      {"r", Key::Char('r')}, {"RETURN", Key::Return},
        {"up", Key::Up},       {"down", Key::Down},        {"left", Key::Left},   {"right", Key::Right},
        {"TAB", Key::Tab},     {"keypad 2", Key::Keypad2},
    };
    // A new program for each key keeps the effect of one key from hiding that of another.
    for (const NamedKey& k : keys) {
        SCOPED_TRACE(k.name);
        TestProgram p;
        MakeSaveDirectory(p.dir.Path(), 0);
        p.Start();
        // SourceShownLast is a zero-based index: -1 for no savegame, 0 for one, 1 for two.
        // Checking it first makes sure the list really is empty.
        ASSERT_EQ(p.state->SourceShownLast, -1);
        const Snapshot before(p);
        p.Press(k.key);
        // RunLoop() gives false when the keys run out without a quit, and true once a quit key has
        // been acted on.
        EXPECT_FALSE(p.RunLoop());
        before.ExpectUnchangedIn(p);
        p.Press(Key::Char('q'));
        EXPECT_TRUE(p.RunLoop());
    }
    for (const NamedKey& k : {NamedKey{"q", Key::Char('q')}, NamedKey{"ESC", Key::Escape}}) {
        SCOPED_TRACE(k.name);
        TestProgram p;
        MakeSaveDirectory(p.dir.Path(), 0);
        p.Start();
        const Snapshot before(p);
        p.Press(k.key);
        EXPECT_TRUE(p.RunLoop());
        // The screen still matches after the quit because blanking it is left to Shutdown(), which
        // is not called here.
        before.ExpectUnchangedIn(p);
    }
}

// The character tests compare exact codes, so Caps Lock turns q and r into
// keys that match nothing.
TEST(Shell, UpperCaseQAndRDoNothing) {
    TestProgram p;
    MakeSaveDirectory(p.dir.Path(), 2);
    p.Start();
    ASSERT_EQ(p.state->SourceShownLast, 1);
    const Snapshot before(p);
    p.Press(Key::Char('Q'));
    p.Press(Key::Char('R'));
    EXPECT_FALSE(p.RunLoop());
    before.ExpectUnchangedIn(p);

    // The same keys in lower case do act: r renumbers dir.dat, q ends the loop.
    p.Press(Key::Char('r'));
    p.Press(Key::Char('q'));
    EXPECT_TRUE(p.RunLoop());
    EXPECT_NE(test::ReadFile(p.dir / "dir.dat"), before.files.at("dir.dat"));
}

// Keys typed while a pass was busy are thrown away with the buffer: only the
// first one waiting is acted on, even when a quit key is among the others.
TEST(Shell, OfSeveralWaitingKeysOnlyTheFirstActs) {
    TestProgram p;
    MakeSaveDirectory(p.dir.Path(), 3);
    p.Start();
    const Snapshot before(p);
    // Pushing straight into the buffer makes all five keys wait at once. Press(), used elsewhere,
    // lets each key have its turn, so it would not show the discarding.
    for (auto key : {Key::Char('2'), Key::Char('r'), Key::Down, Key::Tab, Key::Char('q')})
        ASSERT_TRUE(p.pc.keyboard.Push(key.character, key.scan));
    // False although q was among the keys: it was discarded with the rest, so the loop did not
    // end.
    EXPECT_FALSE(p.RunLoop());
    EXPECT_EQ(p.state->PlayerMode, Players::Two);
    EXPECT_EQ(FolderContents(p.dir.Path()), before.files) << "r was acted on";
    EXPECT_EQ(p.state->selection.SourceCursorRow, 0) << "down was acted on";
    EXPECT_EQ(p.state->selection.ActivePane, Pane::Source) << "TAB was acted on";
    EXPECT_TRUE(p.pc.keyboard.Empty());
}

// With Num Lock on, a keypad key carries a digit and an arrow's scan code; the
// loop's rows do not exclude each other, so every row that matches fires.
TEST(Shell, KeypadKeyFiresEveryRowItsCodesMatch) {
    struct Case {
        const char* what;
        std::vector<KeyboardBuffer::Key> keys;
        Players playerMode;
        Pane pane;
        int sourceRow;
    };
    // Where a key's effect would equal the starting state, earlier keys move away from it first.
    // Two downs take the row from 0 to 2, so keypad 8 visibly brings it to 1; the '2' sets two
    // players, so keypad 1 visibly returns to one.
    const Case cases[] = {
        {"keypad 2: two players and down", {Key::Keypad2}, Players::Two, Pane::Source, 1},
        {"keypad 8: up", {Key::Down, Key::Down, Key::Keypad8}, Players::One, Pane::Source, 1},
        {"keypad 4: other pane", {Key::Keypad4}, Players::One, Pane::Slot, 0},
        {"keypad 6: other pane", {Key::Keypad6}, Players::One, Pane::Slot, 0},
        {"keypad 1: one player only", {Key::Char('2'), Key::Keypad1}, Players::One, Pane::Source, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestProgram p;
        MakeSaveDirectory(p.dir.Path(), 3);
        p.Start();
        for (auto key : c.keys) p.Press(key);
        EXPECT_FALSE(p.RunLoop());
        EXPECT_EQ(p.state->PlayerMode, c.playerMode);
        EXPECT_EQ(p.state->selection.ActivePane, c.pane);
        EXPECT_EQ(p.state->selection.SourceCursorRow, c.sourceRow);
    }
}

TEST(Shell, KeypadTwoRepaintsTheModeAndTheHighlight) {
    TestProgram p;
    MakeSaveDirectory(p.dir.Path(), 3);
    p.Start();
    p.Press(Key::Keypad2);
    EXPECT_FALSE(p.RunLoop());
    // ScreenText counts columns from 1 while the string from ForegroundRow is indexed from 0, so
    // column 44 here and index 43 below are the same cell.
    EXPECT_EQ(test::ScreenText(p.pc.video, 44, 20, 9), "2-Spieler");
    EXPECT_EQ(test::ForegroundRow(p.pc.video, 20).substr(43, 9), std::string(9, 'C'));
    // The label beside it must be repainted as well: C marks the chosen mode and E the other one.
    EXPECT_EQ(test::ForegroundRow(p.pc.video, 20).substr(33, 9), std::string(9, 'E'));
    // Source row 0 is drawn on screen row 8. After the move down it falls back to F, and row 9
    // takes the highlight colour C.
    EXPECT_EQ(test::ForegroundRow(p.pc.video, 8)[3], 'F');
    EXPECT_EQ(test::ForegroundRow(p.pc.video, 9)[3], 'C');
}

// Started in the development directory, the program beeps once and works on
// the game's default save directory, C:\SIEDLER2\SAVE.
TEST(Shell, DevelopmentDirectoryBeepsAndWorksOnTheGamesSaveDirectory) {
    TestProgram p("BP/SIEDLER2");
    MakeSaveDirectory(p.dir / "SIEDLER2" / "SAVE", 2, "Im Spiel");
    // The development directory gets a dir.dat of its own with another title and no sources, so
    // reading the wrong directory would show in both the title and SourceShownLast.
    MakeSaveDirectory(p.dir / "BP" / "SIEDLER2", 0, "Entwicklung");
    // Taken before Start(), so that a write during start-up would be noticed too.
    const auto developmentFiles = FolderContents(p.dir / "BP" / "SIEDLER2");
    p.Start();
    EXPECT_EQ(p.pc.speaker.beeps, 1u);
    EXPECT_EQ(p.state->CurrentDirectory, "C:\\BP\\SIEDLER2");
    EXPECT_EQ(p.state->SaveDirPrefix, "C:\\SIEDLER2\\SAVE\\");
    EXPECT_EQ(p.state->SourceShownLast, 1);
    EXPECT_EQ(test::ScreenText(p.pc.video, 44, 8, 14), "#3    Im Spiel");

    const std::string gameDirDat = test::ReadFile(p.dir / "SIEDLER2" / "SAVE" / "dir.dat");
    p.Press(Key::Char('r'));
    EXPECT_FALSE(p.RunLoop());
    EXPECT_NE(test::ReadFile(p.dir / "SIEDLER2" / "SAVE" / "dir.dat"), gameDirDat);
    EXPECT_EQ(FolderContents(p.dir / "BP" / "SIEDLER2"), developmentFiles);
    // Still one beep after a pass of the loop: it belongs to start-up, not to key handling.
    EXPECT_EQ(p.pc.speaker.beeps, 1u);
}

// Only the exact path counts: a folder below it, other letter case, a shortened name, the game's
// own folder and the root all stay silent.
TEST(Shell, AnyOtherDirectoryIsSilentAndWorksOnItself) {
    const char* const folders[] = {"BP/SIEDLER2/X", "bp/siedler2", "BP/Siedler2", "BP/SIEDLER", "SIEDLER2", ""};
    for (const char* folder : folders) {
        SCOPED_TRACE(std::string("C:\\") + folder);
        TestProgram p(folder);
        // A decoy with two sources against one in the start folder: SourceShownLast would be 1
        // instead of 0 if the program went there.
        MakeSaveDirectory(p.dir / "SIEDLER2" / "SAVE", 2, "Im Spiel");
        MakeSaveDirectory(p.dir / folder, 1, "Hier");
        p.Start();
        EXPECT_EQ(p.pc.speaker.beeps, 0u);
        EXPECT_TRUE(p.state->SaveDirPrefix.Empty());
        EXPECT_EQ(p.state->SourceShownLast, 0);
        EXPECT_EQ(test::ScreenText(p.pc.video, 44, 8, 10), "#3    Hier");
    }
}

TEST(Shell, ShutdownLeavesABlankLightGreyScreenAndTheCursorRestored) {
    struct Case {
        const char* what;
        KeyboardBuffer::Key quit;
        std::uint8_t mode, cursorStart, cursorEnd;
    };
    const Case cases[] = {
        {"q in mode 3", Key::Char('q'), 3, 6, 7},
        {"ESC in mode 3", Key::Escape, 3, 6, 7},
        {"q in mode 2", Key::Char('q'), 2, 6, 7},
        {"ESC in mode 7", Key::Escape, 7, 11, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestProgram p;
        MakeSaveDirectory(p.dir.Path(), 2);
        // Must be set before Start(), which looks at the mode.
        p.pc.video.mode = c.mode;
        p.Start();
        EXPECT_TRUE(p.pc.video.CursorHidden());
        p.Press(Key::Tab);
        p.Press(c.quit);
        ASSERT_TRUE(p.RunLoop());
        Shutdown(*p.state);
        // Each cell is a character byte followed by its attribute byte, hence the step of 2; 0x07
        // is light grey on black. ASSERT stops at the first wrong cell instead of reporting every
        // one.
        for (std::size_t i = 0; i < VideoMemory::Bytes; i += 2) {
            ASSERT_EQ(p.pc.video.bytes[i], ' ') << "cell " << i / 2;
            ASSERT_EQ(p.pc.video.bytes[i + 1], 0x07) << "cell " << i / 2;
        }
        EXPECT_EQ(p.pc.video.cursorStart, c.cursorStart);
        EXPECT_EQ(p.pc.video.cursorEnd, c.cursorEnd);
        EXPECT_FALSE(p.pc.video.CursorHidden());
        EXPECT_EQ(p.state->console.cursorColumn, 0);
        EXPECT_EQ(p.state->console.cursorRow, 0);
        // Window bounds are zero-based and inclusive, so 79 and 24 mean the full 80 by 25 screen.
        EXPECT_EQ(p.state->console.windowRight, 79);
        EXPECT_EQ(p.state->console.windowBottom, 24);
    }
}

// A mode without an 80-column text screen stops the start before anything is drawn.
TEST(Shell, StartRefusesVideoModesWithoutEightyColumns) {
    // Modes 0 and 1 are the 40-column text modes.
    for (std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        TestProgram p;
        MakeSaveDirectory(p.dir.Path(), 1);
        p.pc.video.mode = mode;
        EXPECT_THROW(p.Start(), UnsupportedVideoMode);
        // A default-constructed VideoMemory stands for the untouched screen.
        EXPECT_EQ(p.pc.video.bytes, VideoMemory{}.bytes);
        EXPECT_FALSE(p.pc.video.CursorHidden());
    }
}

}  // namespace
}  // namespace s2
