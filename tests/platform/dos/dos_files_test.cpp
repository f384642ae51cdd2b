// DOS file services on real files in a temporary folder: result codes, names
// matched without regard to case, the directory search and drive C:, the
// create that refuses an existing name, links, the entry look-up, stable
// storage and the fault-injection seam, the same on every host system (what
// one cannot make is skipped). The rename strategies and the cached listing
// have dos_listing_test.cpp; short writes, sizes past 32 bits and the folder
// lock between processes have posix/dos_files_posix_test.cpp.

#include "platform/dos/dos_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/folder_listing.hpp"
#include "support/dos_calls.hpp"
#include "support/host_abilities.hpp"
#include "support/test_host.hpp"

namespace s2 {
namespace {

namespace fs = std::filesystem;
using test::ContentVia;
using test::FileNames;
using test::MakeReadOnly;
using test::OpenAndClose;
using test::ReadFile;
using test::Search;
using test::TempDir;
using test::WriteFile;
using Folder = test::DosFolder;

// Each row sets up a folder, tries one path and expects one code. The codes tell what was missing:
// FileNotFound if the folder is there and the file is not, PathNotFound if the way to it fails, be
// it a missing folder, a file in a folder's place or a drive other than C:, and AccessDenied if
// the entry exists but cannot be opened.
TEST(DosFiles, OpenReportsWhyItFails) {
    struct Case {
        const char* what;
        std::function<void(const Folder&)> make;
        const char* path;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"missing file", [](const Folder&) {}, "dir.dat", DosCode::FileNotFound},
        {"missing folder", [](const Folder&) {}, "SAVE\\dir.dat", DosCode::PathNotFound},
        {"missing folder under C:", [](const Folder&) {}, "C:\\SIEDLER2\\SAVE\\dir.dat", DosCode::PathNotFound},
        {"a file used as folder", [](const Folder& f) { WriteFile(f / "dir.dat", "x"); }, "dir.dat\\x.dat",
         DosCode::PathNotFound},
        {"another drive", [](const Folder& f) { WriteFile(f / "dir.dat", "x"); }, "D:\\dir.dat", DosCode::PathNotFound},
        {"a folder", [](const Folder& f) { fs::create_directory(f / "SAVE"); }, "save", DosCode::AccessDenied},
        {"a read-only file",
         [](const Folder& f) {
             WriteFile(f / "dir.dat", "x");
             MakeReadOnly(f / "dir.dat");
         },
         "dir.dat", DosCode::AccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        c.make(f);
        // The handle starts at 7 so that -1 afterwards proves that Open set it. Together with the
        // count of open files this shows that a failed open leaves no handle behind, neither with
        // the caller nor inside the service.
        FileHandle handle = 7;
        EXPECT_EQ(f.files.Open(c.path, handle), c.code);
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(f.files.OpenFileCount(), 0u);
    }
}

// The tests run as root in CI, where open() for writing succeeds on any file:
// read-only has to come from the permission bits.
TEST(DosFiles, ReadOnlyFileIsNeitherOpenedTruncatedNorDeleted) {
    Folder f;
    WriteFile(f / "cntrl900.dat", "old bytes");
    MakeReadOnly(f / "cntrl900.dat");
    FileHandle handle = -1;
    // Open refuses although the caller has not yet tried to write: it opens for reading and
    // writing at once, as the test of reading and writing from the start shows, so a read-only
    // file cannot be opened at all.
    EXPECT_EQ(f.files.Open("CNTRL900.DAT", handle), DosCode::AccessDenied);
    EXPECT_EQ(f.files.Create("cntrl900.dat", handle), DosCode::AccessDenied);
    EXPECT_EQ(f.files.Delete("cntrl900.dat"), DosCode::AccessDenied);
    EXPECT_EQ(f.files.OpenFileCount(), 0u);
    // Create would have emptied the file had it been refused too late, so the content is compared
    // and not just the existence.
    EXPECT_EQ(ReadFile(f / "cntrl900.dat"), "old bytes");
    // Write permission for group or others alone does not make it writable for DOS.
    fs::permissions(f / "cntrl900.dat", fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(f.files.Open("cntrl900.dat", handle), DosCode::AccessDenied);
}

TEST(DosFiles, OpenedFileIsReadAndWrittenFromTheStart) {
    Folder f;
    WriteFile(f / "dir.dat", "hello world");
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Open("dir.dat", handle), DosCode::Ok);
    char first[5];
    ASSERT_EQ(f.files.Read(handle, first, sizeof first), DosCode::Ok);
    EXPECT_EQ(std::string(first, sizeof first), "hello");
    // The read left the position at 5, on the space; the seek moves past it. Six bytes are then
    // written over the five of "world", so the file grows from 11 to 12 bytes.
    ASSERT_EQ(f.files.Seek(handle, 6), DosCode::Ok);
    ASSERT_EQ(f.files.Write(handle, "WORLD!", 6), DosCode::Ok);
    std::uint32_t size = 0;
    ASSERT_EQ(f.files.Size(handle, size), DosCode::Ok);
    EXPECT_EQ(size, 12u);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(ReadFile(f / "dir.dat"), "hello WORLD!");
    // A handle is good for one Close. The second finds no open file under the number and says so.
    EXPECT_EQ(f.files.Close(handle), DosCode::InvalidHandle);
}

TEST(DosFiles, ReadOfFewerBytesThanAskedIsShortRead) {
    Folder f;
    WriteFile(f / "dir.dat", "12345");
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Open("dir.dat", handle), DosCode::Ok);
    char buffer[8];
    // The first read takes all five bytes and leaves the position at the end, where even one more
    // byte is ShortRead. After the seek to 2 three bytes remain, so asking for four is short as
    // well. Asking for none is Ok even at the end of the file.
    EXPECT_EQ(f.files.Read(handle, buffer, 5), DosCode::Ok);
    EXPECT_EQ(f.files.Read(handle, buffer, 1), DosCode::ShortRead);
    ASSERT_EQ(f.files.Seek(handle, 2), DosCode::Ok);
    EXPECT_EQ(f.files.Read(handle, buffer, 4), DosCode::ShortRead);
    EXPECT_EQ(f.files.Read(handle, buffer, 0), DosCode::Ok);
    EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
}

// Fifteen files are opened and the sixteenth is refused, for Open and Create alike. Closing one
// makes room for exactly the next, and the handles that stayed open must still lead to their own
// files.
TEST(DosFiles, FifteenFilesCanBeOpenAtOnce) {
    Folder f;
    std::vector<FileHandle> handles;
    for (int i = 0; i < 15; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dat";
        // Each file holds its own number as text, so that a byte read later tells which file a
        // handle leads to.
        WriteFile(f / name, std::to_string(i));
        FileHandle handle = -1;
        ASSERT_EQ(f.files.Open(name, handle), DosCode::Ok) << name;
        handles.push_back(handle);
    }
    WriteFile(f / "last.dat", "x");
    FileHandle handle = -1;
    EXPECT_EQ(f.files.Open("last.dat", handle), DosCode::TooManyOpenFiles);
    EXPECT_EQ(f.files.Create("new.dat", handle), DosCode::TooManyOpenFiles);
    // Create has to find out that no handle is free before it touches the folder; in the other
    // order an empty new.dat would be left behind by a call that failed.
    EXPECT_FALSE(fs::exists(f / "new.dat"));
    ASSERT_EQ(f.files.Close(handles[3]), DosCode::Ok);
    ASSERT_EQ(f.files.Open("last.dat", handle), DosCode::Ok);
    char byte = 0;
    ASSERT_EQ(f.files.Read(handle, &byte, 1), DosCode::Ok);
    EXPECT_EQ(byte, 'x');
    // The other handles still reach their own files.
    ASSERT_EQ(f.files.Read(handles[4], &byte, 1), DosCode::Ok);
    EXPECT_EQ(byte, '4');
}

TEST(DosFiles, NamesMatchWithoutRegardToCase) {
    Folder f;
    WriteFile(f / "cntrl.das", "lower");
    fs::create_directories(f / "Save" / "Sub");
    WriteFile(f / "Save" / "Sub" / "Dir.Dat", "nested");
    // The last spelling has a drive but no backslash after it, which means the current directory
    // of the drive; in this fixture it leads to the same file.
    for (const char* path : {"CNTRL.DAS", "cntrl.das", "Cntrl.Das", "C:cNtRl.DaS"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ContentVia(f.files, path), "lower");
    }
    // Case is disregarded in every part of the path, the folders as well as the file, and a slash
    // separates as a backslash does.
    for (const char* path : {"SAVE\\SUB\\DIR.DAT", "save/sub/dir.dat", "C:\\sAvE\\sUb\\dIr.DaT"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ContentVia(f.files, path), "nested");
    }
    // Only ASCII letters fold: a name with another byte is not a second spelling.
    EXPECT_EQ(OpenAndClose(f.files, "CNTRL.DA\xD3"), DosCode::FileNotFound);
}

TEST(DosFiles, OfSpellingsThatDifferInCaseTheSameOneIsAlwaysTaken) {
    if (!test::HostKeepsCaseTwins()) GTEST_SKIP() << test::NoCaseTwins;
    Folder f;
    WriteFile(f / "dir.dat", "lower");
    WriteFile(f / "Dir.dat", "mixed");
    WriteFile(f / "DIR.DAT", "upper");
    // Which of the three spellings is taken is not stated here: the first answer is the yardstick,
    // and every later way of asking has to agree with it.
    const std::string seen = ContentVia(f.files, "dir.dat");
    for (const char* path : {"DIR.DAT", "Dir.Dat", "dir.dat"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ContentVia(f.files, path), seen);
        // A new object has no listing from earlier calls, so agreement with it shows that the
        // choice does not hang on what was looked up before.
        DosFiles fresh(f.dir.Path().generic_string(), f.dir.Path().generic_string());
        EXPECT_EQ(ContentVia(fresh, path), seen);
    }
    EXPECT_EQ(Search(f.files, "dir.*").size(), 1u);

    // Create, write and delete all reach that same file and leave the others.
    FileHandle handle = -1;
    // "DIR.dat" is a fourth spelling that the folder does not hold. It must reach the file chosen
    // above; taken literally it would add a fourth entry, which the list of names below would
    // show.
    ASSERT_EQ(f.files.Create("DIR.dat", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Write(handle, "new", 3), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(ContentVia(f.files, "dir.dat"), "new");
    EXPECT_EQ(FileNames(f.dir.Path()), (std::vector<std::string>{"DIR.DAT", "Dir.dat", "dir.dat"}));
    // The files are read by their exact host names, past the DOS look-up, to count how many were
    // rewritten. More than one would mean that a write reached a twin.
    int replaced = 0;
    for (const char* name : {"DIR.DAT", "Dir.dat", "dir.dat"})
        if (ReadFile(f / name) == "new") ++replaced;
    EXPECT_EQ(replaced, 1);
    ASSERT_EQ(f.files.Delete("dir.dat"), DosCode::Ok);
    EXPECT_EQ(FileNames(f.dir.Path()).size(), 2u);
}

TEST(DosFiles, CreateTruncatesAnExistingFile) {
    Folder f;
    WriteFile(f / "cntrl900.dat", std::string(700, 'x'));
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Create("CNTRL900.DAT", handle), DosCode::Ok);
    // Size has to overwrite the 99; a call that reported Ok without setting the size would
    // otherwise pass for an empty file only by luck.
    std::uint32_t size = 99;
    ASSERT_EQ(f.files.Size(handle, size), DosCode::Ok);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(f.files.Write(handle, "ab", 2), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    // The existing spelling is kept; no second file appears.
    EXPECT_EQ(FileNames(f.dir.Path()), std::vector<std::string>{"cntrl900.dat"});
    EXPECT_EQ(ReadFile(f / "cntrl900.dat"), "ab");

    ASSERT_EQ(f.files.Create("new.dat", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(ReadFile(f / "new.dat"), "");
    EXPECT_EQ(OpenAndClose(f.files, "NEW.DAT"), DosCode::Ok);
}

TEST(DosFiles, RenameRefusesToReplaceAnExistingFile) {
    for (const char* target : {"cntrl900.bak", "CNTRL900.BAK", "Cntrl900.Bak"}) {
        SCOPED_TRACE(target);
        Folder f;
        WriteFile(f / "cntrl900.dat", "slot");
        WriteFile(f / "cntrl900.bak", "backup");
        // The exact code does not matter here, just that it is a refusal. The content of both
        // files and the list of names then show that nothing was moved, replaced or added, also
        // where the target is spelled in another case than the file that has the name.
        EXPECT_NE(f.files.Rename("cntrl900.dat", target), DosCode::Ok);
        EXPECT_EQ(ReadFile(f / "cntrl900.dat"), "slot");
        EXPECT_EQ(ReadFile(f / "cntrl900.bak"), "backup");
        EXPECT_EQ(FileNames(f.dir.Path()), (std::vector<std::string>{"cntrl900.bak", "cntrl900.dat"}));
    }
}

TEST(DosFiles, RenameMovesTheFileToAFreeName) {
    Folder f;
    WriteFile(f / "cntrl900.dat", "slot");
    ASSERT_EQ(f.files.Rename("CNTRL900.DAT", "cntrl900.bak"), DosCode::Ok);
    EXPECT_EQ(FileNames(f.dir.Path()), std::vector<std::string>{"cntrl900.bak"});
    EXPECT_EQ(ReadFile(f / "cntrl900.bak"), "slot");
    // The old name must be gone for the service as well as on the host: an answer from a listing
    // taken before the rename would still show it.
    EXPECT_EQ(OpenAndClose(f.files, "cntrl900.dat"), DosCode::FileNotFound);
    EXPECT_EQ(ContentVia(f.files, "CNTRL900.BAK"), "slot");
    EXPECT_EQ(f.files.Rename("cntrl900.dat", "cntrl901.dat"), DosCode::FileNotFound);
}

TEST(DosFiles, DeleteRemovesAClosedFile) {
    Folder f;
    WriteFile(f / "cntrl900.bak", "backup");
    EXPECT_EQ(f.files.Delete("CNTRL900.BAK"), DosCode::Ok);
    EXPECT_FALSE(fs::exists(f / "cntrl900.bak"));
    EXPECT_EQ(f.files.Delete("cntrl900.bak"), DosCode::FileNotFound);
    EXPECT_EQ(f.files.Delete("NOSUCH\\cntrl900.bak"), DosCode::PathNotFound);
    fs::create_directory(f / "sub");
    // Delete is for files: a folder is refused with AccessDenied and stays, even though it is
    // empty.
    EXPECT_EQ(f.files.Delete("sub"), DosCode::AccessDenied);
    EXPECT_TRUE(fs::exists(f / "sub"));
}

TEST(DosFiles, SearchFollowsDosWildcardsOnEightDotThreeNames) {
    Folder f;
    // Some of these names do not fit eight characters, a dot and three more, such as
    // "cntrl001.dasx", "cntrl001savegame.das" and "cntrl.a.das". They must not turn up for any
    // pattern, not even for "*.*".
    for (const char* name : {"CNTRL.DAS", "cntrl001.das", "Cntrl002.DAS", "cntrl001.dasx", "cntrl001savegame.das",
                             "cntrl.a.das", "cntrl003", "cntrl004.da", "conti001.das", "xcntrl01.das"})
        WriteFile(f / name, "x");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"cntrl*.das", {"CNTRL.DAS", "cntrl001.das", "Cntrl002.DAS"}},
        {"CNTRL*.DAS", {"CNTRL.DAS", "cntrl001.das", "Cntrl002.DAS"}},
        // Whatever follows '*' in its field is ignored.
        {"cntrl*1.das", {"CNTRL.DAS", "cntrl001.das", "Cntrl002.DAS"}},
        {"cntrl00?.das", {"cntrl001.das", "Cntrl002.DAS"}},
        {"?????.das", {"CNTRL.DAS"}},
        {"cntrl*.da?", {"CNTRL.DAS", "cntrl001.das", "Cntrl002.DAS", "cntrl004.da"}},
        {"cntrl*", {"cntrl003"}},
        {"*.*",
         {"CNTRL.DAS", "cntrl001.das", "Cntrl002.DAS", "cntrl003", "cntrl004.da", "conti001.das", "xcntrl01.das"}},
        {"mails*.das", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Search(f.files, c.pattern), c.names);
    }
}

TEST(DosFiles, SearchReturnsNamesInOrderWithoutRegardToCase) {
    Folder f;
    // Created in an order unlike the expected one; byte order would put B and C first.
    for (const char* name : {"C.das", "a.das", "B.DAS", "d_1.das", "d1.das"}) WriteFile(f / name, "x");
    // With case disregarded a, B and C follow the alphabet. "d1" comes before "d_1" because the
    // digit 1 has a lower byte value than the underscore.
    const std::vector<std::string> expected{"a.das", "B.DAS", "C.das", "d1.das", "d_1.das"};
    EXPECT_EQ(Search(f.files, "*.das"), expected);
    DosFiles fresh(f.dir.Path().generic_string(), f.dir.Path().generic_string());
    EXPECT_EQ(Search(fresh, "*.das"), expected);
}

TEST(DosFiles, SearchHidesHostNamesDosCannotSee) {
    Folder f;
    // Each name breaks a different rule: more than eight characters, nothing before the dot, a
    // blank, bytes beyond ASCII, a dot with nothing after it, a plus sign, two dots. "ok.das" is
    // the one that stays visible on every host.
    for (const char* name : {"ok.das", "longername.das", ".hidden", "two words.das",
                             "\xC3\xBC"
                             "ber.das",
                             "trail.", "a+b.das", "a.das.bak"})
        WriteFile(f / name, "x");
    // Windows drops a trailing dot as it makes the file: "trail." is stored as "trail", a DOS name.
    std::vector<std::string> expected{"ok.das"};
    // The folder is asked what it really stored instead of testing for the host system, so the
    // expectation follows from what the host did with the name.
    const std::vector<std::string> stored = FileNames(f.dir.Path());
    if (std::find(stored.begin(), stored.end(), "trail") != stored.end()) expected.push_back("trail");
    EXPECT_EQ(Search(f.files, "*.*"), expected);
}

TEST(DosFiles, SearchEndsWithANonZeroCodeAndStaysEnded) {
    Folder f;
    WriteFile(f / "cntrl001.das", "x");
    std::string name;
    ASSERT_EQ(f.files.FindFirst("cntrl*.das", DosAttribute::All, name), DosCode::Ok);
    EXPECT_EQ(name, "cntrl001.das");
    // The folder has one match, so the first FindNext already ends the search. It also clears the
    // name, so that a caller who overlooks the code does not handle the same file twice, and
    // asking again must not start over.
    EXPECT_NE(f.files.FindNext(name), DosCode::Ok);
    EXPECT_EQ(name, "");
    EXPECT_NE(f.files.FindNext(name), DosCode::Ok);
    EXPECT_NE(f.files.FindFirst("mails*.das", DosAttribute::All, name), DosCode::Ok);
    // A pattern in a missing folder fails at FindFirst like one without a match; a loop that ends
    // at the first code other than Ok needs no case of its own for it.
    EXPECT_NE(f.files.FindFirst("NOSUCH\\*.*", DosAttribute::All, name), DosCode::Ok);
}

TEST(DosFiles, CurrentDirectoryIsReportedUnderDriveC) {
    TempDir dir;
    const std::string root = dir.Path().string();
    struct Case {
        const char* what;
        std::string driveRoot, current, reported;
    };
    // None of the folders below the root is made on disk, so the answers come from the two paths
    // alone. The row of the sibling shows why whole parts have to be compared: its path begins
    // with the root's characters, but an 'x' follows where a separator would have to be. A current
    // directory outside the drive is reported as the drive's root.
    const Case cases[] = {
        {"the drive's root", root, root, "C:\\"},
        {"the drive's root with a slash", root + "/", root, "C:\\"},
        {"a folder two down", root, root + "/BP/SIEDLER2", "C:\\BP\\SIEDLER2"},
        {"letter case as on the host", root, root + "/bp/Siedler2", "C:\\bp\\Siedler2"},
        {"a trailing slash", root, root + "/BP/SIEDLER2/", "C:\\BP\\SIEDLER2"},
        {"a sibling whose name starts like the root", root, root + "x/SAVE", "C:\\"},
        {"outside the drive", root, "/", "C:\\"},
        {"the host's root as drive", "/", "/home/ann/save", "C:\\home\\ann\\save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DosFiles(c.driveRoot, c.current).CurrentDirectory(), c.reported);
    }
}

TEST(DosFiles, DosPathsStartAtTheDriveRootOrTheCurrentDirectory) {
    TempDir dir;
    fs::create_directories(dir / "SIEDLER2" / "SAVE");
    fs::create_directories(dir / "WORK");
    // Three files share one name and differ in content, so the content read through a path tells
    // which folder the path led to.
    WriteFile(dir / "SIEDLER2" / "SAVE" / "dir.dat", "game");
    WriteFile(dir / "WORK" / "dir.dat", "work");
    WriteFile(dir / "dir.dat", "root");
    // The drive's root and the current directory differ here, which separates the paths with a
    // backslash in front from those that start at the current directory. Were they the same, a
    // mistake between the two would not show.
    DosFiles files(dir.Path().generic_string(), (dir / "WORK").generic_string());
    EXPECT_EQ(files.CurrentDirectory(), "C:\\WORK");
    struct Case {
        const char* path;
        const char* content;
    };
    // "C:dir.dat" has a drive but starts in WORK, while "C:\\dir.dat" starts at the root. From
    // WORK one ".." reaches the root, and any more of them stay there: "C:\\..\\..\\dir.dat" is
    // still the root's file and does not climb out of the drive on the host.
    const Case cases[] = {
        {"C:\\SIEDLER2\\SAVE\\dir.dat", "game"},
        {"\\SIEDLER2\\SAVE\\DIR.DAT", "game"},
        {"dir.dat", "work"},
        {"C:dir.dat", "work"},
        {"C:\\dir.dat", "root"},
        {"..\\dir.dat", "root"},
        {"C:\\..\\..\\dir.dat", "root"},
        {"c:\\siedler2\\save\\dir.dat", "game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ContentVia(files, c.path), c.content);
    }
    EXPECT_EQ(Search(files, "C:\\SIEDLER2\\SAVE\\*.dat"), std::vector<std::string>{"dir.dat"});
}

TEST(DosFiles, FaultHookFailsOneOperationWhichThenDoesNothing) {
    Folder f;
    WriteFile(f / "cntrl900.dat", "slot");
    std::vector<DosOperation> seen;
    f.files.Seams().faultHook = [&seen](DosOperation operation, std::uint64_t number) -> std::uint16_t {
        seen.push_back(operation);
        // Operations are numbered from 0: the open is 0, the close 1 and the first delete 2, which
        // fails. The second delete is number 3 and goes through, so the fault strikes once and
        // leaves nothing behind.
        return number == 2 ? DosCode::AccessDenied : DosCode::Ok;
    };
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Open("cntrl900.dat", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(f.files.Delete("cntrl900.dat"), DosCode::AccessDenied);
    EXPECT_TRUE(fs::exists(f / "cntrl900.dat"));
    EXPECT_EQ(f.files.Delete("cntrl900.dat"), DosCode::Ok);
    EXPECT_EQ(seen, (std::vector<DosOperation>{DosOperation::Open, DosOperation::Close, DosOperation::Delete,
                                               DosOperation::Delete}));
    // The operation that was failed on purpose counts like the others; otherwise the numbers would
    // shift and a fault could not be aimed by its number.
    EXPECT_EQ(f.files.Seams().operationCount, 4u);
}

TEST(DosFiles, FailedCloseStillReleasesTheHandle) {
    Folder f;
    WriteFile(f / "dir.dat", "x");
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Open("dir.dat", handle), DosCode::Ok);
    f.files.Seams().faultHook = [](DosOperation operation, std::uint64_t) -> std::uint16_t {
        return operation == DosOperation::Close ? DosCode::AccessDenied : DosCode::Ok;
    };
    // The caller learns of the failure but has no handle left to try again with. If the handle
    // stayed taken, each failed close would use up one of the fifteen for good.
    EXPECT_EQ(f.files.Close(handle), DosCode::AccessDenied);
    EXPECT_EQ(f.files.OpenFileCount(), 0u);
}

// ------------------------------------------------ create-new, links, sizes

// A link in the save folder that points out of it, at a file in another folder.
struct Outside {
    // The folder is a second temporary one apart from the save folder. Its contents are compared
    // before and after a call, which shows whether anything was written through a link.
    TempDir dir;
    fs::path operator/(const std::string& name) const { return dir / name; }
};

// Whatever has the name, be it a file in any spelling, a folder or a link with or without a
// target, CreateNew must refuse it with the same code. Each row records both folders once the
// entry is made and asks for the name in three spellings, after which neither folder may have
// changed.
TEST(DosFiles, CreateNewRefusesAnyEntryOfTheNameAndCreatesNothingElsewhere) {
    struct Case {
        const char* what;
        std::function<void(const Folder&, const Outside&)> make;
        // The default lets the rows without a link leave the field out; the rows that set it are
        // passed over on a host that cannot make links.
        bool link = false;
    };
    const Case cases[] = {
        {"the same spelling", [](const Folder& f, const Outside&) { WriteFile(f / "cntrl900.s2n", "mine"); }},
        {"another spelling", [](const Folder& f, const Outside&) { WriteFile(f / "CNTRL900.S2N", "mine"); }},
        {"a folder", [](const Folder& f, const Outside&) { fs::create_directory(f / "Cntrl900.s2n"); }},
        {"a dangling link to outside",
         [](const Folder& f, const Outside& o) { fs::create_symlink(o / "target.dat", f / "cntrl900.s2n"); }, true},
        {"a link to a file outside",
         [](const Folder& f, const Outside& o) {
             WriteFile(o / "target.dat", "outside");
             fs::create_symlink(o / "target.dat", f / "cntrl900.s2n");
         },
         true},
        {"a dangling link to a name in the folder",
         [](const Folder& f, const Outside&) { fs::create_symlink("other.dat", f / "cntrl900.s2n"); }, true},
    };
    test::LeftOutRows leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link && !test::HostMakesSymbolicLinks()) {
            leftOut.LeaveOut(c.what, test::NoSymbolicLinks);
            continue;
        }
        Folder f;
        Outside o;
        c.make(f, o);
        // The snapshots are taken after the entry was made and before the first call, so any
        // difference later is the work of CreateNew.
        const auto before = test::FolderContents(f.dir.Path());
        const auto outsideBefore = test::FolderContents(o.dir.Path());
        FileHandle handle = 7;
        for (const char* path : {"cntrl900.s2n", "CNTRL900.S2N", "C:\\Cntrl900.S2n"}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(f.files.CreateNew(path, handle), DosCode::AccessDenied);
            EXPECT_EQ(handle, -1);
        }
        EXPECT_EQ(f.files.OpenFileCount(), 0u);
        EXPECT_EQ(test::FolderContents(f.dir.Path()), before);
        EXPECT_EQ(test::FolderContents(o.dir.Path()), outsideBefore);
        // This is aimed at the last row: a create that followed the dangling link would have made
        // other.dat inside the folder itself.
        EXPECT_FALSE(fs::exists(f / "other.dat"));
    }
    if (leftOut.Every(std::size(cases))) GTEST_SKIP() << leftOut.Why();
}

// The refusal holds also for an entry that appeared after the folder was
// listed and behind an unchanged stamp: the host's own check decides.
TEST(DosFiles, CreateNewRefusesALinkThatTheListingDidNotShow) {
    if (!test::HostMakesSymbolicLinks()) GTEST_SKIP() << test::NoSymbolicLinks;
    Folder f;
    Outside o;
    // The order matters: stamp, look-up, link, stamp again. The look-up takes the listing while
    // the name is still free, and the second stamp hides that the folder has changed since.
    test::SetStampLongPast(f.dir.Path());
    ASSERT_EQ(OpenAndClose(f.files, "cntrl900.s2n"), DosCode::FileNotFound);
    fs::create_symlink(o / "target.dat", f / "cntrl900.s2n");
    test::SetStampLongPast(f.dir.Path());
    FileHandle handle = -1;
    EXPECT_EQ(f.files.CreateNew("cntrl900.s2n", handle), DosCode::AccessDenied);
    // A create that followed the link would have made this file in the other folder, so its
    // absence is checked there and not just the code.
    EXPECT_FALSE(fs::exists(o / "target.dat"));
    // Refused once, the name is known from then on.
    EXPECT_TRUE(f.files.FindEntry("CNTRL900.S2N").symbolicLink);
}

TEST(DosFiles, CreateNewMakesAnEmptyFileUnderTheGivenSpelling) {
    Folder f;
    FileHandle handle = -1;
    // The name is given in mixed case and must be stored just like that, although a later look-up
    // finds it in any case. The second CreateNew in lower case is refused for the same reason.
    ASSERT_EQ(f.files.CreateNew("Cntrl900.s2n", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Write(handle, "new", 3), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(FileNames(f.dir.Path()), std::vector<std::string>{"Cntrl900.s2n"});
    EXPECT_EQ(ContentVia(f.files, "CNTRL900.S2N"), "new");
    EXPECT_EQ(f.files.CreateNew("cntrl900.s2n", handle), DosCode::AccessDenied);
    struct Case {
        const char* path;
        std::uint16_t code;
    };
    // A name too long for DOS is PathNotFound and is not cut to fit: "toolongname" has eleven
    // characters before the dot. The list of names at the end shows that no refused call left a
    // file.
    const Case refused[] = {{"toolongname.s2n", DosCode::PathNotFound},
                            {"NOSUCH\\cntrl900.s2n", DosCode::PathNotFound},
                            {"", DosCode::AccessDenied}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(f.files.CreateNew(c.path, handle), c.code);
    }
    EXPECT_EQ(FileNames(f.dir.Path()), std::vector<std::string>{"Cntrl900.s2n"});
}

TEST(DosFiles, CreateNeverWritesThroughASymbolicLink) {
    if (!test::HostMakesSymbolicLinks()) GTEST_SKIP() << test::NoSymbolicLinks;
    struct Case {
        const char* what;
        std::function<void(const Folder&, const Outside&)> make;
        bool hideFromListing;  // made after the folder was listed, behind its stamp
    };
    // Each of these two setups serves two rows, one where the link is there before the folder is
    // first looked at and one where it is made behind the listing, so both ways to the refusal
    // meet the same link.
    const auto danglingOut = [](const Folder& f, const Outside& o) {
        fs::create_symlink(o / "target.dat", f / "cntrl900.dat");
    };
    const auto toFileOut = [](const Folder& f, const Outside& o) {
        WriteFile(o / "target.dat", "outside");
        fs::create_symlink(o / "target.dat", f / "cntrl900.dat");
    };
    const Case cases[] = {
        {"a dangling link to outside", danglingOut, false},
        {"a link to a file outside", toFileOut, false},
        {"a link to a file in the folder",
         [](const Folder& f, const Outside&) {
             WriteFile(f / "other.dat", "inside");
             fs::create_symlink("other.dat", f / "cntrl900.dat");
         },
         false},
        {"a dangling link the listing did not show", danglingOut, true},
        {"a link to a file outside the listing did not show", toFileOut, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        Outside o;
        // For the hidden rows the folder is listed while the name is still missing, which the
        // FileNotFound confirms. The link is made after that, and the stamp is set once more so
        // that the stale listing still counts as current.
        if (c.hideFromListing) {
            test::SetStampLongPast(f.dir.Path());
            ASSERT_EQ(OpenAndClose(f.files, "cntrl900.dat"), DosCode::FileNotFound);
        }
        c.make(f, o);
        if (c.hideFromListing) {
            test::SetStampLongPast(f.dir.Path());
        }
        const auto outsideBefore = test::FolderContents(o.dir.Path());
        // Only the row with a link inside the folder has an other.dat. Its content is kept because
        // a create that went through the link would empty that file without changing any name.
        const auto inOtherBefore = fs::exists(f / "other.dat") ? ReadFile(f / "other.dat") : "";
        FileHandle handle = 7;
        // Behind the stamp only the host sees the link, under its own spelling.
        EXPECT_EQ(f.files.Create(c.hideFromListing ? "cntrl900.dat" : "CNTRL900.DAT", handle), DosCode::AccessDenied);
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(f.files.OpenFileCount(), 0u);
        // The link must still be a link: a refusal that first removed it and put a file in its
        // place would pass the checks on the other folder.
        EXPECT_TRUE(fs::is_symlink(f / "cntrl900.dat"));
        EXPECT_EQ(test::FolderContents(o.dir.Path()), outsideBefore);
        if (fs::exists(f / "other.dat")) {
            EXPECT_EQ(ReadFile(f / "other.dat"), inOtherBefore);
        }
        // The entry itself and, in one row, its target are all there may be. One name more would
        // mean that a file in the other spelling was made beside the link.
        EXPECT_EQ(FileNames(f.dir.Path()).size(), fs::exists(f / "other.dat") ? 2u : 1u) << "no twin was made";
    }
}

// ------------------------------------------------------------- entry look-up

TEST(DosFiles, FindEntryTellsWhatHasTheNameWithoutOpeningIt) {
    // A look-up has no code to return: a missing file and a missing folder are both told by
    // present being false with 0 spellings. The field spellings counts the names that differ in
    // case alone, which lets a caller notice twins that DOS would see as one file.
    struct Case {
        const char* what;
        std::function<void(const Folder&)> make;
        const char* path;
        bool present;
        std::size_t spellings;
        bool symbolicLink;
    };
    const auto twins = [](const Folder& f) {
        WriteFile(f / "cntrl900.dat", "lower");
        WriteFile(f / "CNTRL900.DAT", "upper");
    };
    const Case cases[] = {
        {"nothing", [](const Folder&) {}, "cntrl900.dat", false, 0, false},
        {"nothing, in a folder that is missing", [](const Folder&) {}, "SAVE\\cntrl900.dat", false, 0, false},
        {"a file", [](const Folder& f) { WriteFile(f / "cntrl900.dat", "x"); }, "CNTRL900.DAT", true, 1, false},
        {"a file in a folder",
         [](const Folder& f) {
             fs::create_directory(f / "Save");
             WriteFile(f / "Save" / "cntrl900.dat", "x");
         },
         "SAVE\\cntrl900.dat", true, 1, false},
        {"case twins, asked in lower case", twins, "cntrl900.dat", true, 2, false},
        {"case twins, asked in another spelling", twins, "Cntrl900.Dat", true, 2, false},
        {"three spellings",
         [](const Folder& f) {
             for (const char* name : {"dir.dat", "Dir.dat", "DIR.DAT"}) WriteFile(f / name, "x");
         },
         "dir.dat", true, 3, false},
        {"a dangling link", [](const Folder& f) { fs::create_symlink("nowhere.dat", f / "cntrl900.dat"); },
         "cntrl900.dat", true, 1, true},
        {"a link to a file",
         [](const Folder& f) {
             WriteFile(f / "other.dat", "x");
             fs::create_symlink("other.dat", f / "cntrl900.dat");
         },
         "cntrl900.dat", true, 1, true},
        {"a link beside a file of another spelling",
         [](const Folder& f) {
             // The link has the upper-case spelling, which comes first in byte order, so the entry
             // counts as a link although the name asked for is exactly that of the plain file
             // beside it.
             fs::create_symlink("nowhere.dat", f / "CNTRL900.DAT");
             WriteFile(f / "cntrl900.dat", "x");
         },
         "cntrl900.dat", true, 2, true},
        {"a folder", [](const Folder& f) { fs::create_directory(f / "SAVE"); }, "save", true, 1, false},
        {"a name that differs in more than case", [](const Folder& f) { WriteFile(f / "cntrl901.dat", "x"); },
         "cntrl900.dat", false, 0, false},
    };
    test::LeftOutRows leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields of the expected result also tell what a row needs from the host: a link, or a
        // folder that keeps names differing in case. The row with a link beside a twin needs both,
        // and is left out by whichever check fails first.
        if (c.symbolicLink && !test::HostMakesSymbolicLinks()) {
            leftOut.LeaveOut(c.what, test::NoSymbolicLinks);
            continue;
        }
        if (c.spellings > 1 && !test::HostKeepsCaseTwins()) {
            leftOut.LeaveOut(c.what, test::NoCaseTwins);
            continue;
        }
        Folder f;
        c.make(f);
        const DosEntry entry = f.files.FindEntry(c.path);
        EXPECT_EQ(entry.present, c.present);
        EXPECT_EQ(entry.spellings, c.spellings);
        EXPECT_EQ(entry.symbolicLink, c.symbolicLink);
        // The look-up must not use one of the fifteen handles, not even for a file that is there.
        EXPECT_EQ(f.files.OpenFileCount(), 0u);
    }
    if (leftOut.Every(std::size(cases))) GTEST_SKIP() << leftOut.Why();
}

// Of twins, the spelling DOS sees (the first in byte order) decides whether the entry is a link.
TEST(DosFiles, FindEntryOfTwinsDescribesTheSpellingDosSees) {
    if (!test::HostMakesSymbolicLinks()) GTEST_SKIP() << test::NoSymbolicLinks;
    if (!test::HostKeepsCaseTwins()) GTEST_SKIP() << test::NoCaseTwins;
    Folder f;
    WriteFile(f / "cntrl900.dat", "x");
    // The link points at its own twin, so following it would lead to a plain file. The expected
    // answer thus needs two things: the upper-case name is chosen, as 'C' is 0x43 and 'c' is 0x63,
    // and the link is not followed.
    fs::create_symlink("cntrl900.dat", f / "CNTRL900.DAT");
    const DosEntry entry = f.files.FindEntry("cntrl900.dat");
    EXPECT_TRUE(entry.symbolicLink) << "CNTRL900.DAT sorts before cntrl900.dat";
    EXPECT_EQ(entry.spellings, 2u);
}

// A file removed behind an unchanged stamp is not reported as present.
TEST(DosFiles, FindEntryOfAFileGoneBehindTheStampIsAbsent) {
    Folder f;
    WriteFile(f / "cntrl900.dat", "x");
    test::SetStampLongPast(f.dir.Path());
    // This first look-up takes the listing with the file in it. After the removal and the second
    // stamp the listing still has the name, so the last line holds only if the host is asked about
    // the entry itself.
    ASSERT_TRUE(f.files.FindEntry("cntrl900.dat").present);
    fs::remove(f / "cntrl900.dat");
    test::SetStampLongPast(f.dir.Path());
    EXPECT_FALSE(f.files.FindEntry("cntrl900.dat").present);
}

// ---------------------------------------------------------- stable storage

TEST(DosFiles, CommitAndFolderCommitReportWhatTheyCouldNotDo) {
    Folder f;
    fs::create_directory(f / "SAVE");
    WriteFile(f / "dir.dat", "x");
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Create("SAVE\\cntrl900.dat", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Write(handle, "data", 4), DosCode::Ok);
    EXPECT_EQ(f.files.Commit(handle), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    // The number was valid a moment ago, and -1 is what a failed open leaves with the caller. Both
    // are refused by code, so a commit after a failed open is reported and does not pass
    // unnoticed.
    EXPECT_EQ(f.files.Commit(handle), DosCode::InvalidHandle);
    EXPECT_EQ(f.files.Commit(-1), DosCode::InvalidHandle);
    EXPECT_EQ(ReadFile(f / "SAVE" / "cntrl900.dat"), "data");
    struct Case {
        const char* path;
        std::uint16_t code;
    };
    // A folder may be named in any case, with or without a backslash at the end. A file in a
    // folder's place gives the same PathNotFound as a name that does not exist.
    const Case folders[] = {
        {"", DosCode::Ok},
        {"C:", DosCode::Ok},
        {"C:\\", DosCode::Ok},
        {"save", DosCode::Ok},
        {"C:\\SAVE\\", DosCode::Ok},
        {"NOSUCH", DosCode::PathNotFound},
        {"dir.dat", DosCode::PathNotFound},
    };
    for (const Case& c : folders) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(f.files.CommitFolder(c.path), c.code);
    }
}

// ------------------------------------------------------ fault-injection seam

TEST(DosFiles, FaultHookFailsTheNewOperationsTooWhichThenDoNothing) {
    struct Case {
        DosOperation operation;
        const char* what;
        // The call gets the handle of a file opened by the loop. Commit works on it, while the
        // other two ignore it and merely have to leave it open.
        std::function<std::uint16_t(Folder&, FileHandle)> call;
    };
    const Case cases[] = {
        {DosOperation::CreateNew, "CreateNew",
         [](Folder& f, FileHandle) {
             FileHandle handle = 7;
             const std::uint16_t code = f.files.CreateNew("cntrl900.s2n", handle);
             EXPECT_EQ(handle, -1);
             EXPECT_FALSE(fs::exists(f / "cntrl900.s2n"));
             return code;
         }},
        {DosOperation::Commit, "Commit", [](Folder& f, FileHandle open) { return f.files.Commit(open); }},
        {DosOperation::CommitFolder, "CommitFolder", [](Folder& f, FileHandle) { return f.files.CommitFolder(""); }},
    };
    for (const Case& c : cases) {
        // Two different codes are used to show that the hook's own code reaches the caller; an
        // operation that answered every fault with one fixed code would fail one of the two
        // rounds.
        for (std::uint16_t fault : {DosCode::AccessDenied, DosCode::ShortWrite}) {
            SCOPED_TRACE(std::string(c.what) + " failing with " + std::to_string(fault));
            Folder f;
            FileHandle open = -1;
            ASSERT_EQ(f.files.Create("dir.dat", open), DosCode::Ok);
            std::vector<DosOperation> seen;
            // The hook is set once dir.dat has been created, so the record starts with the
            // operation under test. That it holds one entry shows that these calls do not pass
            // through the seam a second time under another kind.
            f.files.Seams().faultHook = [&](DosOperation operation, std::uint64_t) -> std::uint16_t {
                seen.push_back(operation);
                return operation == c.operation ? fault : DosCode::Ok;
            };
            EXPECT_EQ(c.call(f, open), fault);
            EXPECT_EQ(seen, std::vector<DosOperation>{c.operation});
            EXPECT_EQ(f.files.OpenFileCount(), 1u) << "a failed commit leaves the file open";
            EXPECT_EQ(FileNames(f.dir.Path()), std::vector<std::string>{"dir.dat"});
            f.files.Seams().faultHook = nullptr;
            // With the hook gone the same call must succeed, which shows that the fault did no
            // lasting harm. CreateNew is left out because its lambda expects that no file appears,
            // which a success would contradict.
            if (c.operation != DosOperation::CreateNew) {
                EXPECT_EQ(c.call(f, open), DosCode::Ok);
            }
        }
    }
}

TEST(DosFiles, DosNameRules) {
    struct Case {
        const char* name;
        bool valid;
    };
    // The fifth name fills both fields with signs: eight before the dot and three after it. The
    // refused ones are one step past a rule each: nine characters, an extension of four, a second
    // dot, nothing before or after the dot, a blank, a wildcard, a plus sign.
    const Case cases[] = {
        {"CNTRL.DAS", true},
        {"cntrl001.das", true},
        {"A", true},
        {"12345678.123", true},
        {"_-~!#$%&.'()", true},
        {"123456789.das", false},
        {"a.dasx", false},
        {"a.b.c", false},
        {".das", false},
        {"a.", false},
        {"", false},
        {"a b.das", false},
        {"a*.das", false},
        {"a?.das", false},
        {"a+b.das", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsDosName(c.name), c.valid);
    }
}
// The sort of a listing's names by its packed keys against the plain
// order: names alike in their first eight or sixteen folded bytes, shorter
// and longer ones, case twins, bytes above 127, in two orders of arrival.
TEST(DosFiles, AListingIsSortedAsDosOrderHasItWhereverTheNamesDiffer) {
    // The names are built to be alike for longer than a short key reaches: "a long common prefix"
    // and "a long common prefiy" differ in their twentieth byte, and "sixteen bytes ok" ends just
    // where the sixteenth does. Many are no DOS names, which does not matter, as the sort takes
    // whatever the host lists.
    const std::vector<std::string> spellings = {"a long common prefix b",
                                                "A LONG COMMON PREFIX a",
                                                "a long common prefix",
                                                "a long common prefiX",
                                                "a long common prefix a",
                                                "a long common prefix\xe4",
                                                "a long common prefiy",
                                                "a long common prefix",
                                                "eightchr",
                                                "EIGHTCHR",
                                                "eightch",
                                                "eightchr.x",
                                                "eightchrs",
                                                "SHORT",
                                                "short",
                                                "shor",
                                                "x",
                                                "sixteen bytes ok",
                                                "sixteen bytes oK",
                                                "sixteen bytes ok!",
                                                "sixteen bytes o"};
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "in reverse" : "as listed");
        std::vector<HostEntry> names;
        for (const std::string& name : spellings) names.push_back({name, false});
        if (reversed) std::reverse(names.begin(), names.end());
        std::vector<HostEntry> expected = names;
        // The yardstick is a plain sort by DosOrder on a copy, made before the names are moved
        // into the listing. Removing duplicates has to wait for it, as std::unique drops
        // neighbours only. "a long common prefix" is listed twice, so 20 of the 21 names remain;
        // names that differ in case are kept apart.
        std::sort(expected.begin(), expected.end(), DosOrder{});
        // A name the host listed twice is one entry.
        expected.erase(std::unique(expected.begin(), expected.end(),
                                   [](const HostEntry& a, const HostEntry& b) { return a.name == b.name; }),
                       expected.end());
        Entries entries;
        // Take receives the vector by move, so names must not be used after this. Sorting and
        // dropping the duplicates are both its task, as entries is read right afterwards.
        entries.Take(std::move(names));
        std::vector<std::string> sorted, wanted;
        for (const HostEntry& entry : entries) sorted.push_back(entry.name);
        for (const HostEntry& entry : expected) wanted.push_back(entry.name);
        EXPECT_EQ(sorted, wanted);
    }
}

}  // namespace
}  // namespace s2
