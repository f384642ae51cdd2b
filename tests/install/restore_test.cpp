// The restore of a slot from its backups: the slot's files and its backups
// change places, and so do the slot's dir.dat record and the record kept
// with the backups, so that a second restore brings back what the first
// replaced; nothing is deleted.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>

#include "catalogue/slot_directory.hpp"
#include "install/kept_records.hpp"
#include "install/slot_transaction.hpp"
#include "platform/dos/runtime_error.hpp"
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
            if (before.count(SlotFileName(k, Slot))) {
                EXPECT_EQ(restored[SlotFileName(k, Slot)], before.at(SlotFileName(k, Slot)));
            }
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

// Thrown by the fault seam in place of the operation: the process is gone.
struct ProcessKilled {};

// A restore after an installation into the filled slot, so that the kept
// record is used; the operation numbered failAt (from the key b on) fails
// with code, or is where the process is killed when code is 0.
struct RestoreRun {
    Folder before, after, afterRestart;
    std::uint64_t operations = 0;
    bool failed = false;
    std::uint16_t code = 0;
};

RestoreRun RunRestore(std::optional<std::uint64_t> failAt, std::uint16_t code) {
    TestProgram p;
    WriteFolder(p.dir.Path(), true);
    p.StartWithSlotSelected(Slot);
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    EXPECT_FALSE(p.RunLoop());
    RestoreRun run;
    run.before = FolderContents(p.dir.Path());
    const std::uint64_t first = p.files.Seams().operationCount;
    p.files.Seams().faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
        if (!failAt || number != first + *failAt) return 0;
        if (code == 0) throw ProcessKilled{};
        return code;
    };
    p.Press(Key::Char('b'));
    p.Press(Key::Char('j'));
    try {
        p.RunLoop();
    } catch (const ProcessKilled&) {
        run.failed = true;
    } catch (const RuntimeError& error) {
        run.failed = true;
        run.code = error.code;
    }
    run.operations = p.files.Seams().operationCount - first;
    p.files.Seams().faultHook = nullptr;
    run.after = FolderContents(p.dir.Path());
    // A killed process leaves its handles to the system; a failed restore closes its own.
    if (code != 0) {
        EXPECT_EQ(p.files.OpenFileCount(), 0u);
    }
    // The next start in a copy of the folder: what the killed process held
    // open, Windows would not let go.
    TempDir copy;
    for (const auto& [name, bytes] : run.after) WriteFile(copy / name, bytes);
    DosFiles restart("/", copy.Path().generic_string());
    Notices notices;
    RecoverSaveDirectory(restart, DosPath(), notices, TestHeap());
    EXPECT_TRUE(notices.empty()) << notices.front().file;
    run.afterRestart = FolderContents(copy.Path());
    return run;
}

// Under Windows, whose files are many times slower, every third moment.
#ifdef _WIN32
constexpr std::uint64_t MomentStride = 3;
#else
constexpr std::uint64_t MomentStride = 1;
#endif

// Every operation of a restore failing once, as a fault and as a kill: the
// next start finds the folder as before the restore or as after it.
TEST(Restore, EveryOperationFailingOrKilledOnceLeavesTheSlotWhole) {
    const RestoreRun clean = RunRestore(std::nullopt, 0);
    ASSERT_FALSE(clean.failed);
    ASSERT_EQ(clean.afterRestart, clean.after);
    for (const bool kill : {false, true}) {
        int asBefore = 0, asAfter = 0, putBackAtOnce = 0, tried = 0;
        for (std::uint64_t at = 0; at < clean.operations; at += MomentStride, ++tried) {
            SCOPED_TRACE(std::string(kill ? "killed" : "failed") + " at operation " + std::to_string(at) + " of " +
                         std::to_string(clean.operations));
            const RestoreRun run = RunRestore(at, kill ? 0 : DosCode::AccessDenied);
            const bool before = run.afterRestart == clean.before, after = run.afterRestart == clean.after;
            EXPECT_TRUE(before || after) << "the save directory is neither as before nor as after";
            asBefore += before;
            asAfter += after;
            // A fault is put right before the report, unless it came once the change was complete.
            if (!kill && run.failed) {
                EXPECT_EQ(run.code, DosCode::AccessDenied);
                putBackAtOnce += run.after == clean.before;
            }
        }
        std::cout << "[ tally    ] restore " << (kill ? "killed" : "faults") << ": " << tried << " of "
                  << clean.operations << " operations tried; whole after " << asBefore + asAfter << " (" << asBefore
                  << " as before, " << asAfter << " as after)";
        if (!kill) std::cout << "; " << putBackAtOnce << " put back before the report";
        std::cout << "\n";
    }
}

// Under Windows, whose files are many times slower, every 23rd kill of the
// restore; elsewhere every 5th, each with every moment of the recovery.
#ifdef _WIN32
constexpr std::uint64_t RestoreKillStride = 23;
#else
constexpr std::uint64_t RestoreKillStride = 5;
#endif

// The restore killed, then the next start killed at every moment of its
// putting right, then a third start: the folder is as before or as after.
TEST(Restore, RecoveryCutOffItselfIsFinishedByTheNextStart) {
    const RestoreRun clean = RunRestore(std::nullopt, 0);
    int tried = 0;
    for (std::uint64_t restoreKill = 0; restoreKill < clean.operations; restoreKill += RestoreKillStride) {
        TestProgram p;
        WriteFolder(p.dir.Path(), true);
        p.StartWithSlotSelected(Slot);
        p.Press(Key::Return);
        p.Press(Key::Char('j'));
        ASSERT_FALSE(p.RunLoop());
        const std::uint64_t first = p.files.Seams().operationCount;
        p.files.Seams().faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
            if (number == first + restoreKill) throw ProcessKilled{};
            return 0;
        };
        p.Press(Key::Char('b'));
        p.Press(Key::Char('j'));
        EXPECT_THROW(p.RunLoop(), ProcessKilled);
        p.files.Seams().faultHook = nullptr;
        const Folder atKill = FolderContents(p.dir.Path());
        for (std::uint64_t recoveryKill = 0;; ++recoveryKill) {
            SCOPED_TRACE("restore killed at " + std::to_string(restoreKill) + ", recovery at " +
                         std::to_string(recoveryKill));
            TempDir folder;
            for (const auto& [name, bytes] : atKill) WriteFile(folder / name, bytes);
            bool killed = false;
            {
                DosFiles files("/", folder.Path().generic_string());
                files.Seams().faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
                    if (number == recoveryKill) throw ProcessKilled{};
                    return 0;
                };
                try {
                    Notices notices;
                    RecoverSaveDirectory(files, DosPath(), notices, TestHeap());
                } catch (const ProcessKilled&) {
                    killed = true;
                }
            }
            DosFiles again("/", folder.Path().generic_string());
            Notices notices;
            RecoverSaveDirectory(again, DosPath(), notices, TestHeap());
            EXPECT_TRUE(notices.empty());
            const Folder now = FolderContents(folder.Path());
            EXPECT_TRUE(now == clean.before || now == clean.after) << "neither as before nor as after";
            ++tried;
            if (!killed) break;
        }
    }
    std::cout << "[ tally    ] restore's recoveries cut off: " << tried << " moments tried\n";
}

// The game saves into the slot after a restore was cut off: the start
// touches nothing, keeps the journal and says which file it found.
TEST(Restore, WhatTheGameSavedAfterTheCutIsNeverTouched) {
    const RestoreRun clean = RunRestore(std::nullopt, 0);
    int kept = 0, tried = 0;
    for (std::uint64_t at = 0; at < clean.operations; at += MomentStride) {
        SCOPED_TRACE("killed at operation " + std::to_string(at));
        TestProgram p;
        WriteFolder(p.dir.Path(), true);
        p.StartWithSlotSelected(Slot);
        p.Press(Key::Return);
        p.Press(Key::Char('j'));
        ASSERT_FALSE(p.RunLoop());
        const std::uint64_t first = p.files.Seams().operationCount;
        p.files.Seams().faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
            if (number == first + at) throw ProcessKilled{};
            return 0;
        };
        p.Press(Key::Char('b'));
        p.Press(Key::Char('j'));
        EXPECT_THROW(p.RunLoop(), ProcessKilled);
        p.files.Seams().faultHook = nullptr;
        if (!std::filesystem::exists(p.dir / "s2slot.jnl")) continue;
        ++tried;
        WriteFile(p.dir / SlotFileName(3, Slot), "the game's new save, component 3");
        const Folder saved = FolderContents(p.dir.Path());
        DosFiles restart("/", p.dir.Path().generic_string());
        Notices notices;
        RecoverSaveDirectory(restart, DosPath(), notices, TestHeap());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices.front().kind, Notice::Kind::Stranger);
        EXPECT_EQ(notices.front().file, SlotFileName(3, Slot));
        Folder now = FolderContents(p.dir.Path());
        ASSERT_EQ(now.count("s2slot01.jnl"), 1u);
        now["s2slot.jnl"] = now["s2slot01.jnl"];
        now.erase("s2slot01.jnl");
        EXPECT_EQ(now, saved) << "nothing touched";
        ++kept;
    }
    std::cout << "[ tally    ] restore cut off, then the game saved: " << tried << " cases, " << kept
              << " left as they stood with the journal kept and a notice\n";
}

}  // namespace
}  // namespace s2::test
