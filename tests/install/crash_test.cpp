// The program cut off at every moment of an installation and of a
// renumbering: the file operations so far have happened, nothing after them,
// and no undo runs (as after kill -9 or a power cut once the kernel has
// written what it was given). The next start must find the save directory
// whole: the slot with its previous savegame and backups, or with the new
// savegame and the previous one as its backup, and dir.dat agreeing.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "app/shell.hpp"
#include "catalogue/runtime_error.hpp"
#include "catalogue/slot_journal.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

namespace fs = std::filesystem;
using Folder = std::map<std::string, std::string>;

// Thrown by the fault seam in place of the operation: the process is gone.
struct ProcessKilled {};

enum class SlotBefore { Empty, WithFilesAndBackups, FilesWithoutBackups };

struct Scene {
    const char* name;
    int slot;
    SlotBefore before;
};

void WriteScene(const Scene& scene, const fs::path& dir) {
    WriteSourceSet(dir, "001.das", "Insel", 1'468'800, 700);
    WriteFile(dir / "conti001.das", FillerBytes(130'000, 2));  // three blocks
    std::vector<FixtureRecord> records(11);
    records[0] = {3, "Nebenan"};
    for (int k = 1; k <= 7; ++k) WriteFile(dir / SlotFileName(k, 0), "slot 900, component " + std::to_string(k));
    if (scene.before != SlotBefore::Empty) {
        records[static_cast<std::size_t>(scene.slot)] = {5, "Vorher"};
        for (int k = 1; k <= 7; ++k) {
            WriteFile(dir / SlotFileName(k, scene.slot), "previous savegame, component " + std::to_string(k));
            if (scene.before == SlotBefore::WithFilesAndBackups)
                WriteFile(dir / BackupFileName(k, scene.slot), "older backup, component " + std::to_string(k));
        }
    }
    WriteFile(dir / "dir.dat", DirDatBytes(41, records, "game's own tail"));
}

struct KilledRun {
    Folder before, atKill, afterRestart;
    bool killed = false;
    std::uint64_t operations = 0;  // those after the key
};

// Starts the program on the scene, selects the slot, and presses the keys;
// the file operation numbered killAt (counted from the first key) never
// happens. Then a new start puts right what it finds.
KilledRun RunAndKill(const Scene& scene, const std::vector<KeyboardBuffer::Key>& keys, std::optional<std::uint64_t> killAt) {
    TestProgram p;
    WriteScene(scene, p.dir.Path());
    p.StartWithSlotSelected(scene.slot);

    KilledRun run;
    run.before = FolderContents(p.dir.Path());
    const std::uint64_t first = p.files.operationCount;
    p.files.faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
        if (killAt && number == first + *killAt) throw ProcessKilled{};
        return 0;
    };
    for (const auto& key : keys) p.Press(key);
    try {
        p.RunLoop();
    } catch (const ProcessKilled&) {
        run.killed = true;
    }
    run.operations = p.files.operationCount - first;
    p.files.faultHook = nullptr;
    run.atKill = FolderContents(p.dir.Path());

    TestProgram restart;
    fs::remove_all(restart.dir.Path());
    fs::copy(p.dir.Path(), restart.dir.Path(), fs::copy_options::recursive);
    restart.Start();
    run.afterRestart = FolderContents(restart.dir.Path());
    return run;
}

void KillAtEveryOperation(const Scene& scene, const std::vector<KeyboardBuffer::Key>& keys) {
    const KilledRun clean = RunAndKill(scene, keys, std::nullopt);
    ASSERT_FALSE(clean.killed);
    const Folder& done = clean.atKill;
    ASSERT_NE(done, clean.before);
    ASSERT_EQ(clean.afterRestart, done);

    int asBefore = 0, asDone = 0;
    for (std::uint64_t at = 0; at < clean.operations; ++at) {
        SCOPED_TRACE("killed at operation " + std::to_string(at) + " of " + std::to_string(clean.operations));
        const KilledRun run = RunAndKill(scene, keys, at);
        ASSERT_TRUE(run.killed);
        EXPECT_TRUE(run.afterRestart == clean.before || run.afterRestart == done)
            << "the save directory is neither as before nor as after";
        asBefore += run.afterRestart == clean.before;
        asDone += run.afterRestart == done;
    }
    std::cout << "[ tally    ] " << scene.name << ": killed at " << clean.operations << " moments; whole after "
              << asBefore + asDone << " (" << asBefore << " as before, " << asDone << " as after)\n";
}

const std::vector<KeyboardBuffer::Key> InstallKeys = {Key::Return, Key::Char('j')};

TEST(Crash, AtEveryMomentOfAnInstallationTheNextStartFindsTheSlotWhole) {
    const std::vector<Scene> scenes = {
        {"slot 904 with files and backups", 4, SlotBefore::WithFilesAndBackups},
        {"slot 903 with files, no backups", 3, SlotBefore::FilesWithoutBackups},
        {"empty slot 905", 5, SlotBefore::Empty},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        KillAtEveryOperation(scene, InstallKeys);
    }
}

TEST(Crash, AtEveryMomentOfARenumberingDirDatIsWhollyOldOrWhollyNew) {
    KillAtEveryOperation({"renumbering", 0, SlotBefore::WithFilesAndBackups}, {Key::Char('r')});
}

// The next start cut off too, at every moment of its putting right, and then
// a third start: what one recovery leaves half done, the next one finishes.
TEST(Crash, RecoveryCutOffItselfIsFinishedByTheNextStart) {
    const Scene scene{"slot 904 with files and backups", 4, SlotBefore::WithFilesAndBackups};
    const KilledRun clean = RunAndKill(scene, InstallKeys, std::nullopt);
    int tried = 0;
    for (std::uint64_t installKill = 0; installKill < clean.operations; installKill += 7) {
        TestProgram p;
        WriteScene(scene, p.dir.Path());
        p.StartWithSlotSelected(scene.slot);
        const Folder before = FolderContents(p.dir.Path());
        const std::uint64_t first = p.files.operationCount;
        p.files.faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
            if (number == first + installKill) throw ProcessKilled{};
            return 0;
        };
        for (const auto& key : InstallKeys) p.Press(key);
        EXPECT_THROW(p.RunLoop(), ProcessKilled);
        const Folder atKill = FolderContents(p.dir.Path());

        for (std::uint64_t recoveryKill = 0;; ++recoveryKill) {
            SCOPED_TRACE("install killed at " + std::to_string(installKill) + ", recovery at " +
                         std::to_string(recoveryKill));
            TempDir folder;
            for (const auto& [name, bytes] : atKill) WriteFile(folder / name, bytes);
            bool killed = false;
            {
                DosFiles files("/", folder.Path().generic_string());
                files.faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
                    if (number == recoveryKill) throw ProcessKilled{};
                    return 0;
                };
                try {
                    RecoverSaveDirectory(files, DosPath());
                } catch (const ProcessKilled&) {
                    killed = true;
                }
            }
            DosFiles again("/", folder.Path().generic_string());
            RecoverSaveDirectory(again, DosPath());
            const Folder now = FolderContents(folder.Path());
            EXPECT_TRUE(now == before || now == clean.atKill) << "neither as before nor as after";
            ++tried;
            if (!killed) break;
        }
    }
    std::cout << "[ tally    ] recoveries cut off: " << tried << " moments tried\n";
}

// A rename that fell back to a hard link and an unlink, cut off between the
// two, leaves one file under two names; the next start keeps it once, where
// it was before the installation.
TEST(Crash, HalfDoneLinkRenameIsPutRight) {
    const Scene scene{"slot 904", 4, SlotBefore::WithFilesAndBackups};
    struct Case {
        const char* name;
        int killAt;  // the rename to cut off: 0 parks the older backup, 1 moves the slot file
    };
    for (const Case c : {Case{"older backup to .s2o", 0}, Case{"slot file to .bak", 1}}) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        WriteScene(scene, p.dir.Path());
        p.StartWithSlotSelected(scene.slot);
        const Folder before = FolderContents(p.dir.Path());
        int renames = 0;
        p.files.faultHook = [&](DosOperation operation, std::uint64_t) -> std::uint16_t {
            if (operation == DosOperation::Rename && renames++ == c.killAt) throw ProcessKilled{};
            return 0;
        };
        for (const auto& key : InstallKeys) p.Press(key);
        EXPECT_THROW(p.RunLoop(), ProcessKilled);
        p.files.faultHook = nullptr;
        // The link half of the rename that was cut off.
        if (c.killAt == 0)
            fs::create_hard_link(p.dir / BackupFileName(1, 4), p.dir / "cntrl904.s2o");
        else
            fs::create_hard_link(p.dir / SlotFileName(1, 4), p.dir / BackupFileName(1, 4));

        DosFiles restart("/", p.dir.Path().generic_string());
        RecoverSaveDirectory(restart, DosPath());
        EXPECT_EQ(FolderContents(p.dir.Path()), before);
    }
}

// What the journal on disk may hold after a crash of its own writing, or
// after hands other than the program's changed the folder.
TEST(Crash, TornOrStrangeJournalMakesNothingWorse) {
    const Scene scene{"slot 904", 4, SlotBefore::WithFilesAndBackups};
    SlotJournal journal;
    journal.slot = 4;
    for (auto& plan : journal.plan) plan = {true, true, true, true};
    struct Case {
        const char* name;
        std::function<std::string(const std::string& record)> journalBytes;
    };
    const std::vector<Case> cases = {
        {"empty", [](const std::string&) { return std::string(); }},
        {"cut short", [](const std::string& record) { return record.substr(0, 300); }},
        {"one bit flipped", [](const std::string& record) {
             std::string bytes = record;
             bytes[20] = static_cast<char>(bytes[20] ^ 1);
             return bytes;
         }},
        {"not ours", [](const std::string&) { return std::string(700, 'x'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        WriteScene(scene, p.dir.Path());
        const Folder before = FolderContents(p.dir.Path());
        {
            DosFiles files("/", p.dir.Path().generic_string());
            ReadDirectoryImage(files, DosPath(), journal.directoryBefore);
            journal.directoryBefore[0] ^= 0x55;  // a torn journal must not be put back
            BeginJournal(files, DosPath(), journal);
        }
        const std::string record = ReadFile(p.dir / std::string(JournalFileName));
        WriteFile(p.dir / std::string(JournalFileName), c.journalBytes(record));
        p.Start();
        EXPECT_EQ(FolderContents(p.dir.Path()), before) << "only the journal is gone";
    }
}

// A whole journal whose files were moved away meanwhile: the recovery does
// only what it finds to do and does not stop the start.
TEST(Crash, JournalNamingAbsentFilesRestoresOnlyDirDat) {
    const Scene scene{"slot 904", 4, SlotBefore::Empty};
    TestProgram p;
    WriteScene(scene, p.dir.Path());
    const Folder before = FolderContents(p.dir.Path());
    {
        DosFiles files("/", p.dir.Path().generic_string());
        SlotJournal journal;
        journal.slot = 4;
        for (auto& plan : journal.plan) plan = {true, true, true, true};
        ReadDirectoryImage(files, DosPath(), journal.directoryBefore);
        BeginJournal(files, DosPath(), journal);
    }
    std::string changed = before.at("dir.dat");
    changed[0] = 42;
    WriteFile(p.dir / "dir.dat", changed);
    p.Start();
    EXPECT_EQ(FolderContents(p.dir.Path()), before);
    EXPECT_NE(p.Row(8).find("#3    Nebenan"), std::string::npos) << "the start went on to the main screen";
}

}  // namespace
}  // namespace s2::test
