// The DOS file services' cached folder listings and the renames that keep them
// right: each of the host's three ways of renaming without replacing, the
// folder's time stamp as the proof that a listing is complete, and how few
// times the folder is read while the program itself changes it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/slot_directory.hpp"
#include "catalogue/source_scan.hpp"
#include "install/notices.hpp"
#include "install/slot_transaction.hpp"
#include "platform/dos/dos_files.hpp"
#include "platform/posix/posix_files.hpp"
#include "support/dos_calls.hpp"
#include "support/host_abilities.hpp"
#include "support/test_host.hpp"

namespace s2 {
namespace {

using test::ContentVia;
using test::OpenAndClose;
using test::Search;

namespace fs = std::filesystem;
using test::FileNames;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A POSIX host for DosFiles to own; knobs keeps hold of it for the test.
std::unique_ptr<HostFiles> PosixHost(PosixHostFiles*& knobs) {
    auto host = std::make_unique<PosixHostFiles>();
    knobs = host.get();
    return host;
}

// A temporary folder that is both drive C: and the current directory.
struct Folder {
    TempDir dir;
    PosixHostFiles* host = nullptr;  // owned by files
    DosFiles files{PosixHost(host), dir.Path().string(), dir.Path().string()};
    fs::path operator/(const std::string& name) const { return dir / name; }
    // Sets the folder's time stamp by hand, as the host's clock might have left it.
    void Stamp(timespec stamp) const {
        const timespec both[2] = {stamp, stamp};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.Path().c_str(), both, 0), 0);
    }
};

// Long enough ago to vouch for any listing.
constexpr timespec Past{1'000'000'000, 0};

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// ------------------------------------------------------- rename strategies

const RenameStrategy Strategies[] = {RenameStrategy::NoReplace, RenameStrategy::LinkThenUnlink,
                                     RenameStrategy::CheckThenRename};

const char* NameOf(RenameStrategy strategy) {
    switch (strategy) {
        case RenameStrategy::NoReplace: return "renameat2 with RENAME_NOREPLACE";
        case RenameStrategy::LinkThenUnlink: return "link, then unlink";
        case RenameStrategy::CheckThenRename: return "lstat, then a plain rename";
    }
    return "?";
}

// Leaves the host only strategy, as a file system without the others would.
void UseOnly(PosixHostFiles& host, RenameStrategy strategy) {
    for (RenameStrategy other : Strategies)
        if (other != strategy) host.Seams().renameStrategiesSkipped.insert(other);
}

// Every case under every strategy: the folder's listing is complete before the
// rename (an old stamp), so that the cases "behind the stamp" leave the
// refusal to the host's own check alone.
TEST(DosRename, EachStrategyMovesToAFreeNameAndRefusesAnyEntryInTheWay) {
    struct Case {
        const char* what;
        std::function<void(const Folder&, const TempDir&)> make;
        bool behindTheStamp;  // made after the listing was read, the stamp put back
        const char* target;
        std::uint16_t code;
    };
    const auto backupFile = [](const Folder& f, const TempDir&) { WriteFile(f / "cntrl900.bak", "backup"); };
    const auto danglingLink = [](const Folder& f, const TempDir& outside) {
        fs::create_symlink(outside / "target.bak", f / "cntrl900.bak");
    };
    const auto linkToAFile = [](const Folder& f, const TempDir& outside) {
        WriteFile(outside / "target.bak", "outside");
        fs::create_symlink(outside / "target.bak", f / "cntrl900.bak");
    };
    const Case cases[] = {
        {"a free name", [](const Folder&, const TempDir&) {}, false, "CNTRL900.BAK", DosCode::Ok},
        {"a file of the same spelling", backupFile, false, "cntrl900.bak", DosCode::AccessDenied},
        {"a file of another spelling", backupFile, false, "CNTRL900.BAK", DosCode::AccessDenied},
        {"a file of a third spelling", backupFile, false, "Cntrl900.Bak", DosCode::AccessDenied},
        {"a dangling link", danglingLink, false, "CNTRL900.BAK", DosCode::AccessDenied},
        {"a link to a file outside", linkToAFile, false, "cntrl900.bak", DosCode::AccessDenied},
        {"a folder", [](const Folder& f, const TempDir&) { fs::create_directory(f / "CNTRL900.BAK"); }, false,
         "cntrl900.bak", DosCode::AccessDenied},
        {"a file behind the stamp", backupFile, true, "cntrl900.bak", DosCode::AccessDenied},
        {"a dangling link behind the stamp", danglingLink, true, "cntrl900.bak", DosCode::AccessDenied},
    };
    for (RenameStrategy strategy : Strategies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(NameOf(strategy)) + ", " + c.what);
            Folder f;
            TempDir outside;
            WriteFile(f / "cntrl900.dat", "slot");
            WriteFile(f / "dir.dat", "dir");
            if (!c.behindTheStamp) c.make(f, outside);
            f.Stamp(Past);
            ASSERT_FALSE(Search(f.files, "*.*").empty());
            if (c.behindTheStamp) {
                c.make(f, outside);
                f.Stamp(Past);
            }
            const auto before = test::FolderContents(f.dir.Path());
            const auto outsideBefore = test::FolderContents(outside.Path());
            UseOnly(*f.host, strategy);
            f.host->Seams().lastRenameStrategy =
                strategy == RenameStrategy::NoReplace ? RenameStrategy::CheckThenRename : RenameStrategy::NoReplace;

            EXPECT_EQ(f.files.Rename("Cntrl900.Dat", c.target), c.code);
            EXPECT_EQ(test::FolderContents(outside.Path()), outsideBefore);
            if (c.code == DosCode::Ok) {
                EXPECT_EQ(f.host->Seams().lastRenameStrategy, strategy);
                EXPECT_EQ(FileNames(f.dir.Path()), (std::vector<std::string>{"CNTRL900.BAK", "dir.dat"}));
                EXPECT_EQ(ReadFile(f / "CNTRL900.BAK"), "slot");
            } else {
                EXPECT_EQ(test::FolderContents(f.dir.Path()), before);
                EXPECT_TRUE(fs::is_symlink(f / "cntrl900.bak") || fs::exists(f / "cntrl900.bak") ||
                            fs::exists(f / "CNTRL900.BAK"));
            }
            // The listing is right: what a new one of the folder says, and what
            // the host has, whether the rename was made or refused.
            DosFiles fresh(f.dir.Path().generic_string(), f.dir.Path().generic_string());
            EXPECT_EQ(Search(f.files, "*.*"), Search(fresh, "*.*"));
            EXPECT_EQ(OpenAndClose(f.files, "cntrl900.dat"),
                      c.code == DosCode::Ok ? DosCode::FileNotFound : DosCode::Ok);
            EXPECT_EQ(f.files.FindEntry("cntrl900.bak").present, true);
        }
    }
}

// Where the host has none of them, nothing is renamed and nothing lost.
TEST(DosRename, WithoutAnyStrategyTheRenameIsRefused) {
    Folder f;
    WriteFile(f / "cntrl900.dat", "slot");
    for (RenameStrategy strategy : Strategies) f.host->Seams().renameStrategiesSkipped.insert(strategy);
    EXPECT_EQ(f.files.Rename("cntrl900.dat", "cntrl900.bak"), DosCode::AccessDenied);
    EXPECT_EQ(FileNames(f.dir.Path()), std::vector<std::string>{"cntrl900.dat"});
    EXPECT_EQ(OpenAndClose(f.files, "cntrl900.dat"), DosCode::Ok);
}

// Each strategy keeps the listing right without reading the folder again,
// across folders and back, so that a run of renames costs no folder reads.
TEST(DosRename, EachStrategyKeepsTheListingWithoutReadingTheFolderAgain) {
    for (RenameStrategy strategy : Strategies) {
        SCOPED_TRACE(NameOf(strategy));
        TempDir dir;
        fs::create_directory(dir / "SAVE");
        for (int i = 0; i < 50; ++i) WriteFile(dir / "SAVE" / ("other" + std::to_string(i) + ".dat"), "x");
        WriteFile(dir / "SAVE" / "cntrl900.dat", "slot");
        PosixHostFiles* host = nullptr;
        DosFiles files(PosixHost(host), dir.Path().generic_string(), (dir / "SAVE").generic_string());
        UseOnly(*host, strategy);
        for (const fs::path& folder : {dir.Path(), dir / "SAVE"}) {
            const timespec both[2] = {Past, Past};
            ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), both, 0), 0);
        }
        ASSERT_EQ(Search(files, "cntrl900.*"), std::vector<std::string>{"cntrl900.dat"});
        ASSERT_EQ(Search(files, "C:\\*.*"), std::vector<std::string>{"SAVE"});
        const std::uint64_t reads = files.Seams().directoryReads;
        ASSERT_EQ(files.Rename("cntrl900.dat", "cntrl900.bak"), DosCode::Ok);
        ASSERT_EQ(files.Rename("cntrl900.bak", "C:\\cntrl900.s2o"), DosCode::Ok);
        ASSERT_EQ(files.Rename("C:\\CNTRL900.S2O", "cntrl900.s2n"), DosCode::Ok);
        EXPECT_EQ(host->Seams().lastRenameStrategy, strategy);
        EXPECT_EQ(OpenAndClose(files, "cntrl900.dat"), DosCode::FileNotFound);
        EXPECT_EQ(OpenAndClose(files, "cntrl900.bak"), DosCode::FileNotFound);
        EXPECT_EQ(OpenAndClose(files, "C:\\cntrl900.s2o"), DosCode::FileNotFound);
        EXPECT_EQ(Search(files, "cntrl900.*"), std::vector<std::string>{"cntrl900.s2n"});
        EXPECT_EQ(Search(files, "C:\\*.*"), std::vector<std::string>{"SAVE"});
        EXPECT_EQ(files.Seams().directoryReads, reads);
        EXPECT_EQ(ReadFile(dir / "SAVE" / "cntrl900.s2n"), "slot");
    }
}

// The host stamps a folder from a clock that advances in ticks: a file added in
// the same tick as the folder was last read leaves the stamp as it was. The
// test pins the stamp by hand, ahead of the clock so that no stamp can count
// as settled however slowly the test runs, and puts it back after each change.
TEST(DosListing, SeesFilesAddedBehindAnUnchangedFolderStamp) {
    Folder f;
    WriteFile(f / "cntrl001.das", "x");
    timespec stamp[2] = {};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &stamp[0]), 0);
    stamp[0].tv_sec += 3600;
    stamp[1] = stamp[0];
    const auto pinStamp = [&] { ASSERT_EQ(utimensat(AT_FDCWD, f.dir.Path().c_str(), stamp, 0), 0); };
    pinStamp();
    ASSERT_EQ(OpenAndClose(f.files, "cntrl001.das"), DosCode::Ok);
    ASSERT_EQ(Search(f.files, "*.das"), std::vector<std::string>{"cntrl001.das"});

    WriteFile(f / "cntrl002.das", "x");
    WriteFile(f / "dir.dat", "x");
    pinStamp();
    EXPECT_EQ(OpenAndClose(f.files, "dir.dat"), DosCode::Ok);
    fs::create_directory(f / "SUB");
    WriteFile(f / "SUB" / "dir.dat", "x");
    pinStamp();
    EXPECT_EQ(OpenAndClose(f.files, "sub\\dir.dat"), DosCode::Ok);
    WriteFile(f / "cntrl003.das", "x");
    pinStamp();
    EXPECT_EQ(Search(f.files, "*.das"), (std::vector<std::string>{"cntrl001.das", "cntrl002.das", "cntrl003.das"}));
    // A file removed behind the stamp is missing, whatever the listing held.
    fs::remove(f / "dir.dat");
    pinStamp();
    EXPECT_EQ(OpenAndClose(f.files, "dir.dat"), DosCode::FileNotFound);
}

// Once a folder's stamp is old enough to vouch for it, its listing is kept.
TEST(DosListing, SettledFolderIsReadOnceForManyLookups) {
    Folder f;
    for (int i = 0; i < 5; ++i) WriteFile(f / ("cntrl00" + std::to_string(i) + ".das"), "x");
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.dir.Path().c_str(), past, 0), 0);
    ASSERT_EQ(Search(f.files, "cntrl*.das").size(), 5u);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(OpenAndClose(f.files, "cntrl00" + std::to_string(i) + ".das"), DosCode::Ok);
    EXPECT_EQ(OpenAndClose(f.files, "cntrl009.das"), DosCode::FileNotFound);
    ASSERT_EQ(Search(f.files, "cntrl*.das").size(), 5u);
    EXPECT_EQ(f.files.Seams().directoryReads, 1u);
}

// How long a stamp must lie in the past before it vouches: a tenth of a second
// for a stamp of nanoseconds, more than FAT's two seconds for one of whole
// seconds, never for none at all (the root of a FAT volume). A file added
// behind the stamp is seen for as long as the stamp does not vouch.
TEST(DosListing, AStampVouchesOnceItLiesFarEnoughBehind) {
    struct Case {
        const char* what;
        long long secondsAgo;  // before now, at the start of the case
        long nanoseconds;      // of the stamp
        bool vouches;
    };
    const Case cases[] = {
        {"nanoseconds, 10 s ago", 10, 123'456'789, true},
        {"nanoseconds, in an hour", -3600, 123'456'789, false},
        {"whole seconds, 10 s ago", 10, 0, true},
        {"whole seconds, 1 to 2 s ago", 1, 0, false},
        {"none at all", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        WriteFile(f / "cntrl001.das", "x");
        const timespec stamp = c.secondsAgo == 0 && c.nanoseconds == 0
                                   ? timespec{0, 0}
                                   : timespec{Now().tv_sec - c.secondsAgo, c.nanoseconds};
        f.Stamp(stamp);
        ASSERT_EQ(Search(f.files, "*.das"), std::vector<std::string>{"cntrl001.das"});
        WriteFile(f / "cntrl002.das", "x");
        f.Stamp(stamp);
        const std::vector<std::string> seen = Search(f.files, "*.das");
        EXPECT_EQ(seen.size(), c.vouches ? 1u : 2u);
        EXPECT_EQ(f.files.Seams().directoryReads, c.vouches ? 1u : 2u);
    }
}

// The installation shows nothing here.
class NoProgress : public InstallProgress {
public:
    void Show(InstallStep, std::string_view) override {}
};

// A real installation into a filled slot of a copy of the sample save
// folder that also holds 10,000 other files, just written (so that the
// folder's stamp does not yet vouch for its listing) or settled: the start
// reads the folder once, the installation once more at most.
TEST(DosListing, AnInstallationInAFolderOfTenThousandFilesReadsItOnceOrTwice) {
    for (bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "a settled folder" : "a folder just written");
        Folder f;
        fs::copy(S2SLOT_SAMPLE_DIR, f.dir.Path(), fs::copy_options::recursive);
        for (int i = 0; i < 10'000; ++i) WriteFile(f / ("x" + std::to_string(i) + ".tmp"), "");
        const std::string previous = ReadFile(f / "cntrl900.dat");
        const std::vector<std::string> namesBefore = FileNames(f.dir.Path());
        if (settled) f.Stamp(Past);
        DosFiles& files = f.files;
        // The start as the program's own: the hold (its lock file is the
        // program's own change, which leaves a settled folder settled), what
        // a run before left, the sources and the slots.
        ASSERT_EQ(files.LockFolder(""), DosCode::Ok);
        Notices notices;
        RecoverSaveDirectory(files, DosPath(), notices, test::TestHeap());
        SourceTables sources;
        ScanSourceSaves(files, DosPath(), sources);
        SlotTables slots;
        LoadSlotDirectory(files, DosPath(), slots);
        const std::uint64_t atStart = files.Seams().directoryReads;

        // The first source into slot 0, as RETURN and j ask for it.
        InstallRequest request;
        request.sourceCntrlName = sources.SourceFileNames[0];
        const SourceLine& line = sources.SourceLines[0];
        std::copy_n(line.View().begin(), std::min(line.Length(), request.title.size() - 1), request.title.begin());
        request.slotState = SlotStateOf(slots.SlotLines[0]);
        request.lastSaveNumber = slots.SlotDirectory.LastSaveNumber;
        ASSERT_EQ(request.slotState, SlotState::Filled);
        std::vector<std::uint8_t> buffer(CopyBufferSize);
        const CopyBlock block(buffer.data(), CopyBufferSize);
        NoProgress progress;
        const InstallPlan plan = PlanInstallation(files, DosPath(), request, block);
        RunInstallation(files, DosPath(), plan, block, progress, notices, test::TestHeap());

        EXPECT_EQ(atStart, 1u);
        EXPECT_LE(files.Seams().directoryReads - atStart, settled ? 0u : 1u);
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(ReadFile(f / "cntrl900.dat"), ReadFile(f / std::string(request.sourceCntrlName.View())));
        EXPECT_EQ(ReadFile(f / "cntrl900.bak"), previous);
        EXPECT_EQ(OpenAndClose(files, "s2slot.jnl"), DosCode::FileNotFound);
        EXPECT_EQ(Search(files, "*.s2?"), std::vector<std::string>{});
        std::vector<std::string> added;
        const std::vector<std::string> namesAfter = FileNames(f.dir.Path());
        std::set_difference(namesAfter.begin(), namesAfter.end(), namesBefore.begin(), namesBefore.end(),
                            std::back_inserter(added));
        // The slot's first backups, the record kept with them and the lock file; nothing left over.
        EXPECT_EQ(added, (std::vector<std::string>{"cntrl900.bak", "compy900.bak", "conti900.bak", "deskt900.bak",
                                                   "mails900.bak", "s2slot.bkr", "s2slot.lck", "trans900.bak",
                                                   "world900.bak"}));
    }
}

// Our own change does not hide one by somebody else that moves the stamp.
TEST(DosListing, AChangeBySomebodyElseAfterOurOwnIsSeen) {
    Folder f;
    f.Stamp(Past);
    ASSERT_EQ(Search(f.files, "*.*"), std::vector<std::string>{});
    FileHandle handle = -1;
    ASSERT_EQ(f.files.CreateNew("cntrl900.s2n", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    WriteFile(f / "intruder.dat", "x");
    WriteFile(f / "CNTRL900.S2N", "twin");
    // Another stamp than ours, whatever tick the two changes fell into.
    f.Stamp({Now().tv_sec + 3600, 5});
    EXPECT_EQ(OpenAndClose(f.files, "intruder.dat"), DosCode::Ok);
    EXPECT_EQ(f.files.FindEntry("cntrl900.s2n").spellings, 2u);
    EXPECT_EQ(Search(f.files, "*.*"), (std::vector<std::string>{"CNTRL900.S2N", "intruder.dat"}));
}

// A listing that was not complete before our own change is not made complete by it.
TEST(DosListing, OurOwnChangeDoesNotVouchForAListingThatWasIncomplete) {
    Folder f;
    const timespec ahead{Now().tv_sec + 3600, 5};
    f.Stamp(ahead);
    ASSERT_EQ(Search(f.files, "*.*"), std::vector<std::string>{});
    WriteFile(f / "hidden.dat", "x");
    f.Stamp(ahead);
    FileHandle handle = -1;
    ASSERT_EQ(f.files.CreateNew("cntrl900.s2n", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(OpenAndClose(f.files, "hidden.dat"), DosCode::Ok);
    EXPECT_EQ(Search(f.files, "*.*"), (std::vector<std::string>{"cntrl900.s2n", "hidden.dat"}));
}

// Our own changes do not keep a listing from ever becoming complete: a read
// that finds the stamp our own last change left is complete, and so is a
// listing read in the operation that then makes the change.
TEST(DosListing, OurOwnStampVouchesForTheListing) {
    struct Case {
        const char* what;
        std::function<void(DosFiles&)> change;
        std::uint64_t readsAfterIt;
    };
    const Case cases[] = {
        {"a delete, whose look-up needs no new read",
         [](DosFiles& files) { ASSERT_EQ(files.Delete("x.dat"), DosCode::Ok); }, 1},
        {"a create, whose look-up of the missing name reads the folder first",
         [](DosFiles& files) {
             FileHandle handle = -1;
             ASSERT_EQ(files.CreateNew("a.dat", handle), DosCode::Ok);
             ASSERT_EQ(files.Close(handle), DosCode::Ok);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        WriteFile(f / "x.dat", "x");
        const timespec ahead{Now().tv_sec + 3600, 5};
        f.Stamp(ahead);
        ASSERT_EQ(OpenAndClose(f.files, "x.dat"), DosCode::Ok);
        c.change(f.files);
        const std::uint64_t reads = f.files.Seams().directoryReads;
        for (const char* name : {"b.dat", "c.dat", "d.dat"})
            EXPECT_EQ(OpenAndClose(f.files, name), DosCode::FileNotFound);
        const std::vector<std::string> names = Search(f.files, "*.*");
        EXPECT_EQ(f.files.Seams().directoryReads, reads + c.readsAfterIt);
        DosFiles fresh(f.dir.Path().generic_string(), f.dir.Path().generic_string());
        EXPECT_EQ(names, Search(fresh, "*.*"));
    }
}

// A folder of 100,000 names, made in no order and in every letter case, with
// case twins among them and names DOS cannot have: a search gives each name
// once, in the order of the names folded to upper case, the twins' first
// spelling in byte order; a look-up finds that spelling and counts the
// others; and the program's own new name takes its place in the order.
TEST(DosListing, AHundredThousandNamesComeInDosOrderWithTheirTwins) {
    if (!test::HostKeepsCaseTwins()) GTEST_SKIP() << test::NoCaseTwins;
    Folder f;
    // A file that holds its own name.
    const auto make = [&](const std::string& name) {
        const int descriptor = open((f / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(descriptor, 0) << name;
        ASSERT_EQ(write(descriptor, name.data(), name.size()), static_cast<ssize_t>(name.size()));
        close(descriptor);
    };
    const auto spelling = [](int n, int kind) {
        std::string name = "f" + std::to_string(n) + ".dat";
        for (std::size_t i = 0; i < name.size(); ++i) {
            const bool upper = kind == 1 || (kind == 2 && i % 2 == 0);
            if (upper && name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
        }
        return name;
    };
    // By folded name, every spelling made of it.
    std::map<std::string, std::vector<std::string>> made;
    const auto folded = [](std::string name) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return name;
    };
    int names = 0;
    for (int k = 0; names < 100'000; ++k) {
        const int n = static_cast<int>((static_cast<std::uint64_t>(k) * 7919) % 99'991);  // no order
        const std::string name = spelling(n, k % 3);
        if (k % 250 == 0) {
            make("long name " + std::to_string(k) + ".text");
        } else {
            make(name);
            made[folded(name)].push_back(name);
            if (k % 100 == 1) {
                const std::string twin = spelling(n, (k + 1) % 3);
                make(twin);
                made[folded(name)].push_back(twin);
                ++names;
            }
        }
        ++names;
    }
    f.Stamp(Past);
    std::vector<std::string> expected;
    for (auto& [key, spellings] : made) expected.push_back(*std::min_element(spellings.begin(), spellings.end()));

    const std::vector<std::string> found = Search(f.files, "*.*");
    EXPECT_EQ(f.files.Seams().directoryReads, 1u);
    ASSERT_EQ(found.size(), expected.size());
    EXPECT_TRUE(found == expected) << "the names come in DOS order, once each";
    int twins = 0;
    for (const auto& [key, spellings] : made) {
        if (spellings.size() < 2) continue;
        SCOPED_TRACE(key);
        const std::string first = *std::min_element(spellings.begin(), spellings.end());
        for (const std::string& asked : {spellings[0], spellings[1], key}) {
            EXPECT_EQ(ContentVia(f.files, asked), first);
            EXPECT_EQ(f.files.FindEntry(asked).spellings, 2u);
        }
        ++twins;
    }
    EXPECT_GT(twins, 900);
    EXPECT_EQ(f.files.FindEntry("g1.dat").spellings, 0u);

    FileHandle handle = -1;
    ASSERT_EQ(f.files.CreateNew("G1.DAT", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    ASSERT_EQ(f.files.Rename("f15838.dat", "f0.dat"), DosCode::Ok);
    const std::vector<std::string> after = Search(f.files, "*.*");
    EXPECT_EQ(f.files.Seams().directoryReads, 1u) << "our own changes are entered, not read";
    DosFiles fresh(f.dir.Path().generic_string(), f.dir.Path().generic_string());
    EXPECT_TRUE(after == Search(fresh, "*.*"));
    EXPECT_EQ(after.size(), expected.size() + 1);
}

}  // namespace
}  // namespace s2
