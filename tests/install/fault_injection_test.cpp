// Systematic fault injection: one complete installation is run once to list
// its file operations, then once more for each of them with that one
// operation failing. Whatever fails, the slot must end up either holding its
// previous savegame byte for byte or, where the failed operation was only an
// existence test, the completed installation that its answer leads to.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/runtime_error.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

namespace fs = std::filesystem;
using Folder = std::map<std::string, std::string>;

const char* const Prefixes[] = {"cntrl", "conti", "compy", "deskt", "trans", "world", "mails"};

std::string SlotFile(int k, int slot) { return std::string(Prefixes[k - 1]) + std::to_string(900 + slot) + ".dat"; }
std::string Backup(int k, int slot) { return std::string(Prefixes[k - 1]) + std::to_string(900 + slot) + ".bak"; }

// What an operation of the installation is for.
enum class Role {
    Probe, ProbeClose,                                   // the completeness check
    BackupProbe, BackupProbeClose, BackupDelete,         // the older backup
    SlotProbe, SlotProbeClose, SlotRename,               // the slot file becomes the backup
    SourceOpen, SlotCreate, SourceSize, SourceRead, SlotWrite, SourceClose, SlotClose,
    DirOpen, DirWrite, DirSeek, DirClose,                // dir.dat
};

struct Step {
    DosOperation operation;
    Role role;
    int component;  // 1 to 7; 0 for dir.dat
};

struct Scene {
    const char* name;
    int slot;
    bool slotHasFiles;  // seven .dat files and seven older .bak files
    std::size_t largeComponentSize;
};

// The operations a successful installation must make, in this order.
std::vector<Step> ExpectedSteps(const Scene& scene, const std::map<int, std::size_t>& sizes) {
    using Op = DosOperation;
    std::vector<Step> steps;
    for (int k = 1; k <= 7; ++k) {
        steps.push_back({Op::Open, Role::Probe, k});
        steps.push_back({Op::Close, Role::ProbeClose, k});
    }
    for (int k = 1; k <= 7; ++k) {
        steps.push_back({Op::Open, Role::BackupProbe, k});
        if (scene.slotHasFiles) {
            steps.push_back({Op::Close, Role::BackupProbeClose, k});
            steps.push_back({Op::Delete, Role::BackupDelete, k});
        }
        steps.push_back({Op::Open, Role::SlotProbe, k});
        if (scene.slotHasFiles) {
            steps.push_back({Op::Close, Role::SlotProbeClose, k});
            steps.push_back({Op::Rename, Role::SlotRename, k});
        }
        steps.push_back({Op::Open, Role::SourceOpen, k});
        steps.push_back({Op::Create, Role::SlotCreate, k});
        steps.push_back({Op::Size, Role::SourceSize, k});
        const std::size_t size = sizes.at(k);
        for (std::size_t done = 0; done == 0 || done < size; done += 64'000) {
            steps.push_back({Op::Read, Role::SourceRead, k});
            steps.push_back({Op::Write, Role::SlotWrite, k});
            if (size == 0) break;
        }
        steps.push_back({Op::Close, Role::SourceClose, k});
        steps.push_back({Op::Close, Role::SlotClose, k});
    }
    steps.push_back({Op::Open, Role::DirOpen, 0});
    if (!scene.slotHasFiles) {
        steps.push_back({Op::Write, Role::DirWrite, 0});
        steps.push_back({Op::Seek, Role::DirSeek, 0});
        steps.push_back({Op::Write, Role::DirWrite, 0});
        steps.push_back({Op::Write, Role::DirWrite, 0});
    }
    steps.push_back({Op::Seek, Role::DirSeek, 0});
    steps.push_back({Op::Write, Role::DirWrite, 0});
    steps.push_back({Op::Close, Role::DirClose, 0});
    return steps;
}

// The source 001 with one large component, dir.dat, slot 0's files (which
// nothing may touch) and, when the scene says so, the installed slot's
// previous savegame with older backups of all seven components.
std::map<int, std::size_t> WriteScene(const Scene& scene, const fs::path& dir) {
    std::map<int, std::size_t> sizes;
    WriteSourceSet(dir, "001.das", "Insel", 1'468'800, 700);
    WriteFile(dir / "conti001.das", FillerBytes(scene.largeComponentSize, 2));
    for (int k = 1; k <= 7; ++k) sizes[k] = k == 2 ? scene.largeComponentSize : 700;
    for (int k = 1; k <= 7; ++k) WriteFile(dir / SlotFile(k, 0), "slot 900, component " + std::to_string(k));
    std::vector<SlotSpec> records(11);
    records[0] = {3, "Nebenan"};
    if (scene.slotHasFiles) {
        records[static_cast<std::size_t>(scene.slot)] = {5, "Vorher"};
        for (int k = 1; k <= 7; ++k) {
            WriteFile(dir / SlotFile(k, scene.slot), "previous savegame, component " + std::to_string(k));
            WriteFile(dir / Backup(k, scene.slot), "older backup, component " + std::to_string(k));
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
    std::string screenLeftRow8;
    std::size_t openFiles = 0;
    std::uint64_t operationsBefore = 0;
    std::vector<DosOperation> operations;  // those after RETURN
};

// Selects the slot, then RETURN, j and ESC: ESC ends the program after a
// completed installation and only dismisses the message of an abandoned one.
Outcome RunInstallation(const Scene& scene, std::optional<std::uint64_t> failing, std::uint16_t code) {
    TestProgram p;
    WriteScene(scene, p.dir.Path());
    p.Start();
    p.Press(Key::Tab);
    for (int i = 0; i < scene.slot; ++i) p.Press(Key::Down);
    EXPECT_FALSE(p.RunLoop());

    Outcome outcome;
    outcome.before = FolderContents(p.dir.Path());
    outcome.operationsBefore = p.files.operationCount;
    const std::uint64_t first = p.files.operationCount;
    p.files.faultHook = [&](DosOperation operation, std::uint64_t number) -> std::uint16_t {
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
    p.files.faultHook = nullptr;
    outcome.after = FolderContents(p.dir.Path());
    outcome.screenLeftRow8 = ScreenText(p.pc.video, 3, 8, 35);
    outcome.openFiles = p.files.OpenFileCount();
    return outcome;
}

std::uint16_t InjectedCode(const Step& step) {
    switch (step.role) {
        case Role::Probe:
        case Role::BackupProbe:
        case Role::SlotProbe: return DosCode::FileNotFound;  // what an absent file answers
        default: break;
    }
    if (step.operation == DosOperation::Read) return DosCode::ShortRead;
    if (step.operation == DosOperation::Write) return DosCode::ShortWrite;
    return DosCode::AccessDenied;
}

const char* RoleName(Role role) {
    static const char* const names[] = {"probe",       "probe close", "backup probe", "backup probe close",
                                        "backup delete", "slot probe", "slot probe close", "slot rename",
                                        "source open", "slot create", "source size", "source read",
                                        "slot write",  "source close", "slot close",  "dir.dat open",
                                        "dir.dat write", "dir.dat seek", "dir.dat close"};
    return names[static_cast<int>(role)];
}

// dir.dat may be left as far as it was written, but only in its header and
// the installed slot's record.
::testing::AssertionResult OnlySlotRecordTouched(const std::string& before, const std::string& after, int slot) {
    if (before.size() != after.size()) return ::testing::AssertionFailure() << "dir.dat changed its size";
    const std::size_t record = 4 + 57 * static_cast<std::size_t>(slot);
    for (std::size_t i = 4; i < before.size(); ++i)
        if ((i < record || i >= record + 57) && before[i] != after[i])
            return ::testing::AssertionFailure() << "dir.dat byte " << i << " changed";
    return ::testing::AssertionSuccess();
}

void RunEveryFault(const Scene& scene) {
    TestProgram sizing;
    const std::map<int, std::size_t> sizes = WriteScene(scene, sizing.dir.Path());
    const std::vector<Step> steps = ExpectedSteps(scene, sizes);

    const Outcome clean = RunInstallation(scene, std::nullopt, 0);
    ASSERT_EQ(clean.ending, Outcome::Ending::Completed);
    std::vector<DosOperation> expectedOperations;
    for (const Step& step : steps) expectedOperations.push_back(step.operation);
    ASSERT_EQ(clean.operations, expectedOperations) << "the order of operations of a successful installation";
    const Folder completed = clean.after;

    int stopped = 0, abandoned = 0, finished = 0, intact = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("operation " + std::to_string(i) + ": " + RoleName(step.role) + " of component " +
                     std::to_string(step.component));
        const std::uint16_t injected = InjectedCode(step);
        const Outcome run = RunInstallation(scene, i, injected);
        ASSERT_EQ(run.operationsBefore, clean.operationsBefore);
        std::set<int> givenUp;  // components whose older backup was deleted before the failure
        for (std::size_t j = 0; j < i; ++j)
            if (steps[j].role == Role::BackupDelete) givenUp.insert(steps[j].component);

        Folder expected;
        Outcome::Ending ending = Outcome::Ending::Stopped;
        std::uint16_t code = injected;
        if (step.role == Role::Probe) {
            // Absent to the check: reported, abandoned, nothing changed.
            ending = Outcome::Ending::Abandoned;
            expected = run.before;
            EXPECT_EQ(run.screenLeftRow8.substr(0, 12), "  0 'Insel'-") << "the source list is repainted";
        } else if (step.role == Role::BackupProbe && scene.slotHasFiles) {
            // The older backup looks absent and stays, so the slot file cannot
            // take its name: the rename refuses, and everything goes back.
            code = DosCode::AccessDenied;
            expected = run.before;
        } else if (step.role == Role::SlotProbe && scene.slotHasFiles) {
            // The slot file looks absent: it is not kept as a backup but
            // created over, so this component alone has no backup afterwards.
            ending = Outcome::Ending::Completed;
            expected = completed;
            expected.erase(Backup(step.component, scene.slot));
        } else if (step.role == Role::BackupProbe || step.role == Role::SlotProbe) {
            ending = Outcome::Ending::Completed;  // absent anyway
            expected = completed;
        } else {
            expected = run.before;
        }
        if (ending == Outcome::Ending::Stopped)
            for (int k : givenUp) expected.erase(Backup(k, scene.slot));

        EXPECT_EQ(run.ending, ending);
        if (ending == Outcome::Ending::Stopped) {
            EXPECT_EQ(run.code, code) << "the exit status";
            char start[32];
            std::snprintf(start, sizeof start, "Runtime error %03u at ", static_cast<unsigned>(code));
            EXPECT_EQ(run.report.substr(0, 21), start);
        }
        const bool inDirDat = step.component == 0 && step.role != Role::DirOpen;
        if (inDirDat) {
            EXPECT_TRUE(OnlySlotRecordTouched(run.before.at("dir.dat"), run.after.at("dir.dat"), scene.slot));
            expected["dir.dat"] = run.after.at("dir.dat");
        } else {
            EXPECT_EQ(run.openFiles, 0u) << "the undo closes what the installation had open";
        }
        EXPECT_EQ(run.after, expected);

        bool slotIntact = true;
        for (int k = 1; k <= 7; ++k) {
            const auto want = expected.find(SlotFile(k, scene.slot));
            const auto got = run.after.find(SlotFile(k, scene.slot));
            const bool same = want == expected.end() ? got == run.after.end()
                                                     : got != run.after.end() && got->second == want->second;
            slotIntact = slotIntact && same;
        }
        intact += slotIntact ? 1 : 0;
        stopped += run.ending == Outcome::Ending::Stopped;
        abandoned += run.ending == Outcome::Ending::Abandoned;
        finished += run.ending == Outcome::Ending::Completed;
    }
    std::cout << "[ tally    ] " << scene.name << ": " << steps.size() << " operations tried, " << stopped
              << " stopped, " << abandoned << " abandoned, " << finished << " completed; slot intact after "
              << intact << " of " << steps.size() << "\n";
    ::testing::Test::RecordProperty("operations_tried", static_cast<int>(steps.size()));
    ::testing::Test::RecordProperty("slots_intact", intact);
    EXPECT_EQ(intact, static_cast<int>(steps.size()));
}

TEST(FaultInjection, EveryOperationFailingOnceIntoASlotWithFilesAndBackups) {
    RunEveryFault({"slot 904 with files and backups", 4, true, 64'001});
}

TEST(FaultInjection, EveryOperationFailingOnceIntoAnEmptySlot) {
    RunEveryFault({"empty slot 905", 5, false, 128'000});
}

// Creating component 4 fails, and then the undo's first step, moving deskt's
// backup back, fails too: the report names the first failure, and the undo
// still puts components 1 to 3 back.
TEST(FaultInjection, FailureInsideTheUndoStillRestoresWhatItCan) {
    const Scene scene{"slot 904", 4, true, 700};
    TestProgram p;
    WriteScene(scene, p.dir.Path());
    p.Start();
    p.Press(Key::Tab);
    for (int i = 0; i < scene.slot; ++i) p.Press(Key::Down);
    EXPECT_FALSE(p.RunLoop());
    const Folder before = FolderContents(p.dir.Path());

    int creates = 0;
    bool createFailed = false, renameFailed = false;
    p.files.faultHook = [&](DosOperation operation, std::uint64_t) -> std::uint16_t {
        if (operation == DosOperation::Create && ++creates == 4) {
            createFailed = true;
            return DosCode::AccessDenied;
        }
        if (operation == DosOperation::Rename && createFailed && !renameFailed) {
            renameFailed = true;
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
    }
    ASSERT_TRUE(renameFailed);

    Folder expected = before;
    for (int k = 1; k <= 4; ++k) expected.erase(Backup(k, 4));  // the older generation, given up
    expected.erase(SlotFile(4, 4));
    expected[Backup(4, 4)] = before.at(SlotFile(4, 4));  // stuck under the backup name
    EXPECT_EQ(FolderContents(p.dir.Path()), expected);
    EXPECT_EQ(p.files.OpenFileCount(), 0u);
}

}  // namespace
}  // namespace s2::test
