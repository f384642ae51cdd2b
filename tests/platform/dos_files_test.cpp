// DOS file services on real files in a temporary folder: result codes, names
// matched without regard to case, the directory search and drive C:.

#include "platform/dos_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace s2 {
namespace {

namespace fs = std::filesystem;
using test::FileNames;
using test::MakeReadOnly;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A temporary folder that is both drive C: and the current directory.
struct Folder {
    // Must be declared before files, whose initializer uses its path; members are also destroyed
    // in reverse order, so files goes first.
    TempDir dir;
    // Drive root and current directory are the same folder here, so "dir.dat" and "C:\\dir.dat"
    // name the same file.
    DosFiles files{dir.Path().string(), dir.Path().string()};
    fs::path operator/(const std::string& name) const { return dir / name; }
};

// Gives back the code of the open; a failing close is reported as a test failure instead. No
// handle stays open, so lookups can be repeated without using up the limit on open files.
std::uint16_t OpenAndClose(DosFiles& files, std::string_view path) {
    FileHandle handle = -1;
    const std::uint16_t code = files.Open(path, handle);
    if (code == DosCode::Ok) {
        EXPECT_EQ(files.Close(handle), DosCode::Ok);
    }
    return code;
}

// Takes the size from the open handle and reads the whole file in one call, so a size that is too
// large would show up as a short read. A failed open gives a text that no test file contains,
// which makes a failed comparison readable.
std::string ContentVia(DosFiles& files, std::string_view path) {
    FileHandle handle = -1;
    if (files.Open(path, handle) != DosCode::Ok) return "<cannot open>";
    std::uint32_t size = 0;
    EXPECT_EQ(files.Size(handle, size), DosCode::Ok);
    std::string bytes(size, '\0');
    EXPECT_EQ(files.Read(handle, bytes.data(), size), DosCode::Ok);
    EXPECT_EQ(files.Close(handle), DosCode::Ok);
    return bytes;
}

// Every name the search returns for pattern, in its order.
std::vector<std::string> Search(DosFiles& files, std::string_view pattern) {
    std::vector<std::string> names;
    std::string name;
    // Any code other than Ok ends the loop, so a pattern without matches and a folder that is
    // missing both give an empty list.
    for (std::uint16_t code = files.FindFirst(pattern, DosAttribute::All, name); code == DosCode::Ok;
         code = files.FindNext(name))
        names.push_back(name);
    return names;
}

TEST(DosFiles, OpenReportsWhyItFails) {
    struct Case {
        const char* what;
        std::function<void(const Folder&)> make;
        const char* path;
        std::uint16_t code;
    };
    // Each entry prepares the folder, then names the path to open. The folder case makes "SAVE"
    // and opens "save": AccessDenied instead of FileNotFound shows that the name was matched
    // before the open was refused.
    const Case cases[] = {
        {"missing file", [](const Folder&) {}, "dir.dat", DosCode::FileNotFound},
        {"missing folder", [](const Folder&) {}, "SAVE\\dir.dat", DosCode::PathNotFound},
        {"missing folder under C:", [](const Folder&) {}, "C:\\SIEDLER2\\SAVE\\dir.dat", DosCode::PathNotFound},
        {"a file used as folder", [](const Folder& f) { WriteFile(f / "dir.dat", "x"); }, "dir.dat\\x.dat",
         DosCode::PathNotFound},
        {"another drive", [](const Folder& f) { WriteFile(f / "dir.dat", "x"); }, "D:\\dir.dat",
         DosCode::PathNotFound},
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
        // A new folder for each case, or the dir.dat of one case would still be there for the
        // next.
        Folder f;
        c.make(f);
        // Starts at a value that is neither -1 nor left alone by accident, so the check below
        // proves that a failed Open sets the handle itself.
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
    EXPECT_EQ(f.files.Open("CNTRL900.DAT", handle), DosCode::AccessDenied);
    // Create truncates an existing file, so the refusal has to come before the host file is
    // touched; the content check below would catch a late one.
    EXPECT_EQ(f.files.Create("cntrl900.dat", handle), DosCode::AccessDenied);
    EXPECT_EQ(f.files.Delete("cntrl900.dat"), DosCode::AccessDenied);
    EXPECT_EQ(f.files.OpenFileCount(), 0u);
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
    // The read left the position at 5. Seek counts from the start of the file, so 6 skips the
    // space and lands on the "w".
    ASSERT_EQ(f.files.Seek(handle, 6), DosCode::Ok);
    // Six bytes over the five of "world" let the file grow from 11 to 12 bytes, so overwriting and
    // extending are both covered.
    ASSERT_EQ(f.files.Write(handle, "WORLD!", 6), DosCode::Ok);
    std::uint32_t size = 0;
    ASSERT_EQ(f.files.Size(handle, size), DosCode::Ok);
    EXPECT_EQ(size, 12u);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(ReadFile(f / "dir.dat"), "hello WORLD!");
    // The first Close gave the handle up, so a second one is an error and not a silent success.
    EXPECT_EQ(f.files.Close(handle), DosCode::InvalidHandle);
}

TEST(DosFiles, ReadOfFewerBytesThanAskedIsShortRead) {
    Folder f;
    WriteFile(f / "dir.dat", "12345");
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Open("dir.dat", handle), DosCode::Ok);
    char buffer[8];
    EXPECT_EQ(f.files.Read(handle, buffer, 5), DosCode::Ok);
    // The read before took all five bytes. At the end of the file even a single byte is a short
    // read; there is no separate code for the end.
    EXPECT_EQ(f.files.Read(handle, buffer, 1), DosCode::ShortRead);
    ASSERT_EQ(f.files.Seek(handle, 2), DosCode::Ok);
    // From position 2 three of the five bytes are left, and four are asked for.
    EXPECT_EQ(f.files.Read(handle, buffer, 4), DosCode::ShortRead);
    // Asking for nothing succeeds even at the end of the file, since no byte is lacking.
    EXPECT_EQ(f.files.Read(handle, buffer, 0), DosCode::Ok);
    EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
}

// A file size limit makes the host store only part of a write, as a full disk would.
TEST(DosFiles, WriteThatStoresFewerBytesIsShortWrite) {
    Folder f;
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Create("cntrl900.dat", handle), DosCode::Ok);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write that starts at the size limit raises SIGXFSZ, whose default action ends the process.
    // Ignored, it lets the write fail with an error code that can be tested.
    auto* const oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The soft limit alone is lowered; the hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The code is kept and checked after limit and signal handler are restored, because both hold
    // for the whole process and would disturb whatever writes next. Of the 16 bytes 10 fit.
    const std::uint16_t code = f.files.Write(handle, "0123456789ABCDEF", 16);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, DosCode::ShortWrite);
    EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(ReadFile(f / "cntrl900.dat"), "0123456789");
}

TEST(DosFiles, FifteenFilesCanBeOpenAtOnce) {
    Folder f;
    std::vector<FileHandle> handles;
    // Each file holds its own number, so a read tells which file a handle really belongs to.
    for (int i = 0; i < 15; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dat";
        WriteFile(f / name, std::to_string(i));
        FileHandle handle = -1;
        ASSERT_EQ(f.files.Open(name, handle), DosCode::Ok) << name;
        handles.push_back(handle);
    }
    // The file exists, so the refusal below can come from the number of open files and not from a
    // missing name.
    WriteFile(f / "last.dat", "x");
    FileHandle handle = -1;
    EXPECT_EQ(f.files.Open("last.dat", handle), DosCode::TooManyOpenFiles);
    EXPECT_EQ(f.files.Create("new.dat", handle), DosCode::TooManyOpenFiles);
    // Create has to find out that no handle is free before it makes the file, or a refused call
    // would leave an empty one behind.
    EXPECT_FALSE(fs::exists(f / "new.dat"));
    // One closed file makes room for exactly one more. The reads that follow check that the new
    // handle reaches last.dat and that handles[4] still reaches file4.dat.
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
    // The last path has a drive but no backslash after it, so it starts at the current directory
    // of C:, which is the same folder here.
    for (const char* path : {"CNTRL.DAS", "cntrl.das", "Cntrl.Das", "C:cNtRl.DaS"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ContentVia(f.files, path), "lower");
    }
    for (const char* path : {"SAVE\\SUB\\DIR.DAT", "save/sub/dir.dat", "C:\\sAvE\\sUb\\dIr.DaT"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ContentVia(f.files, path), "nested");
    }
    // Only ASCII letters fold: a name with another byte is not a second spelling.
    EXPECT_EQ(OpenAndClose(f.files, "CNTRL.DA\xD3"), DosCode::FileNotFound);
}

TEST(DosFiles, OfSpellingsThatDifferInCaseTheSameOneIsAlwaysTaken) {
    Folder f;
    // Needs a host file system that tells letter case apart; only there are these three separate
    // files.
    WriteFile(f / "dir.dat", "lower");
    WriteFile(f / "Dir.dat", "mixed");
    WriteFile(f / "DIR.DAT", "upper");
    // Which spelling wins is left open. The test takes the first answer and demands the same one
    // from then on.
    const std::string seen = ContentVia(f.files, "dir.dat");
    for (const char* path : {"DIR.DAT", "Dir.Dat", "dir.dat"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ContentVia(f.files, path), seen);
        // A new object has no listing from earlier lookups, so the choice must follow from the
        // folder itself and not from what was asked before.
        DosFiles fresh(f.dir.Path().string(), f.dir.Path().string());
        EXPECT_EQ(ContentVia(fresh, path), seen);
    }
    // The search must agree with Open: three host files that are one DOS name give one entry.
    EXPECT_EQ(Search(f.files, "dir.*").size(), 1u);

    // Create, write and delete all reach that same file and leave the others.
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Create("DIR.dat", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Write(handle, "new", 3), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(ContentVia(f.files, "dir.dat"), "new");
    EXPECT_EQ(FileNames(f.dir.Path()), (std::vector<std::string>{"DIR.DAT", "Dir.dat", "dir.dat"}));
    // Counts the files with the new content instead of naming one, since any of the three may be
    // the chosen spelling, but no more than one may change.
    int replaced = 0;
    for (const char* name : {"DIR.DAT", "Dir.dat", "dir.dat"})
        if (ReadFile(f / name) == "new") ++replaced;
    EXPECT_EQ(replaced, 1);
    // One host file is removed and two remain, so the DOS name can still exist after a successful
    // Delete.
    ASSERT_EQ(f.files.Delete("dir.dat"), DosCode::Ok);
    EXPECT_EQ(FileNames(f.dir.Path()).size(), 2u);
}

TEST(DosFiles, CreateTruncatesAnExistingFile) {
    Folder f;
    WriteFile(f / "cntrl900.dat", std::string(700, 'x'));
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Create("CNTRL900.DAT", handle), DosCode::Ok);
    // Not zero at the start, so the 0 expected below has to be stored by Size.
    std::uint32_t size = 99;
    ASSERT_EQ(f.files.Size(handle, size), DosCode::Ok);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(f.files.Write(handle, "ab", 2), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    // The existing spelling is kept; no second file appears.
    EXPECT_EQ(FileNames(f.dir.Path()), std::vector<std::string>{"cntrl900.dat"});
    // Were the file opened without truncation, 698 of the 700 old bytes would still follow the
    // "ab".
    EXPECT_EQ(ReadFile(f / "cntrl900.dat"), "ab");

    ASSERT_EQ(f.files.Create("new.dat", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(ReadFile(f / "new.dat"), "");
    EXPECT_EQ(OpenAndClose(f.files, "NEW.DAT"), DosCode::Ok);
}

TEST(DosFiles, RenameRefusesToReplaceAnExistingFile) {
    // The host would take the second and third spelling for free names. The check for an existing
    // target has to ignore case as lookups do, or two files would share one DOS name.
    for (const char* target : {"cntrl900.bak", "CNTRL900.BAK", "Cntrl900.Bak"}) {
        SCOPED_TRACE(target);
        Folder f;
        WriteFile(f / "cntrl900.dat", "slot");
        WriteFile(f / "cntrl900.bak", "backup");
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
    // The same object looks up both names after the rename, so a listing it keeps must drop the
    // old name and hold the new one.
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
    // A missing folder on the way has a code of its own, different from that of a missing file.
    EXPECT_EQ(f.files.Delete("NOSUCH\\cntrl900.bak"), DosCode::PathNotFound);
    fs::create_directory(f / "sub");
    // Delete is for files; even an empty folder is refused and stays.
    EXPECT_EQ(f.files.Delete("sub"), DosCode::AccessDenied);
    EXPECT_TRUE(fs::exists(f / "sub"));
}

TEST(DosFiles, SearchFollowsDosWildcardsOnEightDotThreeNames) {
    Folder f;
    // Beside plain matches there are near misses: an extension of four letters, a base name of
    // more than eight, two dots, no extension, a short extension, and other letters at the front.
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
        {"*.*", {"CNTRL.DAS", "cntrl001.das", "Cntrl002.DAS", "cntrl003", "cntrl004.da", "conti001.das",
                 "xcntrl01.das"}},
        {"mails*.das", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The lists are compared in order too: CNTRL.DAS comes before cntrl001.das because the dot
        // sorts before the digit 0.
        EXPECT_EQ(Search(f.files, c.pattern), c.names);
    }
}

TEST(DosFiles, SearchReturnsNamesInOrderWithoutRegardToCase) {
    Folder f;
    // Created in an order unlike the expected one; byte order would put B and C first.
    for (const char* name : {"C.das", "a.das", "B.DAS", "d_1.das", "d1.das"}) WriteFile(f / name, "x");
    // With case ignored the letters run a, B, C, d. Between the last two the second character
    // decides, and the digit 1 sorts before the underscore.
    const std::vector<std::string> expected{"a.das", "B.DAS", "C.das", "d1.das", "d_1.das"};
    EXPECT_EQ(Search(f.files, "*.das"), expected);
    DosFiles fresh(f.dir.Path().string(), f.dir.Path().string());
    EXPECT_EQ(Search(fresh, "*.das"), expected);
}

TEST(DosFiles, SearchHidesHostNamesDosCannotSee) {
    Folder f;
    // After ok.das each name breaks one rule: a base of ten characters, a leading dot, a space,
    // bytes outside ASCII, a trailing dot, a plus sign, two dots. The literal with \xBC is split
    // because the "be" after it would be read as more hexadecimal digits.
    for (const char* name : {"ok.das", "longername.das", ".hidden", "two words.das", "\xC3\xBC" "ber.das",
                             "trail.", "a+b.das", "a.das.bak"})
        WriteFile(f / name, "x");
    EXPECT_EQ(Search(f.files, "*.*"), std::vector<std::string>{"ok.das"});
}

TEST(DosFiles, SearchEndsWithANonZeroCodeAndStaysEnded) {
    Folder f;
    WriteFile(f / "cntrl001.das", "x");
    std::string name;
    ASSERT_EQ(f.files.FindFirst("cntrl*.das", DosAttribute::All, name), DosCode::Ok);
    EXPECT_EQ(name, "cntrl001.das");
    EXPECT_NE(f.files.FindNext(name), DosCode::Ok);
    // The end of the search also empties the name, so a caller cannot take the last match for a
    // new one.
    EXPECT_EQ(name, "");
    EXPECT_NE(f.files.FindNext(name), DosCode::Ok);
    // When nothing matches, FindFirst itself reports it; there is no empty first result. The
    // missing folder on the next line ends the same way.
    EXPECT_NE(f.files.FindFirst("mails*.das", DosAttribute::All, name), DosCode::Ok);
    EXPECT_NE(f.files.FindFirst("NOSUCH\\*.*", DosAttribute::All, name), DosCode::Ok);
}

TEST(DosFiles, CurrentDirectoryIsReportedUnderDriveC) {
    TempDir dir;
    const std::string root = dir.Path().string();
    struct Case {
        const char* what;
        std::string driveRoot, current, reported;
    };
    // The folders below the root are not created, so the answer has to come from the two paths
    // alone. The sibling case continues the root's text with "x" and not with a slash, so
    // comparing leading characters is not enough. A current directory outside the drive is
    // reported as the drive's root.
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
    WriteFile(dir / "SIEDLER2" / "SAVE" / "dir.dat", "game");
    WriteFile(dir / "WORK" / "dir.dat", "work");
    WriteFile(dir / "dir.dat", "root");
    // The current directory differs from the drive root here, and three files named dir.dat have
    // different contents, so each path shows where it started.
    DosFiles files(dir.Path().string(), (dir / "WORK").string());
    EXPECT_EQ(files.CurrentDirectory(), "C:\\WORK");
    struct Case {
        const char* path;
        const char* content;
    };
    // A leading backslash starts at the drive root, with or without "C:"; without it the path
    // starts in WORK, even after "C:". From there ".." leads to the root, and further ".." at the
    // root stay there instead of leaving the drive.
    const Case cases[] = {
        {"C:\\SIEDLER2\\SAVE\\dir.dat", "game"}, {"\\SIEDLER2\\SAVE\\DIR.DAT", "game"},
        {"dir.dat", "work"},                     {"C:dir.dat", "work"},
        {"C:\\dir.dat", "root"},                 {"..\\dir.dat", "root"},
        {"C:\\..\\..\\dir.dat", "root"},          {"c:\\siedler2\\save\\dir.dat", "game"},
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
    // The hook is asked once per operation with a number that counts from 0: Open is 0, Close 1,
    // the first Delete 2 and the second 3. Number 2 is refused, and a result of Ok lets the
    // operation go ahead.
    f.files.faultHook = [&seen](DosOperation operation, std::uint64_t number) -> std::uint16_t {
        seen.push_back(operation);
        return number == 2 ? DosCode::AccessDenied : DosCode::Ok;
    };
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Open("cntrl900.dat", handle), DosCode::Ok);
    ASSERT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(f.files.Delete("cntrl900.dat"), DosCode::AccessDenied);
    // The refusal came before the host was touched, so the file is still there for the second
    // Delete.
    EXPECT_TRUE(fs::exists(f / "cntrl900.dat"));
    EXPECT_EQ(f.files.Delete("cntrl900.dat"), DosCode::Ok);
    EXPECT_EQ(seen, (std::vector<DosOperation>{DosOperation::Open, DosOperation::Close, DosOperation::Delete,
                                               DosOperation::Delete}));
    // The refused Delete counts as well, so a number names the same step whether or not an earlier
    // one failed.
    EXPECT_EQ(f.files.operationCount, 4u);
}

TEST(DosFiles, FailedCloseStillReleasesTheHandle) {
    Folder f;
    WriteFile(f / "dir.dat", "x");
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Open("dir.dat", handle), DosCode::Ok);
    f.files.faultHook = [](DosOperation operation, std::uint64_t) -> std::uint16_t {
        // Close is the exception to a failed operation doing nothing: it reports the code but
        // gives the handle up, or repeated failures would use up the open files.
        return operation == DosOperation::Close ? DosCode::AccessDenied : DosCode::Ok;
    };
    EXPECT_EQ(f.files.Close(handle), DosCode::AccessDenied);
    EXPECT_EQ(f.files.OpenFileCount(), 0u);
}

// The host stamps a folder from a clock that advances in ticks: a file added in
// the same tick as the folder was last read leaves the stamp as it was. The
// test pins the stamp by hand, ahead of the clock so that no stamp can count
// as settled however slowly the test runs, and puts it back after each change.
TEST(DosFiles, SeesFilesAddedBehindAnUnchangedFolderStamp) {
    Folder f;
    WriteFile(f / "cntrl001.das", "x");
    timespec stamp[2] = {};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &stamp[0]), 0);
    stamp[0].tv_sec += 3600;
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    stamp[1] = stamp[0];
    // ASSERT_EQ inside a lambda leaves just the lambda, so a failed pin marks the test failed but
    // does not stop it.
    const auto pinStamp = [&] { ASSERT_EQ(utimensat(AT_FDCWD, f.dir.Path().c_str(), stamp, 0), 0); };
    pinStamp();
    // The lookup and the search give the object a listing to keep. Without them the changes below
    // would be read for the first time and prove nothing.
    ASSERT_EQ(OpenAndClose(f.files, "cntrl001.das"), DosCode::Ok);
    ASSERT_EQ(Search(f.files, "*.das"), std::vector<std::string>{"cntrl001.das"});

    WriteFile(f / "cntrl002.das", "x");
    WriteFile(f / "dir.dat", "x");
    pinStamp();
    // The name is not in the earlier listing and the stamp looks unchanged, so a miss must not be
    // believed before the folder is read again.
    EXPECT_EQ(OpenAndClose(f.files, "dir.dat"), DosCode::Ok);
    fs::create_directory(f / "SUB");
    WriteFile(f / "SUB" / "dir.dat", "x");
    pinStamp();
    // The same holds for a folder on the way: SUB was made after the last look and has to be found
    // before dir.dat inside it can be.
    EXPECT_EQ(OpenAndClose(f.files, "sub\\dir.dat"), DosCode::Ok);
    WriteFile(f / "cntrl003.das", "x");
    pinStamp();
    // A search has no missing name to warn it; it must read the folder again on its own account to
    // show the two files added since the last search.
    EXPECT_EQ(Search(f.files, "*.das"), (std::vector<std::string>{"cntrl001.das", "cntrl002.das", "cntrl003.das"}));
    // A file removed behind the stamp is missing, whatever the listing held.
    fs::remove(f / "dir.dat");
    pinStamp();
    EXPECT_EQ(OpenAndClose(f.files, "dir.dat"), DosCode::FileNotFound);
}

// Once a folder's stamp is old enough to vouch for it, its listing is kept.
TEST(DosFiles, SettledFolderIsReadOnceForManyLookups) {
    Folder f;
    for (int i = 0; i < 5; ++i) WriteFile(f / ("cntrl00" + std::to_string(i) + ".das"), "x");
    // A modification time far in the past, set after the files are made because making them
    // changes the folder's stamp.
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.dir.Path().c_str(), past, 0), 0);
    ASSERT_EQ(Search(f.files, "cntrl*.das").size(), 5u);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(OpenAndClose(f.files, "cntrl00" + std::to_string(i) + ".das"), DosCode::Ok);
    // A missing name is answered from the kept listing as well; otherwise this lookup would raise
    // the count checked below.
    EXPECT_EQ(OpenAndClose(f.files, "cntrl009.das"), DosCode::FileNotFound);
    ASSERT_EQ(Search(f.files, "cntrl*.das").size(), 5u);
    // Two searches, five opens and one miss share a single read. Opening and closing existing
    // files does not change the folder's stamp, so the listing stays valid.
    EXPECT_EQ(f.files.directoryReads, 1u);
}

TEST(DosFiles, DosNameRules) {
    struct Case {
        const char* name;
        bool valid;
    };
    // The limits are eight characters, one dot and three more: 12345678.123 just fits and
    // 123456789.das does not. The extension may be left out with its dot, as in "A", but a dot
    // needs characters on both sides. Wildcards are for patterns and are refused in names.
    const Case cases[] = {
        {"CNTRL.DAS", true},     {"cntrl001.das", true}, {"A", true},       {"12345678.123", true},
        {"_-~!#$%&.'()", true},  {"123456789.das", false}, {"a.dasx", false}, {"a.b.c", false},
        {".das", false},         {"a.", false},          {"", false},       {"a b.das", false},
        {"a*.das", false},       {"a?.das", false},      {"a+b.das", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsDosName(c.name), c.valid);
    }
}

}  // namespace
}  // namespace s2
