// The end of an installation: the slot's record in dir.dat, its new label and
// line, and the repaint of the right pane.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/slot_directory.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

const std::string Insel = "'Insel'-51:00";
const std::string LongTitle = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters

namespace Layout = DirDatLayout;

// Source 001 ('Insel'-51:00) and a dir.dat of the given LastSaveNumber whose
// slot 0 is #7, slot 1 empty (with an old title left in its record), slot 2
// #12345 and slot 3 #3 with a 40-character title; 20 extra bytes at the end.
std::string Prepare(TestProgram& p, std::int32_t lastSaveNumber = 41) {
    WriteSourceSet(p.dir.Path(), "001.das", "Insel", 1'468'800);
    const std::string dirDat =
        DirDatBytes(lastSaveNumber,
                    {{7, "Alte Welt"}, {0, "leftover title of an empty slot"}, {12345, "Fuenfstellig"}, {3, LongTitle}},
                    std::string(20, '\x77'));
    WriteFile(p.dir / "dir.dat", dirDat);
    p.Start();
    return dirDat;
}

void SelectSlot(TestProgram& p, int slot, Pane active) {
    p.Press(Key::Tab);
    for (int i = 0; i < slot; ++i) p.Press(Key::Down);
    if (active == Pane::Source) p.Press(Key::Tab);
}

void Install(TestProgram& p) {
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    EXPECT_FALSE(p.RunLoop());
}

// dir.dat after an installation into slot k: the title's characters and one
// zero byte over the old title, and for an empty slot the new number.
std::string Updated(std::string dirDat, int k, const std::string& title, std::int32_t newNumber) {
    if (newNumber != 0) {
        dirDat.replace(Layout::LastSaveNumber, 4, Int32Bytes(newNumber));
        dirDat.replace(Layout::Flags(k), 3, "\x01\x00\x01", 3);
        dirDat.replace(Layout::SaveNumber(k), 4, Int32Bytes(newNumber));
    }
    dirDat.replace(Layout::Title(k), title.size() + 1, title + '\0');
    return dirDat;
}

TEST(FinishInstall, EmptySlotGetsTheNextNumberAndItsLabel) {
    struct Case {
        std::int32_t lastBefore;
        std::string label;
    };
    const std::vector<Case> cases = {
        {41, "#42  "},  {0, "#1   "},   {8, "#9   "},    {98, "#99  "},    {99, "#100 "},
        {998, "#999 "}, {999, "#1000"}, {9998, "#9999"}, {12344, "#1234"}, {-5, "#-4  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("LastSaveNumber " + std::to_string(c.lastBefore));
        TestProgram p;
        const std::string before = Prepare(p, c.lastBefore);
        SelectSlot(p, 1, Pane::Slot);
        Install(p);
        const std::int32_t number = c.lastBefore + 1;
        EXPECT_EQ(ReadFile(p.dir / "dir.dat"), Updated(before, 1, Insel, number));
        EXPECT_EQ(p.state->slots.SlotDirectory.LastSaveNumber, number);
        EXPECT_EQ(p.state->slots.SlotLines[1], c.label + " " + Insel);
        EXPECT_EQ(ScreenText(p.pc.video, 44, 9, 19), c.label + " " + Insel);
    }
}

// The label shows four digits at most, but the record holds the whole number,
// so the next start shows all five.
TEST(FinishInstall, FiveDigitNumberIsWholeInTheRecord) {
    TestProgram p;
    Prepare(p, 12344);
    SelectSlot(p, 1, Pane::Slot);
    Install(p);
    EXPECT_EQ(p.state->slots.SlotLines[1], "#1234 " + Insel);
    SlotTables reread;
    LoadSlotDirectory(p.files, p.state->SaveDirPrefix, reread);
    EXPECT_EQ(reread.SlotLines[1], "#12345 " + Insel);
}

// A filled slot keeps its label, flags and number; only the title and the
// line's text change. The label is the old line's first five characters, so
// a five-digit number loses its last digit on screen until the next start.
TEST(FinishInstall, FilledSlotKeepsLabelAndNumber) {
    struct Case {
        int slot;
        std::string line;
    };
    for (const Case& c : {Case{0, "#7    " + Insel}, Case{2, "#1234 " + Insel}, Case{3, "#3    " + Insel}}) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        TestProgram p;
        const std::string before = Prepare(p);
        SelectSlot(p, c.slot, Pane::Slot);
        Install(p);
        EXPECT_EQ(ReadFile(p.dir / "dir.dat"), Updated(before, c.slot, Insel, 0));
        EXPECT_EQ(p.state->slots.SlotDirectory.LastSaveNumber, 41);
        EXPECT_EQ(p.state->slots.SlotLines[static_cast<std::size_t>(c.slot)], c.line);
    }
}

TEST(FinishInstall, ShorterTitleLeavesTheOldTailBehindTheZeroByte) {
    TestProgram p;
    Prepare(p);
    SelectSlot(p, 3, Pane::Slot);
    Install(p);
    const std::string title = ReadFile(p.dir / "dir.dat").substr(Layout::Title(3), Layout::TitleSize);
    EXPECT_EQ(title, Insel + '\0' + LongTitle.substr(Insel.size() + 1) + std::string(50 - 40, '\0'));
    EXPECT_EQ(ReadFile(p.dir / "dir.dat").substr(Layout::Size), std::string(20, '\x77'));
}

// RenumberSlots numbers every record but leaves the lines; a slot that still
// shows as empty is filled as empty, over the number the renumbering gave it.
TEST(FinishInstall, AfterRenumberingTheLinesDecide) {
    struct Case {
        const char* name;
        int slot;
        std::int32_t header, number;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"slot shown empty", 1, 12, 12, "#12   " + Insel},
        {"slot shown filled", 0, 11, 1, "#7    " + Insel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        Prepare(p);
        p.Press(Key::Char('r'));
        EXPECT_FALSE(p.RunLoop());
        const std::string renumbered = ReadFile(p.dir / "dir.dat");
        SelectSlot(p, c.slot, Pane::Slot);
        Install(p);
        const std::string dirDat = ReadFile(p.dir / "dir.dat");
        EXPECT_EQ(dirDat.substr(Layout::LastSaveNumber, 4), Int32Bytes(c.header));
        EXPECT_EQ(dirDat.substr(Layout::SaveNumber(c.slot), 4), Int32Bytes(c.number));
        EXPECT_EQ(dirDat.substr(Layout::Flags(c.slot), 3),
                  c.slot == 1 ? std::string("\x01\x00\x01", 3) : renumbered.substr(Layout::Flags(c.slot), 3));
        EXPECT_EQ(p.state->slots.SlotLines[static_cast<std::size_t>(c.slot)], c.line);
    }
}

// The main screen comes back as it was before RETURN, except for the right
// pane's list area, repainted on blue with the installed slot's new line.
TEST(FinishInstall, RightPaneRepaintedInTheColoursOfTheActivePane) {
    struct Case {
        const char* name;
        Pane active;
        char selected;
    };
    for (const Case& c : {Case{"left pane active", Pane::Source, '4'}, Case{"right pane active", Pane::Slot, 'C'}}) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        Prepare(p);
        SelectSlot(p, 3, c.active);
        EXPECT_FALSE(p.RunLoop());
        const ScreenImage before = p.pc.video.bytes;
        Install(p);

        const VideoMemory& v = p.pc.video;
        ASSERT_TRUE(UnchangedOutside(v, before, 43, 8, 77, 18));
        for (int r = 0; r <= 10; ++r) {
            SCOPED_TRACE("slot row " + std::to_string(r));
            std::string line = p.state->slots.SlotLines[static_cast<std::size_t>(r)].Str();
            std::string expected = " " + line;
            expected.resize(35, ' ');
            EXPECT_EQ(ScreenText(v, 43, 8 + r, 35), expected);
            EXPECT_EQ(BackgroundRow(v, 8 + r).substr(42, 35), std::string(35, '1'));
            EXPECT_EQ(ForegroundRow(v, 8 + r).substr(43, line.size()),
                      std::string(line.size(), r == 3 ? c.selected : 'F'));
        }
        EXPECT_EQ(p.state->slots.SlotLines[3], "#3    " + Insel);
    }
}

}  // namespace
}  // namespace s2::test
