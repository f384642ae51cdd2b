// The restore of a slot from its backups: the slot's files and its backups
// change places, and so do the slot's dir.dat record and the record kept
// with the backups, so that a second restore brings back what the first
// replaced; nothing is deleted.

#include <gtest/gtest.h>

#include <string>

#include "catalogue/slot_directory.hpp"
#include "install/kept_records.hpp"
#include "support/save_files.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

using Folder = std::map<std::string, std::string>;
constexpr int Slot = 4;

// The slot's seven files, their backups and dir.dat: what a restore changes.
Folder SlotPart(const Folder& folder) {
    Folder part;
    for (const auto& [name, bytes] : folder)
        if (name.find("904.") != std::string::npos || name == "dir.dat") part[name] = bytes;
    return part;
}

void WriteFolder(const std::filesystem::path& dir, bool filled) {
    WriteSourceSet(dir, "001.das", "Insel", 96'000, 70'000);
    std::vector<FixtureRecord> records(11);
    records[0] = {3, "Nebenan"};
    if (filled) {
        records[Slot] = {5, "Vorher"};
        for (int k = 1; k <= 7; ++k)
            WriteFile(dir / SlotFileName(k, Slot), "previous savegame, component " + std::to_string(k));
    }
    WriteFile(dir / "dir.dat", DirDatBytes(41, records, "game's own tail"));
}

TEST(Restore, InstallRestoreRestoreAgainGivesBackBothSavegamesByteForByte) {
    struct Case {
        const char* name;
        bool filled;
        char players;
    };
    for (const Case c : {Case{"filled slot, one player", true, '1'}, Case{"filled slot, two players", true, '2'},
                         Case{"empty slot, one player", false, '1'}, Case{"empty slot, two players", false, '2'}}) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        WriteFolder(p.dir.Path(), c.filled);
        p.StartWithSlotSelected(Slot);
        const Folder before = FolderContents(p.dir.Path());
        p.Press(Key::Char(c.players));
        p.Press(Key::Return);
        p.Press(Key::Char('j'));
        ASSERT_FALSE(p.RunLoop());
        const Folder installed = FolderContents(p.dir.Path());
        const std::string installedLine = p.state->slots.SlotLines[Slot].Str();

        p.Press(Key::Char('b'));
        p.Press(Key::Char('j'));
        ASSERT_FALSE(p.RunLoop());
        Folder restored = SlotPart(FolderContents(p.dir.Path()));
        // The slot as before the installation; the installed savegame is now its backup.
        for (int k = 1; k <= 7; ++k) {
            EXPECT_EQ(restored.count(SlotFileName(k, Slot)), before.count(SlotFileName(k, Slot)));
            if (before.count(SlotFileName(k, Slot)))
                EXPECT_EQ(restored[SlotFileName(k, Slot)], before.at(SlotFileName(k, Slot)));
            EXPECT_EQ(restored[BackupFileName(k, Slot)], installed.at(SlotFileName(k, Slot)));
        }
        // The records as before; LastSaveNumber stays spent, so that no later
        // installation hands out a number twice.
        EXPECT_EQ(restored["dir.dat"].substr(4), before.at("dir.dat").substr(4));
        EXPECT_EQ(restored["dir.dat"].substr(0, 4), installed.at("dir.dat").substr(0, 4));
        EXPECT_EQ(
            p.state->slots.SlotLines[Slot].Str(),
            SlotLineOf(p.state->slots.SlotDirectory.SlotRecords[Slot], p.state->texts.Screen(TextId::EmptySlot)).Str());
        EXPECT_NE(p.Row(8 + Slot).find(c.filled ? "Vorher" : "Leerer Eintrag"), std::string::npos) << p.Row(8 + Slot);

        p.Press(Key::Char('b'));
        p.Press(Key::Char('j'));
        ASSERT_FALSE(p.RunLoop());
        EXPECT_EQ(SlotPart(FolderContents(p.dir.Path())), SlotPart(installed));
        EXPECT_EQ(p.state->slots.SlotLines[Slot].Str(), installedLine);
        // Nothing but the kept records was added anywhere, and nothing left.
        Folder now = FolderContents(p.dir.Path()), then = installed;
        now.erase("s2slot.bkr");
        then.erase("s2slot.bkr");
        EXPECT_EQ(now, then);
    }
}

TEST(Restore, AnsweringNoChangesNothing) {
    TestProgram p;
    WriteFolder(p.dir.Path(), true);
    p.StartWithSlotSelected(Slot);
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    ASSERT_FALSE(p.RunLoop());
    const Folder installed = FolderContents(p.dir.Path());
    p.Press(Key::Char('b'));
    p.Press(Key::Char('n'));
    ASSERT_FALSE(p.RunLoop());
    EXPECT_EQ(FolderContents(p.dir.Path()), installed);
}

// Without a complete set of backups and no kept record for the slot, the
// notice names the missing ones and nothing changes.
TEST(Restore, IncompleteBackupsAreNamedAndNothingChanges) {
    struct Case {
        const char* name;
        int backups;
    };
    for (const Case c : {Case{"no backups", 0}, Case{"six of seven", 6}}) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        WriteFolder(p.dir.Path(), true);
        for (int k = 1; k <= c.backups; ++k)
            WriteFile(p.dir / BackupFileName(k, Slot), "backup, component " + std::to_string(k));
        p.StartWithSlotSelected(Slot);
        const Folder before = FolderContents(p.dir.Path());
        p.Press(Key::Char('b'));
        p.Press(Key::Escape);
        ASSERT_FALSE(p.RunLoop());
        EXPECT_EQ(FolderContents(p.dir.Path()), before);
        EXPECT_NE(p.Row(8 + Slot).find("Vorher"), std::string::npos) << "the pane is painted again";
    }
}

// Backups no kept record names, made by an earlier version or changed by the
// game since: the slot keeps its number and takes the backup's line as title.
TEST(Restore, BackupsWithoutTheirKeptRecordTakeTheTitleFromTheBackupsCntrlFile) {
    struct Case {
        const char* name;
        bool changedSince;
    };
    for (const Case c : {Case{"backups from before the kept records", false}, Case{"backups changed since", true}}) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        WriteFolder(p.dir.Path(), true);
        if (c.changedSince) {
            p.StartWithSlotSelected(Slot);
            p.Press(Key::Return);
            p.Press(Key::Char('j'));
            ASSERT_FALSE(p.RunLoop());
        }
        WriteFile(p.dir / BackupFileName(1, Slot), CntrlBytes("Wüste", 480 * 125));
        for (int k = 2; k <= 7; ++k)
            WriteFile(p.dir / BackupFileName(k, Slot), "game's save, component " + std::to_string(k));
        if (!c.changedSince) p.StartWithSlotSelected(Slot);
        const Folder before = FolderContents(p.dir.Path());
        const std::int32_t number = p.state->slots.SlotDirectory.LastSaveNumber;
        p.Press(Key::Char('b'));
        p.Press(Key::Char('j'));
        ASSERT_FALSE(p.RunLoop());
        const Folder after = FolderContents(p.dir.Path());
        for (int k = 1; k <= 7; ++k) {
            EXPECT_EQ(after.at(SlotFileName(k, Slot)), before.at(BackupFileName(k, Slot)));
            EXPECT_EQ(after.at(BackupFileName(k, Slot)), before.at(SlotFileName(k, Slot)));
        }
        const SlotRecord& record = p.state->slots.SlotDirectory.SlotRecords[Slot];
        EXPECT_EQ(SlotTitleText(record.data() + DirDat::TitleOffset).Str(), "'Wüste'-02:05");
        EXPECT_EQ(SaveNumberOf(record), 5) << "the slot keeps its number";
        EXPECT_EQ(p.state->slots.SlotDirectory.LastSaveNumber, number);
    }
}

}  // namespace
}  // namespace s2::test
