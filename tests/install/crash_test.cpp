// The program cut off at every moment of an installation and of a
// renumbering: the file operations so far have happened, nothing after them,
// and no undo runs (as after kill -9 or a power cut once the kernel has
// written what it was given). The next start must find the save directory
// whole: the slot with its previous savegame and backups, or with the new
// savegame and the previous one as its backup, and dir.dat agreeing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "app/shell.hpp"
#include "install/journal.hpp"
#include "install/slot_transaction.hpp"
#include "platform/dos/runtime_error.hpp"
#include "support/forgetful_host.hpp"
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
// beforeRestart, if given, changes the folder between the kill and the new
// start, as the game does when the player saves meanwhile.
KilledRun RunAndKill(const Scene& scene, const std::vector<KeyboardBuffer::Key>& keys,
                     std::optional<std::uint64_t> killAt,
                     const std::function<void(const fs::path&)>& beforeRestart = nullptr) {
    TestProgram p;
    WriteScene(scene, p.dir.Path());
    p.StartWithSlotSelected(scene.slot);

    KilledRun run;
    run.before = FolderContents(p.dir.Path());
    const std::uint64_t first = p.files.Seams().operationCount;
    p.files.Seams().faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
        if (killAt && number == first + *killAt) throw ProcessKilled{};
        return 0;
    };
    for (const auto& key : keys) p.Press(key);
    try {
        p.RunLoop();
    } catch (const ProcessKilled&) {
        run.killed = true;
    }
    run.operations = p.files.Seams().operationCount - first;
    p.files.Seams().faultHook = nullptr;
    run.atKill = FolderContents(p.dir.Path());
    if (beforeRestart) beforeRestart(p.dir.Path());

    TestProgram restart;
    fs::remove_all(restart.dir.Path());
    fs::copy(p.dir.Path(), restart.dir.Path(), fs::copy_options::recursive);
    restart.Start();
    run.afterRestart = FolderContents(restart.dir.Path());
    return run;
}

// Where the kills landed: with the change's journal in the folder (pending
// or named), the change was under way; with dir.dat already new beside it,
// past the change's last write and before its end.
struct KillTally {
    int underJournal = 0;
    int underJournalDirDatNew = 0;
};

bool JournalInFolder(const Folder& folder) { return folder.count("s2slot.jnl") + folder.count("s2slot.jnt") > 0; }

KillTally KillAtEveryOperation(const Scene& scene, const std::vector<KeyboardBuffer::Key>& keys) {
    KillTally tally;
    const KilledRun clean = RunAndKill(scene, keys, std::nullopt);
    EXPECT_FALSE(clean.killed);
    const Folder& done = clean.atKill;
    EXPECT_NE(done, clean.before);
    EXPECT_EQ(clean.afterRestart, done);
    if (clean.killed || done == clean.before) return tally;

    int asBefore = 0, asDone = 0;
    for (std::uint64_t at = 0; at < clean.operations; ++at) {
        SCOPED_TRACE("killed at operation " + std::to_string(at) + " of " + std::to_string(clean.operations));
        const KilledRun run = RunAndKill(scene, keys, at);
        EXPECT_TRUE(run.killed);
        EXPECT_TRUE(run.afterRestart == clean.before || run.afterRestart == done)
            << "the save directory is neither as before nor as after";
        asBefore += run.afterRestart == clean.before;
        asDone += run.afterRestart == done;
        if (JournalInFolder(run.atKill)) {
            ++tally.underJournal;
            tally.underJournalDirDatNew += run.atKill.at("dir.dat") == done.at("dir.dat");
        }
    }
    std::cout << "[ tally    ] " << scene.name << ": killed at " << clean.operations << " moments, "
              << tally.underJournal << " of them under the journal (" << tally.underJournalDirDatNew
              << " with dir.dat new); whole after " << asBefore + asDone << " (" << asBefore << " as before, " << asDone
              << " as after)\n";
    return tally;
}

const std::vector<KeyboardBuffer::Key> InstallKeys = {Key::Return, Key::Char('j')};

// The slots an installation goes into: filled with older backups, filled without, empty.
const std::vector<Scene> InstallScenes = {
    {"slot 904 with files and backups", 4, SlotBefore::WithFilesAndBackups},
    {"slot 903 with files, no backups", 3, SlotBefore::FilesWithoutBackups},
    {"empty slot 905", 5, SlotBefore::Empty},
};

TEST(Crash, AtEveryMomentOfAnInstallationTheNextStartFindsTheSlotWhole) {
    for (const Scene& scene : InstallScenes) {
        SCOPED_TRACE(scene.name);
        KillAtEveryOperation(scene, InstallKeys);
    }
}

// The game saves into the slot after a cut: each component keeps its size
// and its first 64000 bytes and differs only further on. Whatever the cut
// left under the slot's names, the start must never take the game's files
// for its own new copies: each stays under its name with the game's bytes.
// Under Windows, whose files are many times slower to make, every 7th cut.
#ifdef _WIN32
constexpr std::uint64_t GameSaveStride = 7;
#else
constexpr std::uint64_t GameSaveStride = 1;
#endif

TEST(Crash, TheGamesSaveAfterACutIsNeverTakenForTheNewCopies) {
    const Scene scene{"slot 904 with files and backups", 4, SlotBefore::WithFilesAndBackups};
    const KilledRun clean = RunAndKill(scene, InstallKeys, std::nullopt);
    struct Saving {
        const char* name;
        std::vector<int> components;
    };
    const std::vector<Saving> savings = {{"every component", {1, 2, 3, 4, 5, 6, 7}}, {"the map alone", {6}}};
    int saved = 0, kept = 0;
    for (const Saving& saving : savings) {
        for (std::uint64_t at = 0; at < clean.operations; at += GameSaveStride) {
            SCOPED_TRACE(std::string(saving.name) + ", killed at operation " + std::to_string(at));
            Folder game;
            const KilledRun run = RunAndKill(scene, InstallKeys, at, [&](const fs::path& dir) {
                for (const int k : saving.components) {
                    const std::string name = SlotFileName(k, scene.slot);
                    if (!fs::exists(dir / name)) continue;
                    std::string bytes = ReadFile(dir / name);
                    if (bytes.size() <= 64000) continue;  // the game's own change lies past the first block
                    bytes.back() = static_cast<char>(bytes.back() ^ 0x5A);
                    WriteFile(dir / name, bytes);
                    game[name] = bytes;
                }
            });
            ASSERT_TRUE(run.killed);
            for (const auto& [name, bytes] : game) {
                const auto found = run.afterRestart.find(name);
                ASSERT_NE(found, run.afterRestart.end()) << name << " of the game's save is gone";
                EXPECT_EQ(found->second, bytes) << name << " is no longer the game's save";
            }
            saved += !game.empty();
            kept += run.afterRestart.count("s2slot01.jnl") != 0;
        }
    }
    std::cout << "[ tally    ] the game's save after a cut: " << saved << " cuts with a save, kept whole after all, "
              << kept << " of them with the journal kept\n";
}

TEST(Crash, AtEveryMomentOfARenumberingDirDatIsWhollyOldOrWhollyNew) {
    const KillTally tally = KillAtEveryOperation({"renumbering", 0, SlotBefore::WithFilesAndBackups}, {Key::Char('r')});
    // The kills landed inside the change, not only before and after it: some
    // while the journal stood, and some once dir.dat was new and the journal
    // not yet gone, which the next start finishes.
    EXPECT_GT(tally.underJournal, 0);
    EXPECT_GT(tally.underJournalDirDatNew, 0);
    EXPECT_LT(tally.underJournalDirDatNew, tally.underJournal);
}

// The power cut: the disk forgets what was not made durable at that moment,
// the data written since a file's last commit and every name made, renamed
// or deleted since the folder's last commit. Then a start on what is left.
struct PowerCut {
    Folder afterRestart;
    bool cut = false;
    // For each batch of commits the disk saw, in their order, the operation
    // right after it: a cut there leaves the batch as the last thing done.
    std::vector<std::uint64_t> afterBatches;
    std::uint64_t firstBatch = 0;  // the disk's number of the first of them
    // Before each operation, the changes of names not yet committed.
    std::vector<std::size_t> pendingNames;
    std::size_t pendingAtCut = 0;
};

PowerCut CutThePower(const Scene& scene, const std::vector<KeyboardBuffer::Key>& keys, std::optional<std::uint64_t> at,
                     const ForgetfulDisk::BatchRule& batches = nullptr,
                     const ForgetfulDisk::NameRule& names = nullptr) {
    std::unique_ptr<ForgetfulDisk> disk;
    TestProgram p(
        [&](const fs::path& dir) {
            WriteScene(scene, dir);
            disk = std::make_unique<ForgetfulDisk>(dir);
        },
        [&](const fs::path&) { return disk->Host(); });
    disk->durableInBatch = batches;
    disk->nameReachesDisk = names;
    p.StartWithSlotSelected(scene.slot);
    PowerCut result;
    const std::uint64_t first = p.files.Seams().operationCount;
    const std::uint64_t batchesBefore = disk->Batches();
    result.firstBatch = batchesBefore;
    p.files.Seams().faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
        if (number >= first) result.pendingNames.push_back(disk->PendingNames());
        if (at && number == first + *at) throw ProcessKilled{};
        while (batchesBefore + result.afterBatches.size() < disk->Batches())
            result.afterBatches.push_back(number - first);
        return 0;
    };
    for (const auto& key : keys) p.Press(key);
    try {
        p.RunLoop();
    } catch (const ProcessKilled&) {
        result.cut = true;
    }
    p.files.Seams().faultHook = nullptr;
    result.pendingAtCut = disk->PendingNames();
    disk->Cut();
    DosFiles restart("/", p.dir.Path().generic_string());
    Notices notices;
    RecoverSaveDirectory(restart, DosPath(), notices, TestHeap());
    EXPECT_TRUE(notices.empty()) << notices.front().file;
    result.afterRestart = FolderContents(p.dir.Path());
    return result;
}

// Under Windows, whose files are many times slower, every seventh moment,
// and a recovery cut off after every twenty-first moment of the installation.
#ifdef _WIN32
constexpr std::uint64_t PowerCutStride = 7;
constexpr std::uint64_t RecoveryCutStride = 21;
#else
constexpr std::uint64_t PowerCutStride = 1;
constexpr std::uint64_t RecoveryCutStride = 7;
#endif

void CutThePowerAtEveryOperation(const Scene& scene, const std::vector<KeyboardBuffer::Key>& keys) {
    TempDir fresh;
    WriteScene(scene, fresh.Path());
    const Folder before = FolderContents(fresh.Path());
    const KilledRun clean = RunAndKill(scene, keys, std::nullopt);
    const PowerCut uncut = CutThePower(scene, keys, std::nullopt);
    ASSERT_FALSE(uncut.cut);
    const Folder done = uncut.afterRestart;
    ASSERT_EQ(done, clean.afterRestart) << "what the installation made durable is the whole of it";
    int asBefore = 0, asDone = 0, tried = 0;
    auto check = [&](const PowerCut& run) {
        ++tried;
        EXPECT_TRUE(run.afterRestart == before || run.afterRestart == done)
            << "the save directory is neither as before nor as after";
        asBefore += run.afterRestart == before;
        asDone += run.afterRestart == done;
    };
    for (std::uint64_t at = 0; at < clean.operations; at += PowerCutStride) {
        SCOPED_TRACE("power cut at operation " + std::to_string(at) + " of " + std::to_string(clean.operations));
        const PowerCut run = CutThePower(scene, keys, at);
        ASSERT_TRUE(run.cut);
        check(run);
    }
    // Inside each batch, with only its first items on stable storage.
    for (std::size_t batch = 0; batch < uncut.afterBatches.size(); ++batch)
        for (std::size_t durable = 0; durable < 9; ++durable) {
            SCOPED_TRACE("power cut in batch " + std::to_string(batch) + " with " + std::to_string(durable) +
                         " of its items durable");
            check(CutThePower(scene, keys, uncut.afterBatches[batch],
                              ForgetfulDisk::DurableFirst(uncut.firstBatch + batch, durable)));
        }
    // The same with the last items durable and the first not: the folder's
    // names, say, on the disk before the data of the files they name.
    for (std::size_t batch = 0; batch < uncut.afterBatches.size(); ++batch)
        for (std::size_t lost = 1; lost < 9; ++lost) {
            SCOPED_TRACE("power cut in batch " + std::to_string(batch) + " with its first " + std::to_string(lost) +
                         " items lost");
            const std::uint64_t number = uncut.firstBatch + batch;
            check(
                CutThePower(scene, keys, uncut.afterBatches[batch],
                            [number, lost](std::uint64_t b, std::size_t item) { return b != number || item >= lost; }));
        }
    std::cout << "[ tally    ] " << scene.name << ": power cut at " << tried << " moments; whole after "
              << asBefore + asDone << " (" << asBefore << " as before, " << asDone << " as after)\n";
}

// The worst order a file system may keep: the changes of names since the
// last folder commit reach the disk in any order. Cut just before each
// folder commit, and at the end, with every change but one on the disk,
// with only the last ones on it (the first ones lost), and with every
// second or third one lost (the same step of every component, say).
void CutThePowerInEveryOrder(const Scene& scene, const std::vector<KeyboardBuffer::Key>& keys) {
    TempDir fresh;
    WriteScene(scene, fresh.Path());
    const Folder before = FolderContents(fresh.Path());
    const PowerCut uncut = CutThePower(scene, keys, std::nullopt);
    ASSERT_FALSE(uncut.cut);
    const Folder done = uncut.afterRestart;
    std::vector<std::pair<std::optional<std::uint64_t>, std::size_t>> moments;
    const std::vector<std::size_t>& pending = uncut.pendingNames;
    for (std::size_t at = 0; at + 1 < pending.size(); ++at)
        if (pending[at] > 0 && pending[at + 1] < pending[at]) moments.emplace_back(at, pending[at]);
    if (uncut.pendingAtCut > 0) moments.emplace_back(std::nullopt, uncut.pendingAtCut);
    int asBefore = 0, asDone = 0, tried = 0;
    const auto cut = [&](std::optional<std::uint64_t> at, const std::string& lost,
                         const ForgetfulDisk::NameRule& reaches) {
        SCOPED_TRACE("power cut at operation " + (at ? std::to_string(*at) : std::string("end")) + " with " + lost +
                     " lost");
        const PowerCut run = CutThePower(scene, keys, at, nullptr, reaches);
        ++tried;
        EXPECT_TRUE(run.afterRestart == before || run.afterRestart == done)
            << "the save directory is neither as before nor as after";
        asBefore += run.afterRestart == before;
        asDone += run.afterRestart == done;
    };
    for (const auto& [at, changes] : moments) {
        const std::string of = " of " + std::to_string(changes);
        for (std::size_t one = 0; one < changes; ++one) {
            cut(at, "only change " + std::to_string(one) + of, [one](std::size_t change) { return change != one; });
            // (with none before it lost, as the plain cut, which forgets them all)
            if (one > 0)
                cut(at, "the changes before " + std::to_string(one) + of,
                    [one](std::size_t change) { return change >= one; });
        }
        for (const std::size_t stride : {2u, 3u})
            for (std::size_t offset = 0; offset < stride && offset < changes; ++offset)
                cut(at, "every " + std::to_string(stride) + "th change from " + std::to_string(offset) + of,
                    [stride, offset](std::size_t change) { return change % stride != offset; });
    }
    std::cout << "[ tally    ] " << scene.name << ": power cut in the worst order at " << moments.size() << " commits, "
              << tried << " states; whole after " << asBefore + asDone << " (" << asBefore << " as before, " << asDone
              << " as after)\n";
}

TEST(Crash, APowerCutWithTheNamesReachingTheDiskInAnyOrderForgetsOnlyWhatCanBePutRight) {
    for (const Scene& scene : InstallScenes) {
        SCOPED_TRACE(scene.name);
        CutThePowerInEveryOrder(scene, InstallKeys);
    }
}

TEST(Crash, APowerCutAtAnyMomentForgetsOnlyWhatCanBePutRight) {
    for (const Scene& scene : InstallScenes) {
        SCOPED_TRACE(scene.name);
        CutThePowerAtEveryOperation(scene, InstallKeys);
    }
    SCOPED_TRACE("renumbering");
    CutThePowerAtEveryOperation({"renumbering", 0, SlotBefore::WithFilesAndBackups}, {Key::Char('r')});
}

// A restore of slot 904 from backups that no kept record names: the slot's
// files and its backups change places, the title comes from the backup.
const std::vector<KeyboardBuffer::Key> RestoreKeys = {Key::Char('b'), Key::Char('j')};
const Scene RestoreScene{"restore of slot 904", 4, SlotBefore::WithFilesAndBackups};

TEST(Crash, AtEveryMomentOfARestoreTheNextStartFindsTheSlotWhole) { KillAtEveryOperation(RestoreScene, RestoreKeys); }

TEST(Crash, APowerCutAtAnyMomentOfARestoreForgetsOnlyWhatCanBePutRight) {
    CutThePowerAtEveryOperation(RestoreScene, RestoreKeys);
}

TEST(Crash, APowerCutOfARestoreWithTheNamesReachingTheDiskInAnyOrderForgetsOnlyWhatCanBePutRight) {
    CutThePowerInEveryOrder(RestoreScene, RestoreKeys);
}

// The next start cut off too, at every moment of its putting right, and then
// a third start: what one recovery leaves half done, the next one finishes.
TEST(Crash, RecoveryCutOffItselfIsFinishedByTheNextStart) {
    const Scene scene{"slot 904 with files and backups", 4, SlotBefore::WithFilesAndBackups};
    const KilledRun clean = RunAndKill(scene, InstallKeys, std::nullopt);
    int tried = 0;
    for (std::uint64_t installKill = 0; installKill < clean.operations; installKill += RecoveryCutStride) {
        TestProgram p;
        WriteScene(scene, p.dir.Path());
        p.StartWithSlotSelected(scene.slot);
        const Folder before = FolderContents(p.dir.Path());
        const std::uint64_t first = p.files.Seams().operationCount;
        p.files.Seams().faultHook = [&](DosOperation, std::uint64_t number) -> std::uint16_t {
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
        int killAt;  // the rename to cut off: 0 gives the journal its name, 1 parks the older backup, 2 moves the slot
                     // file
    };
    for (const Case c : {Case{"older backup to .s2o", 1}, Case{"slot file to .bak", 2}}) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        WriteScene(scene, p.dir.Path());
        p.StartWithSlotSelected(scene.slot);
        const Folder before = FolderContents(p.dir.Path());
        int renames = 0;
        p.files.Seams().faultHook = [&](DosOperation operation, std::uint64_t) -> std::uint16_t {
            if (operation == DosOperation::Rename && renames++ == c.killAt) throw ProcessKilled{};
            return 0;
        };
        for (const auto& key : InstallKeys) p.Press(key);
        EXPECT_THROW(p.RunLoop(), ProcessKilled);
        p.files.Seams().faultHook = nullptr;
        // The link half of the rename that was cut off.
        if (c.killAt == 1)
            fs::create_hard_link(p.dir / BackupFileName(1, 4), p.dir / "cntrl904.s2o");
        else
            fs::create_hard_link(p.dir / SlotFileName(1, 4), p.dir / BackupFileName(1, 4));

        DosFiles restart("/", p.dir.Path().generic_string());
        Notices notices;
        RecoverSaveDirectory(restart, DosPath(), notices, TestHeap());
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(FolderContents(p.dir.Path()), before);
    }
}

}  // namespace
}  // namespace s2::test
