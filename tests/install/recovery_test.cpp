// The start after an installation was cut off, when the folder is no longer
// as the cut left it or the journal is not: the game saved into the slot
// since, the journal was damaged, or it names files that are not there. The
// start may finish or undo the installation only where it can show that
// every file it touches is one the installation left; otherwise it leaves
// the folder as it stands, keeps the journal under a name of its own and
// says so.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "install/journal.hpp"
#include "install/slot_transaction.hpp"
#include "platform/dos/runtime_error.hpp"
#include "support/host_abilities.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

namespace fs = std::filesystem;
using Folder = std::map<std::string, std::string>;

struct ProcessKilled {};

constexpr int Slot = 4;
const std::string Journal = "s2slot.jnl";
const std::string KeptJournal = "s2slot01.jnl";

// Source 001 (one component of three blocks), slot 900 that nothing may
// touch, and slot 904 with its previous savegame and older backups.
void WriteScene(const fs::path& dir) {
    WriteSourceSet(dir, "001.das", "Insel", 1'468'800, 700);
    WriteFile(dir / "conti001.das", FillerBytes(130'000, 2));
    std::vector<FixtureRecord> records(11);
    records[0] = {3, "Nebenan"};
    records[Slot] = {5, "Vorher"};
    for (int k = 1; k <= 7; ++k) {
        WriteFile(dir / SlotFileName(k, 0), "slot 900, component " + std::to_string(k));
        WriteFile(dir / SlotFileName(k, Slot), "previous savegame, component " + std::to_string(k));
        WriteFile(dir / BackupFileName(k, Slot), "older backup, component " + std::to_string(k));
    }
    WriteFile(dir / "dir.dat", DirDatBytes(41, records, "game's own tail"));
}

void WriteFolder(const fs::path& dir, const Folder& contents) {
    for (const auto& [name, bytes] : contents) WriteFile(dir / name, bytes);
}

// An installation into slot 904 cut off where stop says, with no undo; the
// folder before RETURN, at the cut, and as a completed installation leaves it.
struct CutInstallation {
    Folder before, atCut, done;
};

using StopWhen = std::function<bool(DosOperation operation, std::uint64_t number)>;

Folder InstallInto(const Folder& start, const StopWhen& stop, bool* stopped = nullptr) {
    TestProgram p;
    WriteFolder(p.dir.Path(), start);
    p.StartWithSlotSelected(Slot);
    const std::uint64_t first = p.files.Seams().operationCount;
    p.files.Seams().faultHook = [&](DosOperation operation, std::uint64_t number) -> std::uint16_t {
        if (stop && stop(operation, number - first)) throw ProcessKilled{};
        return 0;
    };
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    try {
        p.RunLoop();
        if (stopped) *stopped = false;
    } catch (const ProcessKilled&) {
        if (stopped) *stopped = true;
    }
    p.files.Seams().faultHook = nullptr;
    return FolderContents(p.dir.Path());
}

Folder SceneFolder() {
    TempDir dir;
    WriteScene(dir.Path());
    return FolderContents(dir.Path());
}

// Cut at the nth operation of the given kind.
StopWhen AtThe(DosOperation kind, int nth) {
    auto seen = std::make_shared<int>(0);
    return [=](DosOperation operation, std::uint64_t) { return operation == kind && ++*seen == nth; };
}

CutInstallation Cut(const StopWhen& stop) {
    CutInstallation cut;
    cut.before = SceneFolder();
    bool stopped = false;
    cut.atCut = InstallInto(cut.before, stop, &stopped);
    EXPECT_TRUE(stopped);
    cut.done = InstallInto(cut.before, nullptr);
    return cut;
}

struct Restarted {
    Folder folder;
    Notices notices;
};

Restarted Restart(const Folder& contents) {
    TempDir dir;
    WriteFolder(dir.Path(), contents);
    DosFiles files("/", dir.Path().generic_string());
    Restarted result;
    RecoverSaveDirectory(files, DosPath(), result.notices, TestHeap());
    result.folder = FolderContents(dir.Path());
    return result;
}

// The names whose bytes differ between two folders, for a failure's message.
std::string Differences(const Folder& a, const Folder& b) {
    std::string names;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes) names += " " + name;
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) names += " +" + name;
    return "differ:" + names;
}

// The folder as it stood, but for the journal, now under its kept name.
Folder WithJournalKept(Folder folder) {
    const auto journal = folder.find(Journal);
    if (journal == folder.end()) return folder;
    folder[KeptJournal] = journal->second;
    folder.erase(journal);
    return folder;
}

// Under Windows, whose files are many times slower to make, the tables below
// try every 29th case (and every length at the journal's copies' ends).
#ifdef _WIN32
constexpr std::size_t DamageStride = 29;
#else
constexpr std::size_t DamageStride = 1;
#endif

TEST(Recovery, WhatTheGameSavedAfterTheCutIsNeverTouched) {
    const Folder before = SceneFolder();
    std::uint64_t operations = 0;
    InstallInto(before, [&](DosOperation, std::uint64_t number) {
        operations = std::max(operations, number + 1);
        return false;
    });
    int kept = 0;
    for (std::uint64_t at = 0; at < operations; at += DamageStride) {
        SCOPED_TRACE("cut at operation " + std::to_string(at));
        bool stopped = false;
        Folder folder = InstallInto(
            before, [&](DosOperation, std::uint64_t number) { return number == at; }, &stopped);
        ASSERT_TRUE(stopped);
        // The player starts the game, not s2slot, and saves into slot 904.
        for (int k = 1; k <= 3; ++k)
            folder[SlotFileName(k, Slot)] = "the game's new save, component " + std::to_string(k);
        const Restarted restarted = Restart(folder);
        if (folder.count(Journal) == 0) {
            // Cut before the journal took its name: nothing of the slot had
            // changed, and only the pending journal and the new copies go,
            // and the kept records the installation began to make.
            Folder expected = folder;
            std::erase_if(expected, [](const auto& entry) {
                return entry.first == "s2slot.jnt" || entry.first == "s2slot.bkr" || entry.first.ends_with(".s2n");
            });
            EXPECT_TRUE(restarted.folder == expected) << Differences(restarted.folder, expected);
            EXPECT_TRUE(restarted.notices.empty());
            continue;
        }
        EXPECT_TRUE(restarted.folder == WithJournalKept(folder))
            << "nothing but the journal's name may change; " << Differences(restarted.folder, WithJournalKept(folder));
        ASSERT_EQ(restarted.notices.size(), 1u);
        const Notice& notice = restarted.notices[0];
        EXPECT_EQ(notice.kind, Notice::Kind::Stranger);
        EXPECT_NE(notice.file.find("904."), std::string::npos) << "names a file of the slot: " << notice.file;
        EXPECT_EQ(notice.slot, "904");
        EXPECT_EQ(notice.keptAs, KeptJournal);
        ++kept;
    }
    EXPECT_GT(kept, 0);
}

// Cut once older backups were given up, with dir.dat's new bytes lost in
// whole or in part: the slot can no longer go back without losing them, and
// the next start finishes the installation, dir.dat included.
TEST(Recovery, InstallationThatGaveUpAnOlderBackupIsFinished) {
    struct Case {
        const char* name;
        int givenUp;            // older backups deleted before the cut
        std::size_t bytesKept;  // of dir.dat's changed bytes, how many reached the disk
    };
    for (const Case c : {Case{"all given up, dir.dat old", 7, 0}, Case{"two given up, dir.dat old", 2, 0},
                         Case{"all given up, dir.dat half new", 7, 3}}) {
        SCOPED_TRACE(c.name);
        const CutInstallation cut = Cut(AtThe(DosOperation::Delete, c.givenUp + 1));
        Folder folder = cut.atCut;
        ASSERT_EQ(folder.count(Journal), 1u);
        const std::string& old = cut.before.at("dir.dat");
        std::string& now = folder.at("dir.dat");
        ASSERT_EQ(now, cut.done.at("dir.dat"));
        std::size_t kept = 0;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != old[i] && kept++ >= c.bytesKept) now[i] = old[i];
        ASSERT_GT(kept, c.bytesKept);
        const Restarted restarted = Restart(folder);
        EXPECT_TRUE(restarted.folder == cut.done) << Differences(restarted.folder, cut.done);
        EXPECT_TRUE(restarted.notices.empty());
    }
}

// Cut once the slot's names had changed, before or after older backups
// were given up, and then the game or the player changed one of the slot's
// files: the start touches nothing, and its notice names that file, under
// the name where it was found, and no other.
TEST(Recovery, TheNoticeNamesTheFileThatChanged) {
    struct Change {
        const char* name;
        std::string file;  // the one file that then differs from what the installation left
        std::function<void(Folder&)> make;
        // A new copy removed while every older backup is still there costs
        // nothing: the start puts the slot back as it was.
        bool onceGivenUp = false;
    };
    const std::vector<Change> changes = {
        {"the player removed cntrl904.dat", "cntrl904.dat", [](Folder& f) { f.erase("cntrl904.dat"); }, true},
        {"the player removed world904.dat", "world904.dat", [](Folder& f) { f.erase("world904.dat"); }, true},
        {"the game saved world904.dat", "world904.dat",
         [](Folder& f) { f["world904.dat"] = "the game's new save, world"; }},
        // Its size and first block as the new copy's, differing further in.
        {"the game saved conti904.dat over its first block", "conti904.dat",
         [](Folder& f) { f.at("conti904.dat").back() ^= 1; }},
    };
    struct CutPoint {
        const char* name;
        StopWhen stop;
        bool givenUp;  // an older backup already gone
    };
    const std::vector<CutPoint> cuts = {
        {"cut in the middle of the renames", AtThe(DosOperation::Rename, 10), false},
        {"cut after the renames", AtThe(DosOperation::Delete, 1), false},
        {"cut past the first older backup given up", AtThe(DosOperation::Delete, 2), true},
        {"cut once every older backup was given up", AtThe(DosOperation::Delete, 8), true},
    };
    for (const CutPoint& point : cuts) {
        const CutInstallation cut = Cut(point.stop);
        for (const Change& change : changes) {
            if (change.onceGivenUp && !point.givenUp) continue;
            SCOPED_TRACE(std::string(point.name) + ", then " + change.name);
            Folder folder = cut.atCut;
            ASSERT_EQ(folder.count(Journal), 1u);
            // dir.dat's new bytes lost in the cut: the change is not complete.
            folder.at("dir.dat") = cut.before.at("dir.dat");
            change.make(folder);
            const Restarted restarted = Restart(folder);
            EXPECT_TRUE(restarted.folder == WithJournalKept(folder))
                << "nothing but the journal's name may change; "
                << Differences(restarted.folder, WithJournalKept(folder));
            ASSERT_EQ(restarted.notices.size(), 1u);
            EXPECT_EQ(restarted.notices[0].kind, Notice::Kind::Stranger);
            EXPECT_EQ(restarted.notices[0].file, change.file);
        }
    }
}

// The start takes its copy buffer from the heap as the installation does:
// one the heap cannot give stops the start with 203 before a file changes.
TEST(Recovery, ACopyBufferTheHeapCannotGiveStopsTheStart) {
    const CutInstallation cut = Cut(AtThe(DosOperation::Delete, 1));
    for (const bool journaled : {true, false}) {
        SCOPED_TRACE(journaled ? "with the journal" : "with no change under way");
        TempDir dir;
        WriteFolder(dir.Path(), journaled ? cut.atCut : cut.before);
        const Folder before = FolderContents(dir.Path());
        DosFiles files("/", dir.Path().generic_string());
        Notices notices;
        Heap heap;
        heap.failNext = true;
        try {
            RecoverSaveDirectory(files, DosPath(), notices, heap);
            ADD_FAILURE() << "the start went on without its buffer";
        } catch (const RuntimeError& failure) {
            EXPECT_EQ(failure.code, DosCode::HeapOverflow);
        }
        EXPECT_TRUE(FolderContents(dir.Path()) == before) << Differences(FolderContents(dir.Path()), before);
    }
}

// A new copy or a pending journal that no journal vouches for goes only
// where its bytes are the program's own: a new copy that is a source's copy
// (or its beginning), a pending journal that begins as s2slot writes one.
// Anything else stays, and one notice names it.
TEST(Recovery, NewCopiesAndPendingJournalsGoOnlyWhenTheyAreTheProgramsOwn) {
    // Cut at the journal's naming: the seven new copies whole, the pending journal whole.
    const CutInstallation cut = Cut(AtThe(DosOperation::Rename, 1));
    ASSERT_EQ(cut.atCut.count("s2slot.jnt"), 1u);
    Folder copiesOnly = cut.atCut;
    copiesOnly.erase("s2slot.jnt");
    const std::string world = "world904.s2n";
    ASSERT_EQ(copiesOnly.count(world), 1u);
    Folder changedCopy = copiesOnly;
    changedCopy[world].back() = static_cast<char>(changedCopy[world].back() ^ 1);
    Folder begunCopy = copiesOnly;
    begunCopy[world].resize(begunCopy[world].size() / 2);
    struct Case {
        const char* name;
        Folder folder;
        std::vector<std::string> staying;  // besides what the scene had before
    };
    Folder usersJournal = cut.before;
    usersJournal["s2slot.jnt"] = "my notes on the slots";
    usersJournal["cntrl907.s2n"] = "my own file";
    Folder cutJournal = cut.atCut;
    cutJournal["s2slot.jnt"].resize(100);
    const std::vector<Case> cases = {
        {"copies without a journal", copiesOnly, {}},
        {"one copy changed since", changedCopy, {world}},
        {"one copy cut off on its way", begunCopy, {}},
        {"a user's pending journal and new copy", usersJournal, {"cntrl907.s2n", "s2slot.jnt"}},
        {"a pending journal cut off", cutJournal, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Restarted restarted = Restart(c.folder);
        Folder expected = cut.before;
        for (const std::string& name : c.staying) expected[name] = c.folder.at(name);
        EXPECT_TRUE(restarted.folder == expected) << Differences(restarted.folder, expected);
        std::vector<std::string> named;
        for (const Notice& notice : restarted.notices) {
            EXPECT_EQ(notice.kind, Notice::Kind::NotOurs);
            named.push_back(notice.file);
        }
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, c.staying);
    }
}

// Cut before the last new copy took its name, so that the start must put
// the slot back and drop the copies in the slot's names: where their source
// is gone, nothing shows them to be copies, and the notice names the file
// and the missing source.
TEST(Recovery, NewCopiesWhoseSourceIsGoneAreKeptAndTheSourceNamed) {
    const CutInstallation cut = Cut(AtThe(DosOperation::Rename, 22));
    ASSERT_EQ(cut.atCut.count(Journal), 1u);
    ASSERT_EQ(cut.atCut.count("mails904.s2n"), 1u);
    EXPECT_TRUE(Restart(cut.atCut).folder == cut.before);
    Folder folder = cut.atCut;
    folder.erase("cntrl001.das");
    const Restarted restarted = Restart(folder);
    EXPECT_TRUE(restarted.folder == WithJournalKept(folder)) << Differences(restarted.folder, WithJournalKept(folder));
    ASSERT_EQ(restarted.notices.size(), 1u);
    EXPECT_EQ(restarted.notices[0].kind, Notice::Kind::SourceGone);
    EXPECT_EQ(restarted.notices[0].file, "cntrl904.dat");
    EXPECT_EQ(restarted.notices[0].source, "cntrl001.das");
    EXPECT_EQ(restarted.notices[0].keptAs, KeptJournal);
}

// A journal the start cannot use and cannot rename either: the notice keeps
// the system's words for the failure, and a rename whose commit failed names
// the journal's new name all the same.
TEST(Recovery, AJournalThatCannotBeKeptSaysWhy) {
    struct Case {
        const char* name;
        DosOperation failing;
        const char* keptAs;
    };
    for (const Case c : {Case{"rename fails", DosOperation::Rename, ""},
                         Case{"its commit fails", DosOperation::CommitFolder, "s2slot01.jnl"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Folder folder = SceneFolder();
        folder[Journal] = "no journal of s2slot's";
        WriteFolder(dir.Path(), folder);
        Notices notices;
        {
            DosFiles files("/", dir.Path().generic_string());
            files.Seams().faultHook = [&](DosOperation operation, std::uint64_t) -> std::uint16_t {
                return operation == c.failing ? DosCode::AccessDenied : DosCode::Ok;
            };
            RecoverSaveDirectory(files, DosPath(), notices, TestHeap());
        }
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, Notice::Kind::UnreadableJournal);
        EXPECT_EQ(notices[0].keptAs, c.keptAs);
        EXPECT_FALSE(notices[0].systemMessage.empty());
        EXPECT_EQ(FolderContents(dir.Path()).count(c.keptAs[0] ? c.keptAs : Journal), 1u);
    }
}

// A journal that is whole, of another installation or with a plan of nothing.
TEST(Recovery, JournalWhoseFilesAreNotThereTouchesNothing) {
    Folder folder = SceneFolder();
    JournalRecord record;
    record.slot = Slot;
    const auto bytes = EncodeJournal(record);
    folder[Journal] = std::string(bytes.begin(), bytes.end());
    const Restarted restarted = Restart(folder);
    EXPECT_TRUE(restarted.folder == WithJournalKept(folder)) << Differences(restarted.folder, WithJournalKept(folder));
    ASSERT_EQ(restarted.notices.size(), 1u);
}

// Every single-byte change and every truncation of the journal of an
// installation cut off half-way and of one cut off once complete.

TEST(Recovery, DamagedJournalNeverCostsAFile) {
    struct Scene {
        const char* name;
        StopWhen stop;
    };
    const Scene scenes[] = {
        {"half-way through the names", AtThe(DosOperation::Rename, 10)},
        {"complete, older backups not yet given up", AtThe(DosOperation::Delete, 1)},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        CutInstallation cut = Cut(scene.stop);
        // The sources and slot 900 play no part in a recovery: leaving them
        // out makes the thousands of restarts cheap.
        for (Folder* folder : {&cut.before, &cut.atCut, &cut.done})
            std::erase_if(*folder, [](const auto& entry) {
                return entry.first.ends_with(".das") || entry.first.find("900.") != std::string::npos;
            });
        ASSERT_EQ(cut.atCut.count(Journal), 1u);
        const std::string journal = cut.atCut.at(Journal);
        int whole = 0, keptWithNotice = 0, runs = 0;
        auto check = [&](const std::string& damaged, const std::string& what) {
            SCOPED_TRACE(what);
            Folder folder = cut.atCut;
            folder[Journal] = damaged;
            const Restarted restarted = Restart(folder);
            ++runs;
            if (restarted.folder == cut.before || restarted.folder == cut.done) {
                ++whole;
                return;
            }
            EXPECT_TRUE(restarted.folder == WithJournalKept(folder))
                << "neither whole nor left as it stood; " << Differences(restarted.folder, WithJournalKept(folder));
            EXPECT_EQ(restarted.notices.size(), 1u);
            ++keptWithNotice;
        };
        for (std::size_t i = 0; i < journal.size(); i += DamageStride) {
            std::string damaged = journal;
            damaged[i] = static_cast<char>(damaged[i] ^ 0xFF);
            check(damaged, "byte " + std::to_string(i) + " changed");
        }
        for (std::size_t length = 0; length < journal.size(); ++length) {
            const bool atACopysEnd = length + 1 == JournalLayout::CopySize || length == JournalLayout::CopySize ||
                                     length + 1 == JournalLayout::FileSize;
            if (length % DamageStride == 0 || atACopysEnd)
                check(journal.substr(0, length), "cut to " + std::to_string(length) + " bytes");
        }
        std::cout << "[ tally    ] " << scene.name << ": " << runs << " damaged journals; " << whole << " whole, "
                  << keptWithNotice << " left as they stood with the journal kept and a notice\n";
    }
}

TEST(Recovery, JournalThatIsNoFileIsNamedInTheReport) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    std::vector<Case> cases = {{"a folder", [](const fs::path& path) { fs::create_directory(path); }}};
    if (HostMakesSymbolicLinks())
        cases.push_back({"a dangling link", [](const fs::path& path) { fs::create_symlink("nowhere", path); }});
#ifndef _WIN32
    cases.push_back({"a FIFO", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteScene(dir.Path());
        c.make(dir / Journal);
        DosFiles files("/", dir.Path().generic_string());
        Notices notices;
        try {
            RecoverSaveDirectory(files, DosPath(), notices, TestHeap());
            ADD_FAILURE() << "the start went on";
        } catch (const RuntimeError& failure) {
            EXPECT_EQ(failure.code, DosCode::AccessDenied);
            ASSERT_TRUE(failure.cause.has_value());
            EXPECT_EQ(failure.cause->name, Journal);
            EXPECT_EQ(failure.refusal, Refusal::JournalNotAFile);
        }
    }
}

// dir.dat as a link to a file elsewhere: the lists show what it leads to, but
// neither an installation nor a renumbering writes through it.
TEST(Recovery, DirDatThatIsALinkIsNeverWrittenThrough) {
    if (!HostMakesSymbolicLinks()) GTEST_SKIP() << "this system cannot make symbolic links";
    struct Case {
        const char* name;
        std::vector<KeyboardBuffer::Key> keys;
    };
    const Case cases[] = {{"installation", {Key::Return, Key::Char('j')}}, {"renumbering", {Key::Char('r')}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir outside;
        TestProgram p;
        WriteScene(p.dir.Path());
        fs::rename(p.dir / "dir.dat", outside / "dir.dat");
        fs::create_symlink(outside / "dir.dat", p.dir / "dir.dat");
        const std::string outsideBefore = ReadFile(outside / "dir.dat");
        p.StartWithSlotSelected(Slot);
        EXPECT_NE(p.Row(8 + Slot).find("Vorher"), std::string::npos) << "the list is read through the link";
        const Folder before = FolderContents(p.dir.Path());
        for (const auto& key : c.keys) p.Press(key);
        try {
            p.RunLoop();
            ADD_FAILURE() << "went on through the link";
        } catch (const RuntimeError& failure) {
            EXPECT_EQ(failure.code, DosCode::AccessDenied);
            ASSERT_TRUE(failure.cause.has_value());
            EXPECT_EQ(failure.cause->name, "dir.dat");
        }
        EXPECT_EQ(ReadFile(outside / "dir.dat"), outsideBefore);
        EXPECT_TRUE(FolderContents(p.dir.Path()) == before) << Differences(FolderContents(p.dir.Path()), before);
    }
}

// A second thread keeps putting a link to a file outside in the journal's
// place while installations run: nothing is ever written through it.
TEST(Recovery, JournalSwappedForALinkIsNeverWrittenThrough) {
    if (!HostMakesSymbolicLinks()) GTEST_SKIP() << "this system cannot make symbolic links";
    TempDir outside;
    const std::string outsideBytes = "not s2slot's";
    WriteFile(outside / "target", outsideBytes);
    TestProgram p;
    WriteScene(p.dir.Path());
    p.StartWithSlotSelected(Slot);
    std::atomic<bool> running{true};
    std::thread swapper([&] {
        const fs::path link = p.dir / "link.tmp";
        while (running) {
            std::error_code ignored;
            fs::create_symlink(outside / "target", link, ignored);
            fs::rename(link, p.dir / Journal, ignored);
            std::this_thread::yield();
            // Gone again at once, so that the next installation may begin.
            fs::remove(p.dir / Journal, ignored);
            std::this_thread::yield();
        }
    });
    int stops = 0;
    for (int round = 0; round < 40; ++round) {
        p.Press(Key::Return);
        p.Press(Key::Char('j'));
        try {
            p.RunLoop();
        } catch (const RuntimeError&) {
            ++stops;  // the journal's name was taken at the moment it was to be made
        }
    }
    running = false;
    swapper.join();
    EXPECT_EQ(ReadFile(outside / "target"), outsideBytes);
    std::cout << "[ tally    ] 40 installations beside a link swapped in: " << stops << " refused, " << 40 - stops
              << " done\n";
}

// The evidence's CRC is the common CRC-32 at every length and alignment, so
// that journals stay readable whatever the computation's shape.
TEST(Recovery, EvidenceCrcIsTheCommonCrc32) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    auto bitwise = [](const std::uint8_t* bytes, std::size_t count) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < count; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        return ~crc;
    };
    std::vector<std::uint8_t> bytes(64'003);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7919 >> 5);
    for (std::size_t start : {0, 1, 3})
        for (std::size_t count : {0, 1, 7, 8, 9, 15, 16, 17, 64'000}) {
            SCOPED_TRACE(std::to_string(count) + " bytes from " + std::to_string(start));
            EXPECT_EQ(Crc32(bytes.data() + start, count), bitwise(bytes.data() + start, count));
        }
}

}  // namespace
}  // namespace s2::test
