// Systematic fault injection: one complete installation is run once to count
// its file operations, then once more for each of them with that one
// operation failing. Whatever fails, the save directory must end up byte for
// byte as it was before RETURN (older backups and dir.dat included) or, where
// the failure came once an older backup was given up, as the completed
// installation leaves it once the next start has finished the job.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "install/journal.hpp"
#include "install/slot_transaction.hpp"
#include "platform/dos/runtime_error.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

namespace fs = std::filesystem;
using Folder = std::map<std::string, std::string>;

struct Scene {
    const char* name;
    int slot;
    bool slotHasFiles;  // seven .dat files and seven older .bak files
    std::size_t largeComponentSize;
};

// The source 001 with one large component, dir.dat, slot 0's files (which
// nothing may touch) and, when the scene says so, the installed slot's
// previous savegame with older backups of all seven components.
std::map<int, std::size_t> WriteScene(const Scene& scene, const fs::path& dir) {
    std::map<int, std::size_t> sizes;
    WriteSourceSet(dir, "001.das", "Insel", 1'468'800, 700);
    WriteFile(dir / "conti001.das", FillerBytes(scene.largeComponentSize, 2));
    for (int k = 1; k <= 7; ++k) sizes[k] = k == 2 ? scene.largeComponentSize : 700;
    for (int k = 1; k <= 7; ++k) WriteFile(dir / SlotFileName(k, 0), "slot 900, component " + std::to_string(k));
    std::vector<FixtureRecord> records(11);
    records[0] = {3, "Nebenan"};
    if (scene.slotHasFiles) {
        records[static_cast<std::size_t>(scene.slot)] = {5, "Vorher"};
        for (int k = 1; k <= 7; ++k) {
            WriteFile(dir / SlotFileName(k, scene.slot), "previous savegame, component " + std::to_string(k));
            WriteFile(dir / BackupFileName(k, scene.slot), "older backup, component " + std::to_string(k));
        }
    }
    WriteFile(dir / "dir.dat", DirDatBytes(41, records));
    return sizes;
}

struct Outcome {
    enum class Ending { Completed, Abandoned, Stopped } ending = Ending::Completed;
    std::uint16_t code = 0;
    std::string report;
    Folder before, after;  // the save directory right before RETURN and at the end
    Folder afterRestart;   // and once a new start has put right what was left
    std::string screenLeftRow8;
    std::size_t openFiles = 0;
    Notices notices;
    std::uint64_t operationsBefore = 0;
    std::vector<DosOperation> operations;  // those after RETURN
};

// Selects the slot, then RETURN, j and ESC: ESC ends the program after a
// completed installation and only dismisses the message of an abandoned one.
Outcome RunInstallation(const Scene& scene, std::optional<std::uint64_t> failing, std::uint16_t code) {
    TestProgram p;
    WriteScene(scene, p.dir.Path());
    p.StartWithSlotSelected(scene.slot);

    Outcome outcome;
    outcome.before = FolderContents(p.dir.Path());
    outcome.operationsBefore = p.files.Seams().operationCount;
    const std::uint64_t first = p.files.Seams().operationCount;
    p.files.Seams().faultHook = [&](DosOperation operation, std::uint64_t number) -> std::uint16_t {
        outcome.operations.push_back(operation);
        return failing && number == first + *failing ? code : 0;
    };
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    p.Press(Key::Escape);
    try {
        outcome.ending = p.RunLoop() ? Outcome::Ending::Completed : Outcome::Ending::Abandoned;
    } catch (const RuntimeError& error) {
        outcome.ending = Outcome::Ending::Stopped;
        outcome.code = error.code;
        outcome.report = ErrorReport(error);
    }
    p.files.Seams().faultHook = nullptr;
    outcome.after = FolderContents(p.dir.Path());
    outcome.screenLeftRow8 = ScreenText(p.pc.video, 3, 8, 35);
    outcome.openFiles = p.files.OpenFileCount();
    outcome.notices = p.state->notices;
    DosFiles restart("/", p.dir.Path().generic_string());
    Notices notices;
    RecoverSaveDirectory(restart, DosPath(), notices, TestHeap());
    EXPECT_TRUE(notices.empty()) << notices.front().file;
    outcome.afterRestart = FolderContents(p.dir.Path());
    return outcome;
}

[[nodiscard]] std::uint16_t InjectedCode(DosOperation operation) {
    if (operation == DosOperation::Read) return DosCode::ShortRead;
    if (operation == DosOperation::Write) return DosCode::ShortWrite;
    return DosCode::AccessDenied;
}

void RunEveryFault(const Scene& scene) {
    const Outcome clean = RunInstallation(scene, std::nullopt, 0);
    ASSERT_EQ(clean.ending, Outcome::Ending::Completed);
    const Folder completed = clean.after;
    ASSERT_EQ(clean.afterRestart, completed) << "a completed installation leaves nothing to put right";
    ASSERT_NE(completed, clean.before);

    int stopped = 0, abandoned = 0, finished = 0, whole = 0, untouched = 0;
    const std::size_t count = clean.operations.size();
    for (std::size_t i = 0; i < count; ++i) {
        const DosOperation operation = clean.operations[i];
        SCOPED_TRACE("operation " + std::to_string(i) + " of " + std::to_string(count));
        const std::uint16_t injected = InjectedCode(operation);
        const Outcome run = RunInstallation(scene, i, injected);
        ASSERT_EQ(run.operationsBefore, clean.operationsBefore);
        EXPECT_EQ(run.openFiles, 0u) << "files left open";

        switch (run.ending) {
            case Outcome::Ending::Abandoned:
                // A completeness probe found a component absent: reported, nothing changed.
                EXPECT_EQ(run.after, run.before);
                EXPECT_EQ(run.screenLeftRow8.substr(0, 12), "  0 'Insel'-") << "the source list is repainted";
                break;
            case Outcome::Ending::Completed:
                // A failure once the new savegame is complete leaves only an
                // older backup behind, says so, and the next start gives it up.
                if (run.after != completed) {
                    EXPECT_EQ(run.notices.size(), 1u);
                }
                EXPECT_EQ(run.afterRestart, completed);
                break;
            case Outcome::Ending::Stopped: {
                // A probe that fails makes a present file look absent, which
                // the installation then refuses to overwrite: 005.
                EXPECT_TRUE(run.code == injected || run.code == DosCode::AccessDenied) << run.code;
                char start[32];
                std::snprintf(start, sizeof start, "Runtime error %03u at ", static_cast<unsigned>(run.code));
                EXPECT_EQ(run.report.substr(0, 21), start);
                // Before the older backups were given up, the undo puts back
                // every byte at once; after, it leaves the change, and says
                // so, for the next start to complete.
                const bool journalLeft = run.after.count(std::string(JournalFileName)) != 0;
                if (run.report.find("Undo") != std::string::npos) {
                    EXPECT_TRUE(journalLeft && run.afterRestart == completed) << "the undo failed: " << run.report;
                }
                if (!journalLeft) {
                    EXPECT_EQ(run.after, run.before);
                }
                EXPECT_TRUE(run.afterRestart == run.before || run.afterRestart == completed);
                break;
            }
        }
        if (run.afterRestart == run.before) ++untouched;
        whole += run.afterRestart == run.before || run.afterRestart == completed;
        stopped += run.ending == Outcome::Ending::Stopped;
        abandoned += run.ending == Outcome::Ending::Abandoned;
        finished += run.ending == Outcome::Ending::Completed;
    }
    std::cout << "[ tally    ] " << scene.name << ": " << count << " operations tried, " << stopped << " stopped, "
              << abandoned << " abandoned, " << finished << " completed; save directory whole after " << whole << " ("
              << untouched << " as before, older backups and dir.dat included)\n";
    ::testing::Test::RecordProperty("operations_tried", static_cast<int>(count));
    ::testing::Test::RecordProperty("slots_whole", whole);
    EXPECT_EQ(whole, static_cast<int>(count));
}

TEST(FaultInjection, EveryOperationFailingOnceIntoASlotWithFilesAndBackups) {
    RunEveryFault({"slot 904 with files and backups", 4, true, 64'001});
}

TEST(FaultInjection, EveryOperationFailingOnceIntoAnEmptySlot) { RunEveryFault({"empty slot 905", 5, false, 128'000}); }

// Moving conti's previous file aside fails, and then the undo's first step,
// putting conti's older backup back, fails too: the report names the first
// failure and the failed undo on a second line, the undo still puts
// component 1 back, and the journal it leaves lets the next start finish the job.
TEST(FaultInjection, FailureInsideTheUndoIsReportedAndTheNextStartFinishesIt) {
    const Scene scene{"slot 904", 4, true, 700};
    TestProgram p;
    WriteScene(scene, p.dir.Path());
    p.StartWithSlotSelected(scene.slot);
    const Folder before = FolderContents(p.dir.Path());

    int renames = 0;
    bool moveFailed = false, undoFailed = false;
    p.files.Seams().faultHook = [&](DosOperation operation, std::uint64_t) -> std::uint16_t {
        if (operation != DosOperation::Rename) return 0;
        // The journal takes its name first; then the renames go by component:
        // park the older backup, move the slot file, place the new copy.
        if (++renames == 6) {
            moveFailed = true;
            return DosCode::AccessDenied;
        }
        if (moveFailed && !undoFailed) {
            undoFailed = true;
            return DosCode::PathNotFound;
        }
        return 0;
    };
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    try {
        p.RunLoop();
        ADD_FAILURE() << "the installation went through";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code, DosCode::AccessDenied);
        const std::string report = ErrorReport(error);
        EXPECT_EQ(report.substr(0, 21), "Runtime error 005 at ");
        EXPECT_NE(report.find("\r\nUndo error 003: "), std::string::npos) << report;
    }
    ASSERT_TRUE(undoFailed);

    Folder stuck = before;
    stuck.erase(BackupFileName(2, 4));
    stuck["conti904.s2o"] = before.at(BackupFileName(2, 4));  // the older backup still parked
    Folder now = FolderContents(p.dir.Path());
    ASSERT_EQ(now.count(std::string(JournalFileName)), 1u) << "the journal stays for the next start";
    now.erase(std::string(JournalFileName));
    ASSERT_EQ(now.count("s2slot.bkr"), 1u) << "the kept records wait for the next start as well";
    now.erase("s2slot.bkr");
    EXPECT_EQ(now, stuck);
    EXPECT_EQ(p.files.OpenFileCount(), 0u);

    DosFiles restart("/", p.dir.Path().generic_string());
    Notices notices;
    RecoverSaveDirectory(restart, DosPath(), notices, TestHeap());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(FolderContents(p.dir.Path()), before);
}

}  // namespace
}  // namespace s2::test
