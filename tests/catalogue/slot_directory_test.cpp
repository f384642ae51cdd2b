// dir.dat: reading it into the slot lines, renumbering, and the update an
// installation makes; every write is checked against the whole file.

#include "catalogue/slot_directory.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "install/slot_transaction.hpp"
#include "platform/dos/checked_file.hpp"
#include "platform/dos/runtime_error.hpp"
#include "support/test_host.hpp"

namespace s2 {
namespace {

using test::DirDatBytes;
using test::FixtureRecord;
using test::ReadFile;
using test::WriteFile;
namespace Layout = test::DirDatLayout;

// Slot 3's flags, number and title, counted out by hand once, so that the
// layout the expectations below are built from is itself checked.
static_assert(Layout::Flags(3) == 175 && Layout::SaveNumber(3) == 178 && Layout::Title(3) == 182);

// Bytes the game keeps behind the 631 it shares with us.
const std::string GameTail = "\x01\x02tail of the game\xFF";

// The length is given because the second byte is zero; without it the string would end after the
// first byte.
const std::string NewSlotFlagBytes("\x01\x00\x01", 3);

// Puts value as four little-endian bytes at offset at of bytes.
void Put32(std::string& bytes, std::size_t at, std::int32_t value) { bytes.replace(at, 4, test::Int32Bytes(value)); }

// The array starts out zeroed, so a text shorter than the buffer is followed by zero bytes. The
// copy checks no bounds: text may be at most TitleSize long, and one byte less if a closing zero
// is needed.
std::array<std::uint8_t, DirDat::TitleSize> TitleBuffer(const std::string& text) {
    std::array<std::uint8_t, DirDat::TitleSize> title{};
    std::copy(text.begin(), text.end(), title.begin());
    return title;
}

// The directory is declared before files because files is built from its path; members are
// destroyed in reverse, so files goes before the directory does.
struct DirFixture {
    test::TempDir dir;
    DosFiles files{dir.Path().string(), dir.Path().string()};
    SlotTables tables;

    std::filesystem::path DirDat() const { return dir / "dir.dat"; }
    void Write(const std::string& bytes) const { WriteFile(DirDat(), bytes); }
    std::string Read() const { return ReadFile(DirDat()); }
    void Load() { LoadSlotDirectory(files, DosPath(), tables); }
    void Renumber() { RenumberSlots(files, DosPath(), tables.SlotDirectory, test::TestHeap()); }
    // What an installation does to dir.dat: its image updated, the bytes that differ written.
    void Update(int slot, const std::string& title, SlotState state) {
        // The two inputs come from different places: the records are read afresh from dir.dat,
        // while the last save number is taken from the tables in memory. After a renumbering or an
        // earlier update the memory therefore has to be current.
        DirDatImage before{};
        ReadDirectoryImage(files, DosPath(), before);
        const DirDatImage after =
            SlotEntryUpdated(before, slot, TitleBuffer(title), state, tables.SlotDirectory.LastSaveNumber);
        CheckedFile file(files);
        file.Open("dir.dat");
        // Gets both images so that it can tell which bytes differ; what lies behind the shared 631
        // bytes is in neither image.
        WriteDirectoryChanges(files, file.Handle(), before, after);
        file.Close();
        // The last save number is the first four bytes of the image. Taking it back into memory
        // lets the next empty slot get the number after it. A stop in the steps above skips this
        // line, so a failed update leaves the number in memory as it was.
        tables.SlotDirectory.LastSaveNumber = ReadInt32(after.data());
    }
};

// What the pane shows of slot k: a line that begins with a blank is an empty slot.
SlotState Shown(const SlotTables& tables, int k) {
    // Looks at the lines in memory and not at dir.dat, which matters after a renumbering, when the
    // file gives empty slots a number too.
    return tables.SlotLines[static_cast<std::size_t>(k)][0] == ' ' ? SlotState::Empty : SlotState::Filled;
}

// Returns 0 if the call did not stop, which matches none of the expected codes. Exceptions of
// other types are not caught here and fail the test that made the call.
template <typename Call>
[[nodiscard]] std::uint16_t StopCode(Call call) {
    try {
        call();
    } catch (const RuntimeError& error) {
        return error.code;
    }
    return 0;
}

// Eleven slots with 2 and 5 empty; the empty ones still carry flags and titles.
std::vector<FixtureRecord> SlotsWithTwoAndFiveEmpty() {
    // A save number of 0 alone makes a slot empty, so records 2 and 5 are empty despite their
    // flags and title, and record 4 with -7 is filled. Record 6 has a title of 50 characters that
    // leaves no room for a closing zero.
    return {
        {30, "Erste Insel", {0x01, 0x00, 0x01}},
        {31, "Zweite", {0x02, 0x03, 0x04}},
        {0, "Reste eines alten Spiels", {0xAA, 0xBB, 0xCC}},
        {4, "Vierte", {0x01, 0x00, 0x01}},
        {-7, "Negativ", {0x00, 0x00, 0x00}},
        {0, "", {0x01, 0x00, 0x01}},
        {100000, std::string(50, 'T'), {0x10, 0x20, 0x30}},
        {37, "Acht", {0x01, 0x00, 0x01}},
        {1, "Neun", {0x01, 0x00, 0x01}},
        {2, "Zehn", {0x01, 0x00, 0x01}},
        {3, "Elf", {0x05, 0x06, 0x07}},
    };
}

TEST(SlotLabel, NumberLeftAlignedInAtLeastFourCharacters) {
    struct Case {
        std::int32_t saveNumber;
        const char* label;
    };
    // One blank is added for each of the limits 10, 100 and 1000 that the number is below, so the
    // cases sit on both sides of each limit: 9 gets three blanks, 10 two, 100 one and 1000 none.
    // Negative numbers are below all three and get three blanks however long they are.
    const Case cases[] = {
        {7, "#7   "},
        {42, "#42  "},
        {999, "#999 "},
        {1000, "#1000"},
        {12345, "#12345"},
        {-3, "#-3   "},
        {9, "#9   "},
        {10, "#10  "},
        {99, "#99  "},
        {100, "#100 "},
        {-1000, "#-1000   "},  // the comparisons are signed
        {INT32_MIN, "#-2147483648   "},
        {INT32_MAX, "#2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("save number " + std::to_string(c.saveNumber));
        EXPECT_EQ(SlotLabel(c.saveNumber), c.label);
    }
}

TEST(LoadSlotDirectory, BuildsEachSlotLineFromItsRecord) {
    struct Case {
        const char* what;
        FixtureRecord slot;
        std::string line;
    };
    const std::string forty = "Eine Insel mit einem sehr langen Namen!!";
    const std::string fifty(50, 'F');
    const std::string empty = "      <Leerer Eintrag>";
    // A line is the label, a blank and up to 34 characters of the title, ending at its first zero
    // byte. The longest is 50: INT32_MIN gives a label of 1 + 11 + 3 = 15 characters, then 1 blank
    // and 34 of title. There are eleven cases, one for each slot.
    const Case cases[] = {
        {"short title", {7, "Insel"}, "#7    Insel"},
        {"40-character title shows 34", {42, forty}, "#42   " + forty.substr(0, 34)},
        {"title starting with a zero byte", {999, std::string("\0Rest", 5)}, "#999  "},
        {"50 bytes without a zero", {1000, fifty}, "#1000 " + fifty.substr(0, 34)},
        {"five digits", {12345, "Rom"}, "#12345 Rom"},
        {"negative", {-3, "Rom"}, "#-3    Rom"},
        {"empty, flags and title set", {0, "Nicht leer", {0xFF, 0xFF, 0xFF}}, empty},
        {"empty with new-slot flags", {0, std::string(50, 'x'), {0x01, 0x00, 0x01}}, empty},
        {"longest label and title: 50", {INT32_MIN, fifty}, "#-2147483648    " + fifty.substr(0, 34)},
        {"title of exactly 34", {5, std::string(34, 'V')}, "#5    " + std::string(34, 'V')},
        {"zero byte inside the title", {6, std::string("Zeile\0Rest", 10)}, "#6    Zeile"},
    };
    std::vector<FixtureRecord> slots;
    // The records go in by case order, so slot k of the file belongs to cases[k] in the loop
    // below.
    for (const Case& c : cases) slots.push_back(c.slot);
    DirFixture f;
    f.Write(DirDatBytes(4711, slots, GameTail));
    f.Load();
    // The number comes from the header; it is not worked out from the records, whose largest here
    // is INT32_MAX's neighbour in no sense but simply 12345.
    EXPECT_EQ(f.tables.SlotDirectory.LastSaveNumber, 4711);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(f.tables.SlotLines[k], cases[k].line);
        EXPECT_LE(f.tables.SlotLines[k].Length(), 50u);
    }
    EXPECT_EQ(f.files.OpenFileCount(), 0u);
}

// The first character of a slot line decides how an installation fills the slot.
TEST(SlotState, ABlankFirstCharacterIsAnEmptySlot) {
    struct Case {
        const char* line;
        SlotState state;
    };
    const Case cases[] = {
        {"      <Leerer Eintrag>", SlotState::Empty},
        {" anything after a blank", SlotState::Empty},
        {"#7    Insel", SlotState::Filled},
        {"#12345 Rom", SlotState::Filled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SlotStateOf(SlotLine(c.line)), c.state);
    }
    // Ties the constant that the loader puts into empty slots to the rule that reads them back.
    EXPECT_EQ(SlotStateOf(SlotLine(EmptySlotLine)), SlotState::Empty);
}

TEST(LoadSlotDirectory, UnreadableDirDatStopsWithItsCode) {
    struct Case {
        const char* what;
        std::uint16_t code;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*make)(const std::filesystem::path& file);
    };
    // Loading stops with 5 on a complete file that is merely read-only, so dir.dat must be
    // writable from the start, although loading changes nothing in it. The short files run from
    // 630 bytes, one too few, down to none.
    const Case cases[] = {
        {"missing", 2, [](const std::filesystem::path&) {}},
        {"one byte short", 100,
         [](const std::filesystem::path& file) { WriteFile(file, DirDatBytes(1, {}).substr(0, Layout::Size - 1)); }},
        {"only the header", 100,
         [](const std::filesystem::path& file) { WriteFile(file, DirDatBytes(1, {}).substr(0, Layout::Record(0))); }},
        {"empty", 100, [](const std::filesystem::path& file) { WriteFile(file, ""); }},
        {"read-only", 5,
         [](const std::filesystem::path& file) {
             WriteFile(file, DirDatBytes(1, {{1, "Eins"}}));
             test::MakeReadOnly(file);
         }},
        {"a directory", 5, [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirFixture f;
        c.make(f.DirDat());
        EXPECT_EQ(StopCode([&] { f.Load(); }), c.code);
    }
}

TEST(RenumberSlots, GivesAllElevenRecordsOneToElevenAndKeepsEverythingElse) {
    DirFixture f;
    const std::string before = DirDatBytes(31, SlotsWithTwoAndFiveEmpty(), GameTail);
    f.Write(before);
    f.Load();
    // A copy, so that it still holds the old lines when compared after the renumbering.
    const auto linesBefore = f.tables.SlotLines;

    f.Renumber();

    // The expectation starts from the old bytes and changes just the numbers, so a changed flag,
    // title or byte of the game's tail would fail the comparison.
    std::string expected = before;
    Put32(expected, Layout::LastSaveNumber, 11);
    // Empty slots are numbered as well: slots 2 and 5 get 3 and 6 in place of 0. A later load of
    // this file would therefore show them as filled.
    for (int k = 0; k < 11; ++k) Put32(expected, Layout::SaveNumber(k), k + 1);
    EXPECT_EQ(f.Read(), expected);
    EXPECT_EQ(f.tables.SlotDirectory.LastSaveNumber, 11);
    // The pane keeps its lines until the next start.
    EXPECT_EQ(f.tables.SlotLines, linesBefore);
    EXPECT_EQ(f.tables.SlotLines[2], EmptySlotLine);
    EXPECT_EQ(f.tables.SlotLines[5], EmptySlotLine);
    EXPECT_EQ(f.files.OpenFileCount(), 0u);
}

TEST(RenumberSlots, AFileThatCannotBeReadOrWrittenIsLeftAsItWas) {
    struct Case {
        const char* what;
        std::uint16_t code;
        std::string bytes;
        bool readOnly;
    };
    const Case cases[] = {
        {"one byte short", 100, DirDatBytes(31, SlotsWithTwoAndFiveEmpty()).substr(0, Layout::Size - 1), false},
        {"read-only", 5, DirDatBytes(31, SlotsWithTwoAndFiveEmpty(), GameTail), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirFixture f;
        f.Write(c.bytes);
        if (c.readOnly) test::MakeReadOnly(f.DirDat());
        // No Load comes first, so the stop has to come from the renumbering's own access to the
        // file.
        EXPECT_EQ(StopCode([&] { f.Renumber(); }), c.code);
        EXPECT_EQ(f.Read(), c.bytes);
    }
    DirFixture missing;
    EXPECT_EQ(StopCode([&] { missing.Renumber(); }), 2);
    // Opening dir.dat must not create it.
    EXPECT_FALSE(std::filesystem::exists(missing.DirDat()));
}

TEST(UpdateSlotEntry, EmptySlotThreeGetsTheNextNumberNewFlagsAndTheTitle) {
    DirFixture f;
    std::vector<FixtureRecord> slots = SlotsWithTwoAndFiveEmpty();
    // Number 0 makes slot 3 empty, while the old flags and the longer title show what the update
    // overwrites and what it leaves.
    slots[3] = {0, "Ein alter, laengerer Titel", {0x07, 0x08, 0x09}};
    const std::string before = DirDatBytes(11, slots, GameTail);
    f.Write(before);
    f.Load();
    // A copy of the records in memory, to compare with after the update.
    const auto recordsBefore = f.tables.SlotDirectory.SlotRecords;

    f.Update(3, "'Insel'-51:00", SlotState::Empty);

    std::string expected = before;
    // The number is 11 + 1 = 12, written out here as bytes so that the little-endian order is
    // checked without the Put32 helper.
    expected.replace(Layout::LastSaveNumber, 4, "\x0C\x00\x00\x00", 4);
    expected.replace(Layout::Flags(3), 3, NewSlotFlagBytes);
    expected.replace(Layout::SaveNumber(3), 4, "\x0C\x00\x00\x00", 4);
    // The title has 13 characters and its zero makes 14; the explicit length keeps that zero in
    // the string.
    expected.replace(Layout::Title(3), 14, std::string("'Insel'-51:00\0", 14));
    EXPECT_EQ(f.Read(), expected);
    // The old title's tail stays behind the zero.
    EXPECT_EQ(f.Read().substr(Layout::Title(3) + 14, 12), "ngerer Titel");
    EXPECT_EQ(f.tables.SlotDirectory.LastSaveNumber, 12);
    EXPECT_EQ(f.tables.SlotDirectory.SlotRecords, recordsBefore);  // only the file changes
    EXPECT_EQ(f.files.OpenFileCount(), 0u);
}

TEST(UpdateSlotEntry, FilledSlotGetsOnlyTheTitleAndItsZeroByte) {
    DirFixture f;
    std::vector<FixtureRecord> slots = SlotsWithTwoAndFiveEmpty();
    slots[3] = {4, "Ein alter, laengerer Titel", {0x07, 0x08, 0x09}};
    const std::string before = DirDatBytes(11, slots, GameTail);
    f.Write(before);
    f.Load();

    f.Update(3, "'Rom'-01:01", SlotState::Filled);

    std::string expected = before;
    // Eleven characters and the zero make 12 bytes. The flags 07 08 09 and the number 4 are not in
    // the expected changes, so they must survive.
    expected.replace(Layout::Title(3), 12, std::string("'Rom'-01:01\0", 12));
    EXPECT_EQ(f.Read(), expected);
    EXPECT_EQ(f.Read().substr(Layout::Title(3) + 12, 14), "aengerer Titel");
    EXPECT_EQ(f.tables.SlotDirectory.LastSaveNumber, 11);
}

// The number handed out comes from memory: 11 after the renumbering, not
// what dir.dat held at start-up, and each installation raises it again.
TEST(UpdateSlotEntry, AfterRenumberingEmptySlotsGetTwelveThenThirteen) {
    DirFixture f;
    const std::string before = DirDatBytes(4711, SlotsWithTwoAndFiveEmpty(), GameTail);
    f.Write(before);
    f.Load();
    f.Renumber();
    // An ASSERT because the next step depends on it: if the line no longer began with a blank,
    // Shown would give Filled and slot 5 would get no new number.
    ASSERT_EQ(f.tables.SlotLines[5][0], ' ');

    f.Update(5, "'Insel'-51:00", Shown(f.tables, 5));

    std::string expected = before;
    for (int k = 0; k < 11; ++k) Put32(expected, Layout::SaveNumber(k), k + 1);
    // Memory holds 11 after the renumbering, so the slot gets 12; the 4711 from start-up would
    // have led to 4712.
    Put32(expected, Layout::LastSaveNumber, 12);
    expected.replace(Layout::Flags(5), 3, NewSlotFlagBytes);
    // Has to follow the loop above, which put 6 here.
    Put32(expected, Layout::SaveNumber(5), 12);
    expected.replace(Layout::Title(5), 14, std::string("'Insel'-51:00\0", 14));
    EXPECT_EQ(f.Read(), expected);

    f.Update(2, "'Rom'-00:00", Shown(f.tables, 2));

    // The second update finds 12 in memory, left there by the first, and hands out 13. Slot 5
    // keeps its 12 because expected still carries the first update's changes.
    Put32(expected, Layout::LastSaveNumber, 13);
    expected.replace(Layout::Flags(2), 3, NewSlotFlagBytes);
    Put32(expected, Layout::SaveNumber(2), 13);
    expected.replace(Layout::Title(2), 12, std::string("'Rom'-00:00\0", 12));
    EXPECT_EQ(f.Read(), expected);
    EXPECT_EQ(f.tables.SlotDirectory.LastSaveNumber, 13);
}

// The longest title in the last slot ends exactly at offset 630, the last
// byte dir.dat shares with the game.
TEST(UpdateSlotEntry, LongestTitleInSlotTenStopsAtTheEndOfTheDirectory) {
    DirFixture f;
    const std::string before = DirDatBytes(11, SlotsWithTwoAndFiveEmpty(), GameTail);
    f.Write(before);
    f.Load();
    // With its zero, 49 characters fill the 50 bytes of the title field exactly.
    const std::string title(49, 'L');

    f.Update(10, title, SlotState::Filled);

    std::string expected = before;
    expected.replace(Layout::Title(10), Layout::TitleSize, title + '\0');
    // Slot 10's title begins at 4 + 10 * 57 + 7 = 581, and 50 bytes more reach 631, so one byte
    // too many would land in the game's tail.
    static_assert(Layout::Title(10) + Layout::TitleSize == Layout::Size && Layout::Size == 631);
    EXPECT_EQ(expected[Layout::Size - 1], '\0');
    EXPECT_EQ(f.Read(), expected);
    EXPECT_EQ(f.Read().substr(Layout::Size), GameTail);
}

TEST(UpdateSlotEntry, ReadOnlyOrMissingDirDatStopsWithoutChange) {
    DirFixture f;
    const std::string before = DirDatBytes(11, SlotsWithTwoAndFiveEmpty(), GameTail);
    f.Write(before);
    f.Load();
    test::MakeReadOnly(f.DirDat());
    EXPECT_EQ(StopCode([&] { f.Update(2, "'Rom'-00:00", SlotState::Empty); }), 5);
    EXPECT_EQ(f.Read(), before);
    // The stop comes before the number is taken back into memory, so the 12 meant for slot 2 is
    // not used up.
    EXPECT_EQ(f.tables.SlotDirectory.LastSaveNumber, 11);

    // Windows deletes no read-only file; the attribute goes first.
    std::filesystem::permissions(f.DirDat(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::filesystem::remove(f.DirDat());
    // This time the slot counts as filled, so both states are tried against a dir.dat that cannot
    // be opened; the file must not be created on the way.
    EXPECT_EQ(StopCode([&] { f.Update(2, "'Rom'-00:00", SlotState::Filled); }), 2);
    EXPECT_FALSE(std::filesystem::exists(f.DirDat()));
}

}  // namespace
}  // namespace s2
