// The naming rules of the seven component files and the player-mode marker.

#include "catalogue/component_files.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/dos/dos_files.hpp"
#include "support/test_host.hpp"

namespace s2 {
namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TEST(ComponentTables, PrefixesAreTheSevenComponentsInOrderEachFiveCharacters) {
    for (int j = 1; j <= ComponentCount; ++j) {
        SCOPED_TRACE("component " + std::to_string(j));
        EXPECT_EQ(ComponentPrefixes[static_cast<std::size_t>(j)], test::Prefix(j));
        EXPECT_EQ(ComponentPrefixes[static_cast<std::size_t>(j)].size(), 5u);
    }
    EXPECT_EQ(ComponentPrefixes[CntrlComponent], "cntrl");
    EXPECT_EQ(ComponentPrefixes[MailsComponent], "mails");
}

// Slot k's number is 900 + k, so this grid also pins SlotFileNumbers, from
// cntrl900.dat to mails910.bak.
TEST(SlotNames, EverySlotAndBackupNameIsADosNameOfTheComponentAndSlotNumber) {
    for (int j = 1; j <= ComponentCount; ++j) {
        for (int k = 0; k < SlotCount; ++k) {
            SCOPED_TRACE(test::Prefix(j) + " slot " + std::to_string(k));
            const FileName slot = SlotComponentName(j, k);
            const FileName backup = BackupComponentName(j, k);
            EXPECT_EQ(slot, test::SlotFileName(j, k));
            EXPECT_EQ(backup, test::BackupFileName(j, k));
            EXPECT_TRUE(IsDosName(slot.View()));
            EXPECT_TRUE(IsDosName(backup.View()));
        }
    }
}

TEST(SourceNames, PrefixFromTheTableSuffixInTheCaseTheSearchReturned) {
    struct Case {
        const char* cntrlName;
        int component;
        const char* expected;
    };
    const Case cases[] = {
        {"CNTRL001.DAS", 3, "compy001.DAS"},
        {"CNTRL001.DAS", 1, "cntrl001.DAS"},  // the cntrl file itself, prefix as in the table
        {"CNTRL001.DAS", 7, "mails001.DAS"},
        {"CNTRL.DAS", 2, "conti.DAS"},  // no name part after the prefix
        {"CNTRL.DAS", 7, "mails.DAS"},
        {"cntrlAbC.dAs", 5, "transAbC.dAs"},  // mixed case kept exactly
        {"Cntrl999.das", 6, "world999.das"},
        {"cntrl.d", 4, "deskt.d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cntrlName) + " component " + std::to_string(c.component));
        EXPECT_EQ(SourceComponentName(c.cntrlName, c.component), c.expected);
    }
}

// The names only reach the files because lookups ignore case: a set written
// on disk in upper case is found through the mixed-case names.
TEST(SourceNames, EveryComponentNameOfAnUpperCaseSetOpensItsFile) {
    test::TempDir dir;
    test::WriteFile(dir / "CNTRL.DAS", test::CntrlBytes("Insel", 0));
    for (int j = 2; j <= ComponentCount; ++j)
        test::WriteFile(dir / (Upper(test::Prefix(j)) + ".DAS"), test::FillerBytes(20, static_cast<std::uint8_t>(j)));
    DosFiles files(dir.Path().generic_string(), dir.Path().generic_string());
    for (int j = 1; j <= ComponentCount; ++j) {
        const FileName name = SourceComponentName("CNTRL.DAS", j);
        SCOPED_TRACE(name.Str());
        FileHandle handle = -1;
        ASSERT_EQ(files.Open(name.View(), handle), DosCode::Ok);
        EXPECT_EQ(files.Close(handle), DosCode::Ok);
    }
}

TEST(PlayerModeMarker, OnlyCntrlAndMailsAreMarkedAnyModeButOneCountsAsTwoPlayers) {
    struct Case {
        int component;
        std::uint8_t mode;
        std::optional<std::size_t> offset;
        std::uint8_t value;
    };
    const Case cases[] = {
        {1, 1, 120, 2}, {1, 2, 120, 1}, {1, 0, 120, 1}, {1, 3, 120, 1}, {1, 255, 120, 1},
        {7, 1, 9, 0},   {7, 2, 9, 1},   {7, 0, 9, 1},   {7, 3, 9, 1},   {7, 255, 9, 1},
        {2, 1, {}, 0},  {3, 2, {}, 0},  {4, 1, {}, 0},  {5, 2, {}, 0},  {6, 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("component " + std::to_string(c.component) + " mode " + std::to_string(c.mode));
        // Modes other than one player, even ones PlayerMode never holds, count as two.
        const auto marker = PlayerModeMarkerValue(c.component, static_cast<Players>(c.mode));
        ASSERT_EQ(marker.has_value(), c.offset.has_value());
        if (!marker) continue;
        EXPECT_EQ(marker->offset, *c.offset);
        EXPECT_EQ(marker->value, c.value);
    }
}

}  // namespace
}  // namespace s2
