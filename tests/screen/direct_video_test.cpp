// The routines that bypass the console: video state by mode, the cursor shape,
// one cell straight into video memory, screen copies and the keyboard poll.

#include "screen/direct_video.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_host.hpp"

namespace s2 {
namespace {

namespace Key = test::Key;

// A Pc with its console and video state both set up from it. The console goes on working on that
// pc afterwards: the tests hand WriteText and PutCell the console alone and then read the result
// in pc.video.
struct Machine {
    Pc pc;
    Console console;
    VideoState video;
    Machine() {
        InitConsole(console, pc);
        // EXPECT rather than ASSERT, because an ASSERT returns from the function it stands in,
        // which gtest does not allow in a constructor.
        EXPECT_TRUE(InitVideo(video, pc));
    }
};

TEST(DirectVideo, InitVideoChoosesSegmentAndCursorShapeByMode) {
    struct Case {
        std::uint8_t mode;
        bool known;
        VideoState state;
    };
    // Modes 2 and 3 share one segment and cursor shape, and mode 7 has its own. For any other mode
    // in the table InitVideo must return false and the state must read as all zeros, not as
    // leftovers.
    const Case cases[] = {
        {2, true, {0xB800, 6, 7}}, {3, true, {0xB800, 6, 7}}, {7, true, {0xB000, 11, 12}}, {0, false, {0, 0, 0}},
        {1, false, {0, 0, 0}},     {4, false, {0, 0, 0}},     {19, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Pc pc;
        pc.video.mode = c.mode;
        VideoState video;
        EXPECT_EQ(InitVideo(video, pc), c.known);
        EXPECT_EQ(video.ScreenSegment, c.state.ScreenSegment);
        EXPECT_EQ(video.CursorStartLine, c.state.CursorStartLine);
        EXPECT_EQ(video.CursorEndLine, c.state.CursorEndLine);
    }
}

TEST(DirectVideo, HiddenCursorComesBackInTheShapeOfItsMode) {
    for (const std::uint8_t mode : {std::uint8_t{3}, std::uint8_t{7}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Pc pc;
        pc.video.mode = mode;
        VideoState video;
        ASSERT_TRUE(InitVideo(video, pc));
        HideCursor(pc);
        EXPECT_EQ(pc.video.cursorStart, 0x20);
        EXPECT_EQ(pc.video.cursorEnd, 0x20);
        EXPECT_TRUE(pc.video.CursorHidden());
        // The shape has to come from video, since HideCursor has just overwritten both lines in
        // pc. RestoreCursor therefore needs a state that InitVideo has filled for the same mode.
        RestoreCursor(pc, video);
        EXPECT_FALSE(pc.video.CursorHidden());
        EXPECT_EQ(pc.video.cursorStart, mode == 7 ? 11 : 6);
        EXPECT_EQ(pc.video.cursorEnd, mode == 7 ? 12 : 7);
    }
}

TEST(DirectVideo, PutCellWritesTheScreensLastCellWithoutScrolling) {
    Machine m;
    SetCursor(m.console, 1, 25);
    // 79 characters from column 1 stop just short of the last cell. Writing the 80th through the
    // console would move past the window's bottom-right corner and scroll the screen.
    WriteText(m.console, std::string(79, 'x'));
    const VideoMemory before = m.pc.video;
    const Console console = m.console;
    PutCell(m.console, 80, 25, 177, 31);
    // Row 25, column 80 is cell 24 * 80 + 79 = 1999. A cell takes two bytes, so the character is
    // at 3998 and its attribute at 3999.
    EXPECT_EQ(m.pc.video.bytes[3998], 177);
    EXPECT_EQ(m.pc.video.bytes[3999], 31);
    // ASSERT stops at the first byte that differs; after a scroll nearly the whole row above would
    // otherwise be reported byte by byte.
    for (std::size_t i = 0; i < 3998; ++i) ASSERT_EQ(m.pc.video.bytes[i], before.bytes[i]) << "byte " << i;
    EXPECT_EQ(test::ScreenRow(m.pc.video, 25), std::string(79, 'x') + "\u2592");
    // The console's own state is not touched.
    EXPECT_EQ(m.console.cursorColumn, console.cursorColumn);
    EXPECT_EQ(m.console.cursorRow, console.cursorRow);
    EXPECT_EQ(m.console.attribute, console.attribute);
}

// y counts from the window's top row, x from the screen's left edge.
TEST(DirectVideo, PutCellCountsRowsFromTheWindowAndColumnsFromTheScreen) {
    Machine m;
    SetWindow(m.console, SourcePaneWindow);
    struct Case {
        int x, y;
        int column, row;
    };
    // The window's top is screen row 8, so y = 3 lands on row 7 + 3 = 10, while x = 5 stays column
    // 5 although the window starts at column 3. The last case lies right of and below the window:
    // PutCell does not clip to it.
    const Case cases[] = {{1, 1, 1, 8}, {80, 1, 80, 8}, {5, 3, 5, 10}, {40, 18, 40, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Cleared for each case, so that the count below sees only what this PutCell wrote.
        m.pc.video.bytes = {};
        PutCell(m.console, c.x, c.y, 'P', 0x4E);
        EXPECT_EQ(m.pc.video.Char(c.column, c.row), 'P');
        EXPECT_EQ(m.pc.video.Attr(c.column, c.row), 0x4E);
        int written = 0;
        // Both 'P' and 0x4E are nonzero, so one cell written and nothing else gives exactly 2.
        for (std::uint8_t byte : m.pc.video.bytes) written += byte != 0;
        EXPECT_EQ(written, 2);
    }
    // The console counts from 0: windowTop 7 is screen row 8. The cursor is still in the window's
    // first cell, where SetWindow put it.
    EXPECT_EQ(m.console.windowTop, 7);
    EXPECT_EQ(m.console.cursorColumn, 2);
    EXPECT_EQ(m.console.cursorRow, 7);
}

TEST(DirectVideo, RestoredScreenEqualsTheSavedOneButConsoleStateIsNotSaved) {
    Machine m;
    // 37 is odd, so any 256 bytes in a row are all different. An image that is shifted, or has
    // characters and attributes swapped, cannot pass as equal.
    for (std::size_t i = 0; i < VideoMemory::Bytes; ++i) m.pc.video.bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto saved = m.pc.video.bytes;
    ScreenImage image{};
    SaveScreen(m.pc, m.video, image);
    EXPECT_EQ(image, saved);

    SetWindow(m.console, 19, 10, 60, 13);
    SetBackground(m.console, Colour::LightGrey);
    ClearWindow(m.console);
    WriteText(m.console, "Spielstand ersetzen?");
    // The window starts at row 10, so y = 16 is screen row 9 + 16 = 25. This changes the screen's
    // last cell, which the restore must bring back too.
    PutCell(m.console, 80, 16, 'x', 0x70);
    RestoreScreen(m.pc, m.video, image);
    EXPECT_EQ(m.pc.video.bytes, saved);
    EXPECT_EQ(m.console.windowTop, 9);
    // The window's left column is 18 counted from 0, and the text has 20 characters: 18 + 20 = 38.
    // RestoreScreen brings back video memory only, so window, cursor and colours stay as the
    // dialog left them.
    EXPECT_EQ(m.console.cursorColumn, 38);
    EXPECT_EQ(m.console.attribute & 0x70, 0x70);
}

TEST(DirectVideo, PollWithNoKeyWaitingGivesZerosAndLeavesTheBuffer) {
    Machine m;
    // Equal head and tail mean an empty buffer. They are set away from the start so that a poll
    // which resets them would be noticed.
    m.pc.keyboard.head = m.pc.keyboard.tail = KeyboardBuffer::Start + 10;
    // Nonzero at first, so the zeros expected below must have been written by PollKey.
    std::uint8_t character = 0x55, scan = 0x66;
    PollKey(m.pc, character, scan);
    EXPECT_EQ(character, 0);
    EXPECT_EQ(scan, 0);
    EXPECT_EQ(m.pc.keyboard.head, KeyboardBuffer::Start + 10);
    EXPECT_EQ(m.pc.keyboard.tail, KeyboardBuffer::Start + 10);
}

TEST(DirectVideo, PollReportsCharacterAndScanCode) {
    struct Case {
        const char* what;
        KeyboardBuffer::Key key;
    };
    const Case cases[] = {
        {"up", Key::Up},         {"down", Key::Down},   {"left", Key::Left},
        {"right", Key::Right},   {"tab", Key::Tab},     {"return", Key::Return},
        {"escape", Key::Escape}, {"q", Key::Char('q')}, {"keypad 2", Key::Keypad2},
        {"F1", Key::F1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        ASSERT_TRUE(m.pc.keyboard.Push(c.key.character, c.key.scan));
        std::uint8_t character = 0xFF, scan = 0xFF;
        PollKey(m.pc, character, scan);
        EXPECT_EQ(character, c.key.character);
        EXPECT_EQ(scan, c.key.scan);
        EXPECT_TRUE(m.pc.keyboard.Empty());
    }
    // The loop compares each key with the same constant it pushed, so a wrong constant would pass
    // there. The arrows' scan codes are therefore checked against plain numbers.
    EXPECT_EQ(Key::Up.scan, 0x48);
    EXPECT_EQ(Key::Down.scan, 0x50);
    EXPECT_EQ(Key::Left.scan, 0x4B);
    EXPECT_EQ(Key::Right.scan, 0x4D);
}

TEST(DirectVideo, PollReportsTheFirstOfSeveralKeysAndDropsTheRest) {
    Machine m;
    m.pc.keyboard.head = m.pc.keyboard.tail = KeyboardBuffer::End - 2;  // the keys wrap round the ring
    for (auto key : {Key::Char('r'), Key::Down, Key::Char('q')})
        ASSERT_TRUE(m.pc.keyboard.Push(key.character, key.scan));
    std::uint8_t character = 0, scan = 0;
    PollKey(m.pc, character, scan);
    EXPECT_EQ(character, 'r');
    EXPECT_EQ(scan, 0x13);
    // One poll has emptied the buffer: keys typed ahead do not reach the next poll.
    EXPECT_TRUE(m.pc.keyboard.Empty());
    PollKey(m.pc, character, scan);
    EXPECT_EQ(character, 0);
    EXPECT_EQ(scan, 0);
}

// Ctrl-Break leaves a word of two zeros; reported as no key, it would hide
// every later key if it stayed at the head.
TEST(DirectVideo, KeyOfTwoZerosIsRemovedSoLaterKeysComeThrough) {
    Machine m;
    ASSERT_TRUE(m.pc.keyboard.Push(0, 0));
    ASSERT_TRUE(m.pc.keyboard.Push(Key::Escape.character, Key::Escape.scan));
    std::uint8_t character = 0xFF, scan = 0xFF;
    PollKey(m.pc, character, scan);
    EXPECT_EQ(character, 0);
    EXPECT_EQ(scan, 0);
    // Unlike after an ordinary key, the keys behind the zero word stay. Only that word is taken,
    // and the next poll reports Escape.
    EXPECT_EQ(m.pc.keyboard.Count(), 1u);
    PollKey(m.pc, character, scan);
    EXPECT_EQ(character, 0x1B);
    EXPECT_EQ(scan, 0x01);
    EXPECT_TRUE(m.pc.keyboard.Empty());
}

}  // namespace
}  // namespace s2
