// DOS file services on real files, for what a transaction needs of them: an
// open that follows no link, the stamp of an open file, the copy between two
// open files, the commit of several files and the folder at once, the kind
// of entry a name has, and the failure kept beside its code with the host's
// own error and the file's name.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_files.hpp"
#include "support/dos_calls.hpp"
#include "support/host_abilities.hpp"
#include "support/test_host.hpp"

namespace s2 {
namespace {

namespace fs = std::filesystem;
using test::ContentVia;
using test::ReadFile;
using test::WriteFile;
using Folder = test::DosFolder;

// Bytes that show a byte out of place: no run repeats within 251.
std::string Pattern(std::size_t size, unsigned seed = 0) {
    std::string bytes(size, '\0');
    // The period is 251, a prime, so no block whose size is a power of two lines up with its
    // neighbour: byte 4096 has the value 80, not 0, and a block written twice or left out shows. A
    // shift by a multiple of 251 would not show. Values above 127 may turn negative as char, which
    // does not disturb a comparison for equality.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + seed) % 251);
    return bytes;
}

// Each row makes dir.dat a link and opens it twice: with LinkPolicy::NoFollow, which must answer
// AccessDenied whatever the link points to, and with the open of two arguments, whose answer
// depends on the target. The plain file at the end is the counter-check: it opens under the same
// policy, so the refusals come from the link.
TEST(DosFilesIo, OpenWithoutFollowingRefusesEveryLinkAndOpensNothing) {
    if (!test::HostMakesSymbolicLinks()) GTEST_SKIP() << test::NoSymbolicLinks;
    struct Case {
        const char* what;
        std::function<void(const Folder&)> make;
        std::uint16_t following;  // the code of the open that follows links
    };
    const Case cases[] = {
        {"a link to a file",
         [](const Folder& f) {
             // The link's target is relative, so the host resolves it from the folder the link
             // lies in: it means the other.dat beside it, wherever the temporary folder is.
             WriteFile(f / "other.dat", "target");
             fs::create_symlink("other.dat", f / "dir.dat");
         },
         DosCode::Ok},
        {"a dangling link", [](const Folder& f) { fs::create_symlink("nowhere.dat", f / "dir.dat"); },
         DosCode::FileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        c.make(f);
        // A start value other than -1 makes the check below tell something: a handle still at 7
        // would show that a refused Open left the caller's variable as it was.
        FileHandle handle = 7;
        EXPECT_EQ(f.files.Open("DIR.DAT", handle, LinkPolicy::NoFollow), DosCode::AccessDenied);
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(f.files.OpenFileCount(), 0u);
        EXPECT_EQ(test::OpenAndClose(f.files, "dir.dat"), c.following) << "the open of two arguments follows";
        // is_symlink looks at the entry itself, so this holds for the dangling link too; it would
        // fail if one of the opens had put a file in the link's place.
        EXPECT_TRUE(fs::is_symlink(f / "dir.dat"));
    }
    Folder plain;
    WriteFile(plain / "dir.dat", "plain");
    FileHandle handle = -1;
    ASSERT_EQ(plain.files.Open("dir.dat", handle, LinkPolicy::NoFollow), DosCode::Ok);
    EXPECT_EQ(plain.files.Close(handle), DosCode::Ok);
}

// A link swapped in after the folder was listed, behind its stamp: the host
// itself refuses it.
TEST(DosFilesIo, OpenWithoutFollowingRefusesALinkTheListingDidNotShow) {
    if (!test::HostMakesSymbolicLinks()) GTEST_SKIP() << test::NoSymbolicLinks;
    Folder f;
    WriteFile(f / "dir.dat", "plain");
    WriteFile(f / "other.dat", "target");
    // The stamp is set before the folder is first read and again after the swap. Removing a file
    // and making a link both change a folder's time of modification, and without the second call
    // that change would give the swap away, so that the host's own refusal would not be put to the
    // test.
    test::SetStampLongPast(f.dir.Path());
    // This open makes the service list the folder while dir.dat is still a plain file, and so
    // leaves it with knowledge that the swap below makes stale.
    ASSERT_EQ(test::OpenAndClose(f.files, "dir.dat"), DosCode::Ok);
    fs::remove(f / "dir.dat");
    fs::create_symlink("other.dat", f / "dir.dat");
    test::SetStampLongPast(f.dir.Path());
    FileHandle handle = 7;
    EXPECT_EQ(f.files.Open("dir.dat", handle, LinkPolicy::NoFollow), DosCode::AccessDenied);
    EXPECT_EQ(f.files.OpenFileCount(), 0u);
}

// A batch source that gives the items, one after another.
DosBatchSource Items(std::vector<DosBatchItem> items) {
    // The lambda owns the items and its place among them, hence mutable: given++ changes a
    // captured value. Two items give true, true and then false; an empty vector gives false at
    // once. At the end the caller's item is left untouched, so it must go by the result and not by
    // the item.
    return [items = std::move(items), given = std::size_t{0}](DosBatchItem& item) mutable {
        if (given == items.size()) return false;
        item = items[given++];
        return true;
    };
}

// The copy starts where each file stands and leaves both after what it
// moved; a source that ends first is ShortRead, with what there was copied,
// and names the source.
TEST(DosFilesIo, CommitAsTheyComeCopiesBetweenThePositions) {
    // Each row copies from position 10 of one file to position 3 of another through a batch of one
    // item, then uses both handles once more to see where the positions were left. Expected bytes
    // are worked out from the source in memory, not read back from the copied file.
    struct Case {
        const char* what;
        std::size_t sourceSize;
        std::uint64_t count;
        std::uint16_t code;
    };
    // The row of a few MiB ends exactly at the source's end: 10 + (5 MiB + 7) is its size of 5 MiB
    // + 17, and that must still be Ok. In the last row 1000 bytes less the 10 skipped leave 990 of
    // the 2000 asked for, hence ShortRead.
    const Case cases[] = {
        {"nothing", 100, 0, DosCode::Ok},
        {"one byte", 100, 1, DosCode::Ok},
        {"64000 bytes", 70'000, 64'000, DosCode::Ok},
        {"64001 bytes", 70'000, 64'001, DosCode::Ok},
        {"a few MiB", (5u << 20) + 17, (5u << 20) + 7, DosCode::Ok},
        {"a source that ends first", 1'000, 2'000, DosCode::ShortRead},
    };
    // The two starts differ and neither is 0, so a copy that began at the start of a file, or used
    // one file's position for the other, would give wrong bytes.
    constexpr std::uint32_t SourceStart = 10;
    constexpr std::uint32_t TargetStart = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        const std::string source = Pattern(c.sourceSize);
        WriteFile(f / "world001.das", source);
        WriteFile(f / "conti900.dat", "head");
        FileHandle from = -1;
        FileHandle to = -1;
        ASSERT_EQ(f.files.Open("world001.das", from), DosCode::Ok);
        ASSERT_EQ(f.files.Open("conti900.dat", to), DosCode::Ok);
        ASSERT_EQ(f.files.Seek(from, SourceStart), DosCode::Ok);
        ASSERT_EQ(f.files.Seek(to, TargetStart), DosCode::Ok);
        // The counter has been running since the folder was made, so the test takes the
        // difference. With std::nullopt for the folder no third operation may be counted.
        const std::uint64_t before = f.files.Seams().operationCount;
        EXPECT_EQ(f.files.CommitAsTheyCome(Items({{from, to, c.count}}), std::nullopt), c.code);
        EXPECT_EQ(f.files.Seams().operationCount - before, 2u) << "one copy is a Copy and a Commit";
        if (c.code != DosCode::Ok) {
            EXPECT_EQ(f.files.LastFailure().name, "world001.das");
        }
        // What a short source could give counts as moved: min(2000, 990) is 990 in the last row,
        // while the other rows move their full count. Both position checks and the expected bytes
        // build on this value.
        const std::size_t moved = std::min<std::size_t>(c.count, c.sourceSize - SourceStart);
        // Both positions stand after what was moved.
        ASSERT_EQ(f.files.Write(to, "!", 1), DosCode::Ok);
        char next = 0;
        // Where the copy used up the source there is no next byte, and a Read would answer
        // ShortRead. This leaves out the row of a few MiB and the one that ends first; in the
        // others the next byte must be the one right after the last copied.
        if (SourceStart + moved < c.sourceSize) {
            ASSERT_EQ(f.files.Read(from, &next, 1), DosCode::Ok);
            EXPECT_EQ(next, source[SourceStart + moved]);
        }
        ASSERT_EQ(f.files.Close(from), DosCode::Ok);
        ASSERT_EQ(f.files.Close(to), DosCode::Ok);
        // The target began as "head" and was written from position 3, so "hea" stays in front and
        // the 'd' is overwritten. With a count of 0 nothing is copied, the mark lands on the 'd'
        // itself and the file is "hea!".
        std::string expected = "hea" + source.substr(SourceStart, moved) + "!";
        if (expected.size() < 4) expected += "d";
        const std::string copied = ReadFile(f / "conti900.dat");
        EXPECT_EQ(copied.size(), expected.size());
        // The contents are compared to a bool, as EXPECT_EQ on the strings would print both on a
        // mismatch, and in one row they hold more than 5 MiB. The sizes are compared by themselves
        // above to give a first hint.
        EXPECT_TRUE(copied == expected) << "the copied bytes differ";
    }
}

TEST(DosFilesIo, CommitAsTheyComeNeedsTwoOpenFilesForACopy) {
    Folder f;
    WriteFile(f / "dir.dat", "x");
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Open("dir.dat", handle), DosCode::Ok);
    // Nothing was opened as 9, so the first item lacks its target and the second its source; each
    // place has to be checked. The file's content is looked at afterwards to show that neither
    // attempt changed it.
    for (const DosBatchItem item : {DosBatchItem{handle, 9, 1}, DosBatchItem{9, handle, 1}})
        EXPECT_EQ(f.files.CommitAsTheyCome(Items({item}), std::nullopt), DosCode::InvalidHandle);
    EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(ReadFile(f / "dir.dat"), "x");
}

// With something to do before the folder, the commits that are no copies
// come first; it then runs, and the folder after it. Where one of them
// failed, it does not run and the folder is not committed.
TEST(DosFilesIo, CommitAsTheyComeRunsWhatComesBeforeTheFolderOnceTheCommitsAreDone) {
    // Both runs use the same batch: a copy into a new file, then a journal that only needs its
    // commit. The rename passed as the last argument is the step that must wait for both, so its
    // place in the recorded order is what the test is about.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the commit fails" : "all well");
        Folder f;
        WriteFile(f / "world001.das", Pattern(200'000));
        FileHandle from = -1;
        FileHandle copy = -1;
        FileHandle journal = -1;
        ASSERT_EQ(f.files.Open("world001.das", from), DosCode::Ok);
        ASSERT_EQ(f.files.CreateNew("world900.s2n", copy), DosCode::Ok);
        ASSERT_EQ(f.files.CreateNew("s2slot.jnt", journal), DosCode::Ok);
        ASSERT_EQ(f.files.Write(journal, "journal", 7), DosCode::Ok);
        std::vector<std::string> seen;
        // The hook is set after the files were opened and the journal written, so the record holds
        // the batch's operations alone. Whatever is not a copy, a commit or a rename is recorded
        // as "folder", so a stray operation would spoil the expected list too.
        f.files.Seams().faultHook = [&](DosOperation operation, std::uint64_t) -> std::uint16_t {
            seen.push_back(operation == DosOperation::Copy     ? "copy"
                           : operation == DosOperation::Commit ? "commit"
                           : operation == DosOperation::Rename ? "rename"
                                                               : "folder");
            // The operation is recorded before the size is tested, so size 3 means the third
            // operation itself. After the copy and the commit of its target that is the commit of
            // the journal, as the name in the failure confirms.
            return failing && seen.size() == 3 ? DosCode::ShortWrite : DosCode::Ok;
        };
        // The second item has -1 as its source and a count of 0: nothing is copied and the file is
        // only committed. The rename runs inside the call, while the journal's handle is still
        // open; the handles are closed further down.
        const std::uint16_t code = f.files.CommitAsTheyCome(Items({{from, copy, 200'000}, {-1, journal, 0}}), "", [&] {
            EXPECT_EQ(f.files.Rename("s2slot.jnt", "s2slot.jnl"), DosCode::Ok);
        });
        // The hook is taken off before the handles are closed, or each Close would be recorded and
        // the lists below would not match.
        f.files.Seams().faultHook = nullptr;
        if (failing) {
            EXPECT_EQ(code, DosCode::ShortWrite);
            EXPECT_EQ(f.files.LastFailure().name, "s2slot.jnt");
            EXPECT_EQ(seen, (std::vector<std::string>{"copy", "commit", "commit"}));
        } else {
            EXPECT_EQ(code, DosCode::Ok);
            EXPECT_EQ(seen, (std::vector<std::string>{"copy", "commit", "commit", "rename", "folder"}));
        }
        for (FileHandle handle : {from, copy, journal}) EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
        // The journal has its final name only if every commit before the rename went well. The
        // copy is complete in both runs, as the fault hits the journal's commit and not the copy.
        EXPECT_EQ(fs::exists(f / "s2slot.jnl"), !failing);
        EXPECT_TRUE(ReadFile(f / "world900.s2n") == Pattern(200'000));
    }
}

// A file the batch takes over frees its handle as it is given, so that
// the next items may use all fifteen; the batch commits it and closes it at
// its end, and a close that fails is that item's failure.
TEST(DosFilesIo, CommitAsTheyComeClosesAFileItTookOverOnceCommitted) {
    for (const bool closeFails : {false, true}) {
        SCOPED_TRACE(closeFails ? "the close fails" : "all well");
        Folder f;
        FileHandle kept = -1;
        ASSERT_EQ(f.files.CreateNew("s2slot.krc", kept), DosCode::Ok);
        ASSERT_EQ(f.files.Write(kept, "records", 7), DosCode::Ok);
        std::vector<FileHandle> others;
        std::vector<std::string> seen;
        f.files.Seams().faultHook = [&](DosOperation operation, std::uint64_t) -> std::uint16_t {
            seen.push_back(operation == DosOperation::Close ? "close" : "other");
            return closeFails && operation == DosOperation::Close ? DosCode::AccessDenied : DosCode::Ok;
        };
        bool given = false;
        // The source is called twice. The first call hands over the file with the fourth field
        // true; the second creates fifteen files, which works only if the handle just given is
        // free already, and then ends the batch.
        const std::uint16_t code = f.files.CommitAsTheyCome(
            [&](DosBatchItem& item) {
                if (given) {
                    // Every handle is free again while the batch runs.
                    for (int n = 0; n < 15; ++n) {
                        FileHandle handle = -1;
                        EXPECT_EQ(f.files.Create("f" + std::to_string(n) + ".dat", handle), DosCode::Ok);
                        others.push_back(handle);
                    }
                    return false;
                }
                given = true;
                item = {-1, kept, 0, true};
                return true;
            },
            std::nullopt);
        f.files.Seams().faultHook = nullptr;
        EXPECT_EQ(code, closeFails ? DosCode::AccessDenied : DosCode::Ok);
        if (closeFails) {
            EXPECT_EQ(f.files.LastFailure().name, "s2slot.krc");
        }
        // These must be closed before the check on the old handle: the fifteen files were created
        // after it was freed, so one of them may have been given the same number, and closing that
        // number would then succeed.
        for (const FileHandle handle : others) EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
        EXPECT_EQ(f.files.Close(kept), DosCode::InvalidHandle) << "the batch closed it";
        // The hook was removed before the test closed its own files, so the one close recorded is
        // the batch's. Being last in the record, it comes after the commit and after the creates
        // made by the source.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "close"), 1);
        EXPECT_EQ(seen.back(), "close");
        EXPECT_EQ(ReadFile(f / "s2slot.krc"), "records");
    }
}

// The seam numbers every item before the host hears of any, in the order
// given, the folder last; what it fails is left out, the rest committed, and
// the first failure in that order is the answer.
TEST(DosFilesIo, CommitTogetherCountsEachItemAndAnswersWithTheFirstFailure) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> failing;  // the items the seam fails, by their place (3: the folder)
        bool withFolder;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"all well", {}, true, DosCode::Ok},
        {"no folder", {}, false, DosCode::Ok},
        {"the second file", {1}, true, DosCode::ShortWrite},
        {"the folder", {3}, true, DosCode::AccessDenied},
        {"the folder and the first file", {3, 0}, true, DosCode::ShortWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        std::array<FileHandle, 3> handles{};
        for (std::size_t i = 0; i < handles.size(); ++i) {
            const std::string name = "conti90" + std::to_string(i) + ".dat";
            ASSERT_EQ(f.files.Create(name, handles[i]), DosCode::Ok);
            ASSERT_EQ(f.files.Write(handles[i], "data", 4), DosCode::Ok);
        }
        std::vector<DosOperation> seen;
        // Creating and writing the files moved the counter already. Taken here, first is the
        // number of the next operation, so number - first is 0, 1 or 2 for the files and 3 for the
        // folder.
        const std::uint64_t first = f.files.Seams().operationCount;
        f.files.Seams().faultHook = [&](DosOperation operation, std::uint64_t number) -> std::uint16_t {
            seen.push_back(operation);
            for (std::uint64_t item : c.failing)
                if (number - first == item)
                    return operation == DosOperation::CommitFolder ? DosCode::AccessDenied : DosCode::ShortWrite;
            return DosCode::Ok;
        };
        const std::optional<std::string_view> folder =
            c.withFolder ? std::optional<std::string_view>("") : std::nullopt;
        EXPECT_EQ(f.files.CommitTogether(handles, folder), c.code);
        // All three commits are expected in the record even where the first or second fails: a
        // failure does not keep the seam from being asked about the items after it.
        std::vector<DosOperation> expected(3, DosOperation::Commit);
        if (c.withFolder) expected.push_back(DosOperation::CommitFolder);
        EXPECT_EQ(seen, expected);
        if (c.code != DosCode::Ok) {
            EXPECT_EQ(f.files.LastFailure().code, c.code);
            // The failing places may be listed in any order, so the smallest is looked for. For
            // {3, 0} that is 0: the answer is the first file's ShortWrite and the name
            // conti900.dat, not the folder's AccessDenied.
            const std::uint64_t firstFailing = *std::min_element(c.failing.begin(), c.failing.end());
            EXPECT_EQ(f.files.LastFailure().name, firstFailing == 3
                                                      ? f.dir.Path().filename().string()
                                                      : "conti90" + std::to_string(firstFailing) + ".dat");
        }
        f.files.Seams().faultHook = nullptr;
        for (FileHandle handle : handles) EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
    }
}

TEST(DosFilesIo, CommitTogetherReportsWhatItCouldNotReach) {
    Folder f;
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Create("dir.dat", handle), DosCode::Ok);
    // An open handle stands beside one that was never opened, so the batch has to report the bad
    // one although the other could be committed. The last call, with neither files nor a folder,
    // has nothing to do and is Ok.
    const std::array<FileHandle, 2> withClosed{handle, 9};
    EXPECT_EQ(f.files.CommitTogether(withClosed, std::nullopt), DosCode::InvalidHandle);
    const std::array<FileHandle, 1> one{handle};
    EXPECT_EQ(f.files.CommitTogether(one, "NOSUCH"), DosCode::PathNotFound);
    EXPECT_EQ(f.files.CommitTogether(one, "C:\\"), DosCode::Ok);
    EXPECT_EQ(f.files.CommitTogether({}, std::nullopt), DosCode::Ok);
    EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
}

TEST(DosFilesIo, FindEntryTellsTheKindOfWhatHasTheName) {
    struct Case {
        const char* what;
        std::function<void(const Folder&)> make;
        HostFileInfo::Kind kind;
        bool needsLinks;
    };
    const Case cases[] = {
        {"nothing", [](const Folder&) {}, HostFileInfo::Kind::Missing, false},
        {"a file", [](const Folder& f) { WriteFile(f / "dir.dat", "x"); }, HostFileInfo::Kind::Regular, false},
        {"a folder", [](const Folder& f) { fs::create_directory(f / "dir.dat"); }, HostFileInfo::Kind::Directory,
         false},
        {"a link to a file",
         [](const Folder& f) {
             WriteFile(f / "other.dat", "x");
             fs::create_symlink("other.dat", f / "dir.dat");
         },
         HostFileInfo::Kind::SymbolicLink, true},
        {"a dangling link", [](const Folder& f) { fs::create_symlink("nowhere", f / "dir.dat"); },
         HostFileInfo::Kind::SymbolicLink, true},
    };
    test::LeftOutRows leftOut;
    for (const Case& c : cases) {
        // A host without links leaves out two of the five rows and still runs the other three. The
        // rows left out are collected with their reason, and the test counts as skipped only if
        // none was run.
        if (c.needsLinks && !test::HostMakesSymbolicLinks()) {
            leftOut.LeaveOut(c.what, test::NoSymbolicLinks);
            continue;
        }
        SCOPED_TRACE(c.what);
        Folder f;
        c.make(f);
        // The kind is that of the entry itself: a link to a file is SymbolicLink and not Regular,
        // and a dangling one is not Missing. Asking in upper case for a lower-case entry takes the
        // match by name along.
        EXPECT_EQ(f.files.FindEntry("DIR.DAT").kind, c.kind);
    }
    if (leftOut.Every(std::size(cases))) GTEST_SKIP() << leftOut.Why();
}

// Every failing call leaves its code, the host's error in the system's words
// and the name the user knows the file by; a search's end is no failure.
TEST(DosFilesIo, AFailureKeepsTheHostsErrorAndTheFilesName) {
    struct Case {
        const char* what;
        std::function<std::uint16_t(Folder&)> call;
        std::uint16_t code;
        const char* name;
    };
    const Case cases[] = {
        {"a missing file",
         [](Folder& f) {
             FileHandle handle = -1;
             return f.files.Open("C:\\conti903.dat", handle);
         },
         DosCode::FileNotFound, "conti903.dat"},
        {"a missing folder",
         [](Folder& f) {
             FileHandle handle = -1;
             return f.files.Create("NOSUCH\\dir.dat", handle);
         },
         DosCode::PathNotFound, "dir.dat"},
        {"a rename to a taken name",
         [](Folder& f) {
             WriteFile(f / "cntrl903.s2n", "new");
             // Two names take part in a rename, and the failure has to carry the one that stood in
             // the way: dir.dat, which the loop below makes before it runs the call.
             return f.files.Rename("cntrl903.s2n", "dir.dat");
         },
         DosCode::AccessDenied, "dir.dat"},
        {"a seam fault on a handle",
         [](Folder& f) {
             FileHandle handle = -1;
             // EXPECT_EQ is used in these lambdas because the ASSERT macros return without a value
             // on failure, which does not compile in a function that returns a code.
             EXPECT_EQ(f.files.Open("dir.dat", handle), DosCode::Ok);
             f.files.Seams().faultHook = [](DosOperation operation, std::uint64_t) -> std::uint16_t {
                 return operation == DosOperation::Write ? DosCode::ShortWrite : DosCode::Ok;
             };
             const std::uint16_t code = f.files.Write(handle, "x", 1);
             f.files.Seams().faultHook = nullptr;
             EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
             return code;
         },
         DosCode::ShortWrite, "dir.dat"},
        {"a read past the end",
         [](Folder& f) {
             FileHandle handle = -1;
             EXPECT_EQ(f.files.Open("dir.dat", handle), DosCode::Ok);
             char bytes[8];
             // The file holds the three bytes "dir" and eight are asked for. The code is kept
             // aside so that the handle can be closed before it is returned.
             const std::uint16_t code = f.files.Read(handle, bytes, sizeof bytes);
             EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
             return code;
         },
         DosCode::ShortRead, "dir.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        WriteFile(f / "dir.dat", "dir");
        EXPECT_EQ(c.call(f), c.code);
        const DosFailure& failure = f.files.LastFailure();
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.name, c.name);
        // A read that meets the end of the file is no error to the host, so a host error and its
        // text are not asked for there. The fault from the seam, in contrast, must come with both,
        // just like a real failure.
        if (c.code != DosCode::ShortRead) {
            EXPECT_NE(failure.hostError, 0);
            EXPECT_FALSE(failure.hostMessage.empty());
        }
        EXPECT_EQ(failure.hostMessage.find('\n'), std::string::npos);
        // A later search that finds nothing leaves the failure as it was.
        std::string name;
        EXPECT_EQ(f.files.FindFirst("*.xyz", DosAttribute::All, name), DosCode::NoMoreFiles);
        EXPECT_EQ(f.files.LastFailure().code, c.code);
    }
}

}  // namespace
}  // namespace s2
