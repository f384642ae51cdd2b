// The selection handlers driven through the main loop: moving and scrolling
// the highlight, handing the keyboard between the panes, and the player mode.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/selection.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

using Snapshot = ScreenImage;

// A program started on count numbered sources and a dir.dat with some filled slots.
void StartWithSources(TestProgram& p, int count) {
    WriteNumberedSources(p.dir.Path(), count);
    WriteFile(p.dir / "dir.dat",
              DirDatBytes(9, {{1, "Anfang"}, {0, ""}, {4, "Mitte"}, {}, {}, {}, {}, {}, {}, {}, {9, "Ende"}}));
    p.Start();
}

// One key through one pass of the main loop.
void PressKey(TestProgram& p, KeyboardBuffer::Key key) {
    p.Press(key);
    ASSERT_FALSE(p.RunLoop());
}

const char* const SlotTexts[11] = {"#1    Anfang",
                                   "      <Leerer Eintrag>",
                                   "#4    Mitte",
                                   "      <Leerer Eintrag>",
                                   "      <Leerer Eintrag>",
                                   "      <Leerer Eintrag>",
                                   "      <Leerer Eintrag>",
                                   "      <Leerer Eintrag>",
                                   "      <Leerer Eintrag>",
                                   "      <Leerer Eintrag>",
                                   "#9    Ende"};

// The 35 cells of a pane's list row r, as UTF-8.
std::string PaneRow(const VideoMemory& video, Pane pane, int r) {
    return ScreenText(video, pane == Pane::Source ? 3 : 43, 8 + r, 35);
}

std::string PadToPane(std::string text) {
    text.resize(35, ' ');
    return text;
}

// How a left-pane row showing source index looks: a blank, the number, a blank, the line.
std::string SourceRowText(int index) {
    return PadToPane(" " + std::string(index < 10 ? " " : "") + std::to_string(index) + " " +
                     NumberedSourceLine(index));
}

// The foreground digits of the text of a pane row (from its second column on).
std::string TextColours(const VideoMemory& video, Pane pane, int r, int length) {
    return ForegroundRow(video, 8 + r).substr(pane == Pane::Source ? 3 : 43, static_cast<std::size_t>(length));
}

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

// Checks every row of the left pane: the source it shows and its colour, the
// highlight light red (or red while the right pane has the keyboard).
void ExpectSourcePane(const VideoMemory& video, int topIndex, int cursorRow, int lastIndex, char highlight = 'C') {
    for (int r = 0; r <= 10; ++r) {
        SCOPED_TRACE("left row " + std::to_string(r));
        const int index = topIndex + r;
        if (index > lastIndex) {
            EXPECT_EQ(PaneRow(video, Pane::Source, r), Repeat(' ', 35));
            continue;
        }
        EXPECT_EQ(PaneRow(video, Pane::Source, r), SourceRowText(index));
        const std::size_t length = 3 + NumberedSourceLine(index).size();
        EXPECT_EQ(TextColours(video, Pane::Source, r, static_cast<int>(length)),
                  Repeat(r == cursorRow ? highlight : 'F', length));
    }
}

// Checks every row of the right pane: its slot's text, the highlight in highlight, the others white.
void ExpectSlotPane(const VideoMemory& video, int slotCursor, char highlight) {
    for (int r = 0; r <= 10; ++r) {
        SCOPED_TRACE("right row " + std::to_string(r));
        EXPECT_EQ(PaneRow(video, Pane::Slot, r), PadToPane(std::string(" ") + SlotTexts[r]));
        const std::size_t length = std::string(SlotTexts[r]).size();
        EXPECT_EQ(TextColours(video, Pane::Slot, r, static_cast<int>(length)),
                  Repeat(r == slotCursor ? highlight : 'F', length));
    }
}

// Between two passes the console window is the active pane's list area.
void ExpectActivePaneWindow(const ProgramState& state) {
    const Console& console = state.console;
    const bool slot = state.selection.ActivePane == Pane::Slot;
    EXPECT_EQ(console.windowLeft, slot ? 42 : 2);
    EXPECT_EQ(console.windowTop, 7);
    EXPECT_EQ(console.windowRight, slot ? 76 : 36);
    EXPECT_EQ(console.windowBottom, 17);
}

std::set<int> RowsOf(const std::vector<Cell>& cells) {
    std::set<int> rows;
    for (const Cell& cell : cells) rows.insert(cell.second);
    return rows;
}

bool InsideSourcePane(const Cell& cell) {
    return cell.first >= 3 && cell.first <= 37 && cell.second >= 8 && cell.second <= 18;
}

TEST(MoveSelection, FifteenSourcesScrollOneRowAtATimeAndBack) {
    TestProgram p;
    StartWithSources(p, 15);
    const VideoMemory& video = p.pc.video;
    const std::vector<std::string> startRows = ScreenRows(video);

    struct Step {
        const char* name;
        KeyboardBuffer::Key key;
        int cursorRow, topIndex;
    };
    const KeyboardBuffer::Key down = Key::Down, up = Key::Up;
    const Step walk[] = {
        {"down 1", down, 1, 0},
        {"down 2", down, 2, 0},
        {"down 3", down, 3, 0},
        {"down 4", down, 4, 0},
        {"down 5", down, 5, 0},
        {"down 6", down, 6, 0},
        {"down 7", down, 7, 0},
        {"down 8", down, 8, 0},
        {"down 9", down, 9, 0},
        {"down 10", down, 10, 0},
        {"scrolling down 1", down, 10, 1},
        {"scrolling down 2", down, 10, 2},
        {"scrolling down 3", down, 10, 3},
        {"scrolling down 4", down, 10, 4},
        {"down at the end", down, 10, 4},
        {"up 1", up, 9, 4},
        {"up 2", up, 8, 4},
        {"up 3", up, 7, 4},
        {"up 4", up, 6, 4},
        {"up 5", up, 5, 4},
        {"up 6", up, 4, 4},
        {"up 7", up, 3, 4},
        {"up 8", up, 2, 4},
        {"up 9", up, 1, 4},
        {"up 10", up, 0, 4},
        {"scrolling up 1", up, 0, 3},
        {"scrolling up 2", up, 0, 2},
        {"scrolling up 3", up, 0, 1},
        {"scrolling up 4", up, 0, 0},
        {"up at the start", up, 0, 0},
    };
    for (const Step& step : walk) {
        SCOPED_TRACE(step.name);
        const Selection previous = p.state->selection;
        const Snapshot before = video.bytes;
        PressKey(p, step.key);
        const Selection& now = p.state->selection;
        EXPECT_EQ(now.SourceCursorRow, step.cursorRow);
        EXPECT_EQ(now.SourceTopIndex, step.topIndex);
        ExpectSourcePane(video, step.topIndex, step.cursorRow, 14);
        ExpectActivePaneWindow(*p.state);

        const std::vector<Cell> changed = ChangedCells(before, video.bytes);
        if (previous.SourceCursorRow == now.SourceCursorRow && previous.SourceTopIndex == now.SourceTopIndex) {
            EXPECT_TRUE(changed.empty()) << "a move past the end repaints nothing";
        } else if (previous.SourceTopIndex == now.SourceTopIndex) {
            // Without a scroll only the row losing and the row gaining the highlight change.
            EXPECT_EQ(RowsOf(changed), (std::set<int>{8 + previous.SourceCursorRow, 8 + now.SourceCursorRow}));
        }
        for (const Cell& cell : changed)
            EXPECT_TRUE(InsideSourcePane(cell)) << "column " << cell.first << ", row " << cell.second;
    }
    EXPECT_EQ(p.state->selection.SlotCursor, 0);
    ExpectSlotPane(video, 0, '4');
    // Back at the start every character is where start-up put it.
    EXPECT_EQ(ScreenRows(video), startRows);
}

// Scrolled to the end of the list, every row still shows its own source's
// number: the moved rows are not renumbered from the top.
TEST(MoveSelection, RowsKeepTheirOwnIndexAfterScrolling) {
    struct Case {
        const char* name;
        int sources;
        int topIndex;
    };
    const Case cases[] = {{"fifteen sources", 15, 4}, {"25 sources", 25, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        StartWithSources(p, c.sources);
        for (int i = 0; i < c.sources - 1; ++i) PressKey(p, Key::Down);
        ASSERT_EQ(p.state->selection.SourceTopIndex, c.topIndex);
        for (int r = 0; r <= 10; ++r) {
            const std::string number = PaneRow(p.pc.video, Pane::Source, r).substr(1, 2);
            EXPECT_EQ(std::stoi(number), c.topIndex + r) << "left row " << r;
        }
    }
}

// The console moves the rows already on the screen: a mark made in one of
// them travels with it, where a repaint would have overwritten it.
TEST(MoveSelection, ScrollingMovesTheRowsInsteadOfRepaintingThem) {
    TestProgram p;
    StartWithSources(p, 15);
    VideoMemory& video = p.pc.video;
    auto mark = [&video](int column, int row) {
        video.bytes[VideoMemory::Offset(column, row)] = '*';
        video.bytes[VideoMemory::Offset(column, row) + 1] = 0x1A;
    };
    auto isMark = [&video](int column, int row) {
        return video.Char(column, row) == '*' && video.Attr(column, row) == 0x1A;
    };

    for (int i = 0; i < 10; ++i) PressKey(p, Key::Down);
    // The mark stands in the number cell of row 5, which shows source 5.
    mark(5, 13);
    PressKey(p, Key::Down);
    ASSERT_EQ(p.state->selection.SourceTopIndex, 1);
    EXPECT_TRUE(isMark(5, 12)) << "row 4 now shows source 5, moved up with its mark";
    EXPECT_EQ(video.Char(5, 13), '6');

    for (int i = 0; i < 10; ++i) PressKey(p, Key::Up);
    ASSERT_EQ(p.state->selection.SourceCursorRow, 0);
    // Row 5 now shows source 6; an up past row 0 moves it down to row 6.
    mark(5, 13);
    PressKey(p, Key::Up);
    ASSERT_EQ(p.state->selection.SourceTopIndex, 0);
    EXPECT_TRUE(isMark(5, 14)) << "row 6 now shows source 6, moved down with its mark";
    EXPECT_EQ(video.Char(5, 13), '5');
}

// Up to eleven sources fit the pane: down stops at the last one, up at row 0,
// and the pane never scrolls.
TEST(MoveSelection, ElevenOrFewerSourcesNeverScroll) {
    struct Case {
        const char* name;
        int sources;
    };
    const Case cases[] = {{"one source", 1}, {"two sources", 2}, {"eleven sources", 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        StartWithSources(p, c.sources);
        const int last = c.sources - 1;
        for (int i = 0; i < last; ++i) PressKey(p, Key::Down);
        ExpectSourcePane(p.pc.video, 0, last, last);

        const Snapshot atEnd = p.pc.video.bytes;
        PressKey(p, Key::Down);
        PressKey(p, Key::Down);
        EXPECT_EQ(p.state->selection.SourceCursorRow, last);
        EXPECT_EQ(p.state->selection.SourceTopIndex, 0);
        EXPECT_TRUE(ChangedCells(atEnd, p.pc.video.bytes).empty());

        for (int i = 0; i < last; ++i) PressKey(p, Key::Up);
        const Snapshot atStart = p.pc.video.bytes;
        PressKey(p, Key::Up);
        EXPECT_EQ(p.state->selection.SourceCursorRow, 0);
        EXPECT_EQ(p.state->selection.SourceTopIndex, 0);
        EXPECT_TRUE(ChangedCells(atStart, p.pc.video.bytes).empty());
        ExpectSourcePane(p.pc.video, 0, 0, last);
    }
}

// The right pane shows slots 0 to 10 and never scrolls; moves past either end do nothing.
TEST(MoveSelection, RightPaneStopsAtSlotZeroAndSlotTen) {
    TestProgram p;
    StartWithSources(p, 3);
    const VideoMemory& video = p.pc.video;
    PressKey(p, Key::Tab);

    Snapshot before = video.bytes;
    PressKey(p, Key::Up);
    EXPECT_EQ(p.state->selection.SlotCursor, 0);
    EXPECT_TRUE(ChangedCells(before, video.bytes).empty());

    for (int slot = 1; slot <= 10; ++slot) {
        SCOPED_TRACE("down to slot " + std::to_string(slot));
        before = video.bytes;
        PressKey(p, Key::Down);
        EXPECT_EQ(p.state->selection.SlotCursor, slot);
        EXPECT_EQ(RowsOf(ChangedCells(before, video.bytes)), (std::set<int>{8 + slot - 1, 8 + slot}));
        ExpectSlotPane(video, slot, 'C');
        ExpectActivePaneWindow(*p.state);
    }

    before = video.bytes;
    PressKey(p, Key::Down);
    EXPECT_EQ(p.state->selection.SlotCursor, 10);
    EXPECT_TRUE(ChangedCells(before, video.bytes).empty());
    // The left pane's selection stayed where it was, highlighted in red.
    EXPECT_EQ(p.state->selection.SourceCursorRow, 0);
    ExpectSourcePane(video, 0, 0, 2, '4');
}

// TAB hands the keyboard over and back; each pane keeps its own selection and
// only the two highlighted rows change colour.
TEST(SwitchPane, TabFromTheStartAndBack) {
    TestProgram p;
    StartWithSources(p, 4);
    const VideoMemory& video = p.pc.video;
    PressKey(p, Key::Down);
    PressKey(p, Key::Down);

    PressKey(p, Key::Tab);
    EXPECT_EQ(p.state->selection.ActivePane, Pane::Slot);
    ExpectActivePaneWindow(*p.state);
    ExpectSourcePane(video, 0, 2, 3, '4');
    ExpectSlotPane(video, 0, 'C');

    // The arrows now act in the right pane.
    PressKey(p, Key::Down);
    EXPECT_EQ(p.state->selection.SlotCursor, 1);
    EXPECT_EQ(p.state->selection.SourceCursorRow, 2);
    ExpectSlotPane(video, 1, 'C');

    PressKey(p, Key::Tab);
    EXPECT_EQ(p.state->selection.ActivePane, Pane::Source);
    ExpectActivePaneWindow(*p.state);
    ExpectSourcePane(video, 0, 2, 3, 'C');
    ExpectSlotPane(video, 1, '4');

    PressKey(p, Key::Down);
    EXPECT_EQ(p.state->selection.SourceCursorRow, 3);
    EXPECT_EQ(p.state->selection.SlotCursor, 1);
}

// Every switching key toggles, whichever pane has the keyboard: the left arrow
// too hands the keyboard from the left pane to the right one.
TEST(SwitchPane, EverySwitchingKeyToggles) {
    struct Case {
        const char* name;
        KeyboardBuffer::Key key;
    };
    const Case cases[] = {{"TAB", Key::Tab},
                          {"left arrow", Key::Left},
                          {"right arrow", Key::Right},
                          {"keypad 4", Key::Keypad4},
                          {"keypad 6", Key::Keypad6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        StartWithSources(p, 4);
        const VideoMemory& video = p.pc.video;
        const Snapshot start = video.bytes;

        PressKey(p, c.key);
        EXPECT_EQ(p.state->selection.ActivePane, Pane::Slot);
        ExpectActivePaneWindow(*p.state);
        ExpectSourcePane(video, 0, 0, 3, '4');
        ExpectSlotPane(video, 0, 'C');
        // Only the two highlighted rows' colours changed, both on row 0.
        for (const Cell& cell : ChangedCells(start, video.bytes)) {
            EXPECT_EQ(cell.second, 8) << "column " << cell.first;
            EXPECT_EQ(video.Char(cell.first, cell.second), start[VideoMemory::Offset(cell.first, cell.second)]);
        }

        PressKey(p, c.key);
        EXPECT_EQ(p.state->selection.ActivePane, Pane::Source);
        ExpectActivePaneWindow(*p.state);
        EXPECT_TRUE(ChangedCells(start, video.bytes).empty()) << "the start screen is back";
    }
}

// The chosen half of the indicator is light red, the other yellow, and the
// slash in column 43 stays yellow; the same key again changes nothing.
TEST(SetPlayerMode, TwoThenOneRecolourTheIndicator) {
    TestProgram p;
    StartWithSources(p, 4);
    const VideoMemory& video = p.pc.video;
    const std::string twoChosen = "F" + Repeat('E', 10) + Repeat('C', 9) + "F";
    const std::string oneChosen = "F" + Repeat('C', 9) + Repeat('E', 10) + "F";

    struct Step {
        const char* name;
        char key;
        Players mode;
        const std::string& colours;  // columns 33 to 53
        bool changesScreen;
    };
    const Step steps[] = {{"2", '2', Players::Two, twoChosen, true},
                          {"2 again", '2', Players::Two, twoChosen, false},
                          {"1", '1', Players::One, oneChosen, true},
                          {"1 again", '1', Players::One, oneChosen, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Snapshot before = video.bytes;
        PressKey(p, Key::Char(step.key));
        EXPECT_EQ(p.state->PlayerMode, step.mode);
        EXPECT_EQ(ForegroundRow(video, 20).substr(32, 21), step.colours);
        EXPECT_EQ(ScreenRow(video, 20).substr(17, 42), "Installation im 1-Spieler/2-Spieler -Modus");
        const std::vector<Cell> changed = ChangedCells(before, video.bytes);
        EXPECT_EQ(changed.empty(), !step.changesScreen);
        for (const Cell& cell : changed) {
            EXPECT_EQ(cell.second, 20);
            EXPECT_TRUE(cell.first >= 34 && cell.first <= 52) << "column " << cell.first;
        }
        ExpectActivePaneWindow(*p.state);
    }
    EXPECT_EQ(p.state->selection.SourceCursorRow, 0);
    EXPECT_EQ(p.state->selection.ActivePane, Pane::Source);
}

// SetPlayerMode works on the whole screen and puts the active pane's window
// back, so the arrows keep acting in the pane that had the keyboard.
TEST(SetPlayerMode, ArrowsStillActInThePaneThatHadTheKeyboard) {
    TestProgram p;
    StartWithSources(p, 4);
    PressKey(p, Key::Tab);
    PressKey(p, Key::Char('2'));
    PressKey(p, Key::Down);
    EXPECT_EQ(p.state->selection.SlotCursor, 1);
    EXPECT_EQ(p.state->selection.SourceCursorRow, 0);
    ExpectSlotPane(p.pc.video, 1, 'C');

    PressKey(p, Key::Tab);
    PressKey(p, Key::Char('1'));
    PressKey(p, Key::Down);
    EXPECT_EQ(p.state->selection.SourceCursorRow, 1);
    EXPECT_EQ(p.state->selection.SlotCursor, 1);
    ExpectSourcePane(p.pc.video, 0, 1, 3, 'C');
}

// Whatever handler ran, the next pass finds the active pane's list area as
// the window.
TEST(Selection, WindowIsTheActivePanesAfterEveryHandler) {
    struct Step {
        const char* name;
        KeyboardBuffer::Key key;
        Pane active;
    };
    const Step steps[] = {
        {"down", Key::Down, Pane::Source},
        {"2", Key::Char('2'), Pane::Source},
        {"up", Key::Up, Pane::Source},
        {"TAB", Key::Tab, Pane::Slot},
        {"down on the right", Key::Down, Pane::Slot},
        {"1 on the right", Key::Char('1'), Pane::Slot},
        {"up on the right", Key::Up, Pane::Slot},
        {"up at slot 0", Key::Up, Pane::Slot},
        {"left arrow", Key::Left, Pane::Source},
        {"keypad 2", Key::Keypad2, Pane::Source},
        {"right arrow", Key::Right, Pane::Slot},
        {"keypad 2 on the right", Key::Keypad2, Pane::Slot},
        {"TAB back", Key::Tab, Pane::Source},
        {"up", Key::Up, Pane::Source},
    };
    TestProgram p;
    StartWithSources(p, 3);
    ExpectActivePaneWindow(*p.state);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        PressKey(p, step.key);
        EXPECT_EQ(p.state->selection.ActivePane, step.active);
        ExpectActivePaneWindow(*p.state);
    }
}

// PgUp, PgDn, Home and End move the left pane's selection as that many ups or
// downs would: the pane scrolls one row at a time and stops at the list's ends.
TEST(MoveSelection, PagingKeysInTheLeftPane) {
    struct Step {
        const char* name;
        KeyboardBuffer::Key key;
        int topIndex, cursorRow;
    };
    struct Case {
        const char* what;
        int sources;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"fifteen",
         15,
         {{"PgUp at the top", Key::PageUp, 0, 0},
          {"Home at the top", Key::Home, 0, 0},
          {"PgDn: eleven downs", Key::PageDown, 1, 10},
          {"PgDn to the end", Key::PageDown, 4, 10},
          {"PgDn at the bottom", Key::PageDown, 4, 10},
          {"End at the bottom", Key::End, 4, 10},
          {"PgUp: eleven ups", Key::PageUp, 3, 0},
          {"End", Key::End, 4, 10},
          {"Home", Key::Home, 0, 0}}},
        {"fewer than a page",
         5,
         {{"PgDn", Key::PageDown, 0, 4},
          {"PgUp", Key::PageUp, 0, 0},
          {"End", Key::End, 0, 4},
          {"Home", Key::Home, 0, 0}}},
        {"exactly a page", 11, {{"PgDn", Key::PageDown, 0, 10}, {"End", Key::End, 0, 10}, {"PgUp", Key::PageUp, 0, 0}}},
        {"the most, 201",
         201,
         {{"End", Key::End, 190, 10},
          {"PgUp", Key::PageUp, 189, 0},
          {"PgDn", Key::PageDown, 190, 10},
          {"Home", Key::Home, 0, 0},
          {"PgDn", Key::PageDown, 1, 10},
          {"grey End", KeyboardBuffer::Key{0xE0, 0x4F}, 190, 10},
          {"grey Home", Key::GreyHome, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestProgram p;
        StartWithSources(p, c.sources);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.name);
            PressKey(p, step.key);
            EXPECT_EQ(p.state->selection.SourceTopIndex, step.topIndex);
            EXPECT_EQ(p.state->selection.SourceCursorRow, step.cursorRow);
            ExpectSourcePane(p.pc.video, step.topIndex, step.cursorRow, c.sources - 1);
            ExpectSlotPane(p.pc.video, 0, '4');
            ExpectActivePaneWindow(*p.state);
        }
    }
}

// The result is the screen the same number of single steps leaves, cell for cell.
TEST(MoveSelection, APageIsThatManyDownsOnTheScreen) {
    TestProgram paged, stepped;
    StartWithSources(paged, 30);
    StartWithSources(stepped, 30);
    PressKey(paged, Key::Down);
    PressKey(paged, Key::PageDown);
    for (int i = 0; i < 12; ++i) PressKey(stepped, Key::Down);
    EXPECT_EQ(paged.pc.video.bytes, stepped.pc.video.bytes);
    PressKey(paged, Key::End);
    PressKey(paged, Key::PageUp);
    for (int i = 12; i < 29; ++i) PressKey(stepped, Key::Down);
    for (int i = 0; i < 11; ++i) PressKey(stepped, Key::Up);
    EXPECT_EQ(paged.pc.video.bytes, stepped.pc.video.bytes);
}

TEST(MoveSelection, PagingKeysInTheRightPane) {
    struct Step {
        const char* name;
        KeyboardBuffer::Key key;
        int slot;
    };
    const Step steps[] = {
        {"PgUp at slot 0", Key::PageUp, 0},
        {"PgDn", Key::PageDown, 10},
        {"PgDn at slot 10", Key::PageDown, 10},
        {"Home", Key::Home, 0},
        {"End", Key::End, 10},
        {"PgUp", Key::PageUp, 0},
        {"grey PgDn", Key::GreyPageDown, 10},
    };
    TestProgram p;
    StartWithSources(p, 3);
    PressKey(p, Key::Tab);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        PressKey(p, step.key);
        EXPECT_EQ(p.state->selection.SlotCursor, step.slot);
        ExpectSlotPane(p.pc.video, step.slot, 'C');
        ExpectSourcePane(p.pc.video, 0, 0, 2, '4');
        ExpectActivePaneWindow(*p.state);
    }
}

// With Num Lock on, keypad 7, 9 and 3 type digits that carry Home's, PgUp's
// and PgDn's scan codes: digits they stay, and nothing moves.
TEST(MoveSelection, KeypadDigitsWithPagingScanCodesMoveNothing) {
    for (const KeyboardBuffer::Key key : {Key::Keypad7, Key::Keypad9, Key::Keypad3}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(key.character)));
        TestProgram p;
        StartWithSources(p, 30);
        PressKey(p, Key::Down);
        const Snapshot before = p.pc.video.bytes;
        PressKey(p, key);
        EXPECT_EQ(p.state->selection.SourceCursorRow, 1);
        EXPECT_EQ(p.pc.video.bytes, before);
    }
}

// A press on a list row selects it and gives its pane the keyboard; the
// wheel moves the selection of the pane that has it, as the arrows do.
TEST(Mouse, ClicksSelectRowsAndTheWheelMovesTheSelection) {
    struct Step {
        const char* name;
        MouseEvent event;
        Pane pane;
        int sourceRow, slot;
    };
    using K = MouseEvent::Kind;
    const Step steps[] = {
        {"click on source row 3", {K::Press, 10, 11}, Pane::Source, 3, 0},
        {"click on the frame", {K::Press, 2, 12}, Pane::Source, 3, 0},
        {"click between the panes", {K::Press, 40, 12}, Pane::Source, 3, 0},
        {"click below the last source", {K::Press, 10, 17}, Pane::Source, 3, 0},
        {"wheel down outside the panes, in the left one", {K::WheelDown, 60, 3}, Pane::Source, 4, 0},
        {"click on slot row 5", {K::Press, 77, 13}, Pane::Slot, 4, 5},
        {"wheel up outside the panes, in the right one", {K::WheelUp, 1, 1}, Pane::Slot, 4, 4},
        {"wheel down over the left pane's heading", {K::WheelDown, 20, 6}, Pane::Source, 5, 4},
        {"wheel down over the right pane's frame", {K::WheelDown, 78, 19}, Pane::Slot, 5, 5},
        {"wheel up over the left list", {K::WheelUp, 30, 15}, Pane::Source, 4, 5},
        {"wheel up between the panes", {K::WheelUp, 40, 12}, Pane::Source, 3, 5},
        {"wheel up over the right list", {K::WheelUp, 50, 10}, Pane::Slot, 3, 4},
        {"click on the selected slot", {K::Press, 43, 12}, Pane::Slot, 3, 4},
        {"click on source row 0", {K::Press, 3, 8}, Pane::Source, 0, 4},
        {"wheel up at the top", {K::WheelUp, 10, 8}, Pane::Source, 0, 4},
        {"click on slot row 10", {K::Press, 44, 18}, Pane::Slot, 0, 10},
        {"wheel down at the bottom", {K::WheelDown, 44, 18}, Pane::Slot, 0, 10},
        {"wheel up at the top of the left pane, from the right", {K::WheelUp, 10, 8}, Pane::Source, 0, 10},
    };
    TestProgram p;
    StartWithSources(p, 7);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        p.Mouse(step.event);
        ASSERT_FALSE(p.RunLoop());
        EXPECT_EQ(p.state->selection.ActivePane, step.pane);
        EXPECT_EQ(p.state->selection.SourceCursorRow, step.sourceRow);
        EXPECT_EQ(p.state->selection.SlotCursor, step.slot);
        const bool slotActive = step.pane == Pane::Slot;
        ExpectSourcePane(p.pc.video, 0, step.sourceRow, 6, slotActive ? '4' : 'C');
        ExpectSlotPane(p.pc.video, step.slot, slotActive ? 'C' : '4');
        ExpectActivePaneWindow(*p.state);
    }
}

TEST(Mouse, AClickOnAScrolledPaneSelectsTheSourceShownThere) {
    TestProgram p;
    StartWithSources(p, 30);
    PressKey(p, Key::End);
    p.Click(20, 9);
    ASSERT_FALSE(p.RunLoop());
    EXPECT_EQ(p.state->selection.SelectedSource(), 20);
    ExpectSourcePane(p.pc.video, 19, 1, 29);
}

TEST(Mouse, WithoutSourcesTheMouseDoesNothing) {
    TestProgram p;
    WriteFile(p.dir / "dir.dat", DirDatBytes(0, {}));
    p.Start();
    const Snapshot before = p.pc.video.bytes;
    for (const MouseEvent event :
         {MouseEvent{MouseEvent::Kind::Press, 50, 12}, MouseEvent{MouseEvent::Kind::WheelDown, 50, 12},
          MouseEvent{MouseEvent::Kind::Press, 10, 8}})
        p.Mouse(event);
    EXPECT_FALSE(p.RunLoop());
    EXPECT_EQ(p.pc.video.bytes, before);
    EXPECT_EQ(p.state->selection.ActivePane, Pane::Source);
    EXPECT_EQ(p.state->selection.SlotCursor, 0);
}

// A click while the installation's question waits is dropped with it, as
// the keys typed then are: after n the selection is where it was.
TEST(Mouse, ClicksDuringTheQuestionAreDropped) {
    TestProgram p;
    StartWithSources(p, 7);
    p.Press(Key::Return);
    p.Click(50, 13);
    p.Press(Key::Char('n'));
    EXPECT_FALSE(p.RunLoop());
    EXPECT_EQ(p.state->selection.ActivePane, Pane::Source);
    EXPECT_EQ(p.state->selection.SlotCursor, 0);
    EXPECT_TRUE(p.pc.mouse.Empty());
}

}  // namespace
}  // namespace s2::test
