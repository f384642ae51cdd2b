// The Win32 file calls behind the DOS file services, on real files in a
// temporary folder: what each call answers, and what it leaves on disk.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/host_files.hpp"

namespace s2 {
namespace {

namespace fs = std::filesystem;

// A folder for one test under the system's temporary folder, removed with
// everything in it afterwards. A name of random digits that is free is taken
// by creating it, which fails when someone has it already.
class TempFolder {
public:
    // Tries up to 100 names and leaves path_ at the first one it created. If it throws, the
    // destructor does not run, as the object was never complete, so a folder that belongs to
    // someone else is not removed.
    TempFolder() {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = fs::temp_directory_path() / ("s2slot-test-" + std::to_string(random()));
            std::error_code error;
            // True only when this call made the folder. For a name already taken it returns false,
            // and the loop goes on to another number.
            if (fs::create_directory(path_, error)) return;
        }
        throw std::runtime_error("cannot make a temporary folder under " + fs::temp_directory_path().string());
    }
    // Uses the overloads that take an error code throughout, because an exception leaving a
    // destructor would end the program.
    ~TempFolder() {
        // Windows deletes no read-only file, so each is made writable first.
        std::error_code ignored;
        // Links are passed over: fs::permissions follows a link and would change its target, which
        // may lie outside this folder.
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
            if (!entry.is_symlink(ignored))
                fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    // No copies, since each copy would remove the same folder when it goes, the first one while
    // the other is still in use.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& Path() const { return path_; }
    // Takes the name as UTF-8. A path made straight from a narrow string would be read in the
    // system's code page on Windows, and a name such as "Säve" could come out wrong.
    fs::path operator/(const std::string& name) const { return path_ / fs::u8path(name); }
    // The path as the file services take it: UTF-8, '/' between the parts.
    std::string Host(const std::string& name = "") const {
        // An empty name gives path_ itself, because joining an empty part would add a separator at
        // the end. The UTF-8 units are then copied one by one into a plain string, with no
        // conversion.
        const std::u8string text = (name.empty() ? path_ : *this / name).generic_u8string();
        return std::string(text.begin(), text.end());
    }

private:
    fs::path path_;
};

// Binary mode keeps the C run-time from turning LF into CR LF. The stream closes on return, so the
// file services find the bytes in place and no handle in their way.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so a test that expects an empty file has
// to check separately that the file exists.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes all write permissions away together, because Windows keeps a single read-only attribute
// for them. Call it after the content is written, as the file cannot be opened for writing from
// then on.
void MakeReadOnly(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Every byte value, with the ones a text mode would change: CR LF, a lone
// LF, a lone CR and Ctrl-Z, which ends a text file for the C run-time.
std::string AwkwardBytes() {
    // The space after \x1A is needed: a letter a to f straight after it would be read as one more
    // hexadecimal digit. This part is 26 bytes long, so the whole string has 282.
    std::string bytes = "line\r\nnext\nlone\rend\x1A after";
    // Starts at 0, so the data holds a zero byte and can be handled only by its length, not as a C
    // string.
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    return bytes;
}

// Gives each test its own file services and an empty folder. Members are destroyed in reverse
// order, so the folder is removed while files still exists, and a handle that a test leaves open
// is still open during that clean-up.
class WindowsFiles : public ::testing::Test {
protected:
    std::unique_ptr<HostFiles> files = MakeHostFiles();
    TempFolder folder;

    // A symbolic link, or a skip with the reason: Windows makes them only
    // with a privilege or in developer mode.
    bool MakeLink(const std::string& target, const std::string& name) {
        // The target is stored without being looked up, so a link to a name that does not exist
        // can be made. The error goes into link_error_ for the macro below, which skips the test.
        std::error_code error;
        fs::create_symlink(fs::u8path(target), folder / name, error);
        if (error) {
            link_error_ = error.message();
            return false;
        }
        return true;
    }
    std::string link_error_;
};

// A macro because GTEST_SKIP returns from the function it stands in, and that must be the test
// itself. It uses MakeLink and link_error_ and so works only inside tests of this fixture.
#define MAKE_LINK_OR_SKIP(target, name) \
    if (!MakeLink(target, name)) GTEST_SKIP() << "this system makes no symbolic links here: " << link_error_

// Checks each direction on its own against the standard library: what Write stored is read back
// with ReadBytes before the file services read it themselves. A change made by Write and undone by
// Read would otherwise go unseen.
TEST_F(WindowsFiles, BytesGoOutAndComeBackUnchanged) {
    const std::string bytes = AwkwardBytes();
    HostHandle handle = NoHostHandle;
    ASSERT_EQ(files->Open(folder.Host("binary.dat"), HostOpenMode::CreateTruncate, handle), 0);
    std::size_t done = 0;
    ASSERT_EQ(files->Write(handle, bytes.data(), bytes.size(), done), 0);
    EXPECT_EQ(done, bytes.size());
    ASSERT_EQ(files->Close(handle), 0);
    EXPECT_TRUE(ReadBytes(folder / "binary.dat") == bytes) << "the file holds other bytes than were written";

    ASSERT_EQ(files->Open(folder.Host("binary.dat"), HostOpenMode::ExistingReadWrite, handle), 0);
    // Ten bytes more than the file has, so the read asks for 292 and must report 282.
    std::string back(bytes.size() + 10, '\0');
    ASSERT_EQ(files->Read(handle, back.data(), back.size(), done), 0) << "a short read is no error here";
    EXPECT_EQ(done, bytes.size());
    // Cuts off the zeros beyond the bytes read, which would spoil the comparison.
    back.resize(done);
    EXPECT_TRUE(back == bytes) << "other bytes were read than the file holds";
    // The position is now at the end of the file. The end is told by a count of 0, with the code
    // still 0.
    ASSERT_EQ(files->Read(handle, back.data(), back.size(), done), 0);
    EXPECT_EQ(done, 0u) << "at the end nothing more is read";
    EXPECT_EQ(files->Close(handle), 0);
}

// Offsets and sizes must pass through in 64 bits. Seeking past the end is allowed, and the one
// byte written there sets the file's length.
TEST_F(WindowsFiles, SeekAndSizeReachPast4GiB) {
    HostHandle handle = NoHostHandle;
    ASSERT_EQ(files->Open(folder.Host("large.dat"), HostOpenMode::CreateTruncate, handle), 0);
    // This is 5,368,709,123. Cut to 32 bits it would be 1,073,741,827, and the size below would
    // show it. The 5 must be 64 bits wide before the shift, as 5 << 30 does not fit an int.
    const std::uint64_t beyond = (std::uint64_t{5} << 30) + 3;
    std::size_t done = 0;
    ASSERT_EQ(files->Seek(handle, beyond), 0);
    ASSERT_EQ(files->Write(handle, "x", 1, done), 0);
    std::uint64_t size = 0;
    EXPECT_EQ(files->Size(handle, size), 0);
    EXPECT_EQ(size, beyond + 1);
    char byte = 0;
    // The write moved the position one byte on, so it has to be set back before the byte can be
    // read.
    ASSERT_EQ(files->Seek(handle, beyond), 0);
    ASSERT_EQ(files->Read(handle, &byte, 1, done), 0);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(files->Close(handle), 0);
}

// What is at the name before the open, for the table below.
enum class Before { Nothing, File, ReadOnlyFile, Folder, MissingFolder, DeviceName };

// Code is 0 on success, otherwise the DOS error: 2 for a missing file, 3 for a missing folder, 5
// for access denied. In contentAfter, "" means an empty file and nullptr means no file, so the two
// must not be mixed up.
struct OpenCase {
    const char* name;
    HostOpenMode mode;
    Before before;
    std::uint16_t code;
    const char* contentAfter;  // the file's bytes afterwards; nullptr when there is none
};

// Each row sets up target.dat, opens it in one mode, and then checks the code, the handle and what
// lies on disk. A refused open must leave the old bytes alone, so "old" is expected after a create
// over a read-only file.
TEST_F(WindowsFiles, OpenModesAnswerAndLeaveTheFileAsDosWould) {
    const OpenCase cases[] = {
        {"existing file", HostOpenMode::ExistingReadWrite, Before::File, 0, "old"},
        {"existing, missing", HostOpenMode::ExistingReadWrite, Before::Nothing, 2, nullptr},
        {"existing, in a missing folder", HostOpenMode::ExistingReadWrite, Before::MissingFolder, 3, nullptr},
        {"existing, read-only", HostOpenMode::ExistingReadWrite, Before::ReadOnlyFile, 5, "old"},
        {"existing, a folder", HostOpenMode::ExistingReadWrite, Before::Folder, 5, nullptr},
        {"existing, a device name", HostOpenMode::ExistingReadWrite, Before::DeviceName, 5, nullptr},
        {"create, free name", HostOpenMode::CreateTruncate, Before::Nothing, 0, ""},
        {"create over a file", HostOpenMode::CreateTruncate, Before::File, 0, ""},
        {"create over a read-only file", HostOpenMode::CreateTruncate, Before::ReadOnlyFile, 5, "old"},
        {"create over a folder", HostOpenMode::CreateTruncate, Before::Folder, 5, nullptr},
        {"create in a missing folder", HostOpenMode::CreateTruncate, Before::MissingFolder, 3, nullptr},
        {"create on a device name", HostOpenMode::CreateTruncate, Before::DeviceName, 5, nullptr},
        {"create new, free name", HostOpenMode::CreateExclusive, Before::Nothing, 0, ""},
        {"create new over a file", HostOpenMode::CreateExclusive, Before::File, 5, "old"},
        {"create new over a folder", HostOpenMode::CreateExclusive, Before::Folder, 5, nullptr},
        {"create new in a missing folder", HostOpenMode::CreateExclusive, Before::MissingFolder, 3, nullptr},
    };
    for (const OpenCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A new folder for each row, so that no row finds what an earlier one left.
        TempFolder here;
        // Two kinds of row replace this path below. The checks at the end still look at target.dat
        // in the row's folder, which shows that nothing was made there by mistake.
        std::string path = here.Host("target.dat");
        switch (test.before) {
            case Before::Nothing: break;
            case Before::File: WriteBytes(here / "target.dat", "old"); break;
            case Before::ReadOnlyFile:
                WriteBytes(here / "target.dat", "old");
                MakeReadOnly(here / "target.dat");
                break;
            case Before::Folder: fs::create_directory(here / "target.dat"); break;
            case Before::MissingFolder: path = here.Host("missing/target.dat"); break;
            case Before::DeviceName: path = here.Host("NUL"); break;
        }
        HostHandle handle = NoHostHandle;
        EXPECT_EQ(files->Open(path, test.mode, handle), test.code);
        EXPECT_EQ(handle != NoHostHandle, test.code == 0) << "a handle exactly on success";
        if (handle != NoHostHandle) {
            // No row expects a length of 99, so a Size that answers 0 without storing a result is
            // noticed.
            std::uint64_t size = 99;
            EXPECT_EQ(files->Size(handle, size), 0);
            // A row with code 0 must give contentAfter, because a std::string cannot be made from
            // nullptr.
            EXPECT_EQ(size, std::string(test.contentAfter).size()) << "opened at its old length, or empty";
            EXPECT_EQ(files->Close(handle), 0);
        }
        if (test.contentAfter != nullptr) {
            // Checked before the content, since ReadBytes returns an empty string for a missing
            // file too.
            EXPECT_TRUE(fs::is_regular_file(here / "target.dat"));
            EXPECT_EQ(ReadBytes(here / "target.dat"), test.contentAfter);
        } else if (test.before != Before::Folder) {
            // Rows with a folder at the name do not come here, because that folder is still there
            // and would count as existing.
            EXPECT_FALSE(fs::exists(here / "target.dat"));
        }
    }
}

// One link leads to a file and one to nothing. Following the first would empty or replace
// target.dat, and following the second would create nowhere.dat. Both creating modes and the
// rename must answer 5 instead and leave links and target as they are.
TEST_F(WindowsFiles, CreatingAndRenamingNeverGoThroughALink) {
    WriteBytes(folder / "target.dat", "kept");
    MAKE_LINK_OR_SKIP(folder.Host("target.dat"), "link.dat");
    MAKE_LINK_OR_SKIP(folder.Host("nowhere.dat"), "dangling.dat");
    for (const HostOpenMode mode : {HostOpenMode::CreateTruncate, HostOpenMode::CreateExclusive}) {
        for (const char* name : {"link.dat", "dangling.dat"}) {
            SCOPED_TRACE(std::string(name) + (mode == HostOpenMode::CreateTruncate ? ", create" : ", create new"));
            HostHandle handle = NoHostHandle;
            EXPECT_EQ(files->Open(folder.Host(name), mode, handle), 5);
            EXPECT_EQ(handle, NoHostHandle);
            EXPECT_TRUE(fs::is_symlink(folder / name)) << "the link stays a link";
        }
    }
    // One source serves both renames, which works only because a refused rename leaves it under
    // its old name.
    WriteBytes(folder / "old.dat", "moved");
    for (const char* name : {"link.dat", "dangling.dat"}) {
        SCOPED_TRACE(std::string(name) + ", rename onto it");
        EXPECT_EQ(files->RenameNoReplace(folder.Host("old.dat"), folder.Host(name)), 5);
        EXPECT_TRUE(fs::is_symlink(folder / name));
    }
    EXPECT_EQ(ReadBytes(folder / "old.dat"), "moved");
    EXPECT_EQ(ReadBytes(folder / "target.dat"), "kept") << "the link's target is untouched";
    EXPECT_FALSE(fs::exists(folder / "nowhere.dat")) << "nothing was made where the dangling link points";
}

TEST_F(WindowsFiles, CallsOnNoHandleAnswerInvalidHandle) {
    // The count and the size start at 1, not 0, so that the check of done below shows that it was
    // set to 0 although the calls failed.
    char byte = 0;
    std::size_t done = 1;
    std::uint64_t size = 1;
    EXPECT_EQ(files->Read(NoHostHandle, &byte, 1, done), 6);
    EXPECT_EQ(files->Write(NoHostHandle, &byte, 1, done), 6);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(files->Seek(NoHostHandle, 0), 6);
    EXPECT_EQ(files->Size(NoHostHandle, size), 6);
    EXPECT_EQ(files->Sync(NoHostHandle), 6);
    EXPECT_EQ(files->Close(NoHostHandle), 6);
}

// StillThere speaks of target.dat in the row's own folder. It is false for the missing rows as
// well, where no such file was made.
struct DeleteCase {
    const char* name;
    Before before;
    std::uint16_t code;
    bool stillThere;
};

TEST_F(WindowsFiles, DeleteRemovesAWritableFileOnly) {
    const DeleteCase cases[] = {
        {"a file", Before::File, 0, false},
        {"missing", Before::Nothing, 2, false},
        {"in a missing folder", Before::MissingFolder, 3, false},
        // Windows refuses to delete a read-only file, as DOS does.
        {"a read-only file", Before::ReadOnlyFile, 5, true},
        {"a folder", Before::Folder, 5, true},
    };
    for (const DeleteCase& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder here;
        std::string path = here.Host("target.dat");
        // A read-only file needs this step and the next, in this order, as it could not be written
        // once it is read-only.
        if (test.before == Before::File || test.before == Before::ReadOnlyFile) WriteBytes(here / "target.dat", "x");
        if (test.before == Before::ReadOnlyFile) MakeReadOnly(here / "target.dat");
        if (test.before == Before::Folder) fs::create_directory(here / "target.dat");
        if (test.before == Before::MissingFolder) path = here.Host("missing/target.dat");
        EXPECT_EQ(files->Delete(path), test.code);
        EXPECT_EQ(fs::exists(here / "target.dat"), test.stillThere);
    }
}

// NamesAfter is the whole content of the row's folder, in alphabetical order to match the sorted
// listing.
struct RenameCase {
    const char* name;
    const char* to;
    Before inTheWay;  // Nothing, File or Folder at the new name
    std::uint16_t code;
    std::vector<std::string> namesAfter;
};

// The codes follow from what is at the new name: 5 for a file or folder in the way, 3 when the
// folder to move into is missing. In both cases old.dat must stay.
TEST_F(WindowsFiles, RenameNeverReplacesAName) {
    const RenameCase cases[] = {
        {"to a free name", "new.dat", Before::Nothing, 0, {"new.dat"}},
        {"onto a file", "new.dat", Before::File, 5, {"new.dat", "old.dat"}},
        {"onto a folder", "new.dat", Before::Folder, 5, {"new.dat", "old.dat"}},
        {"into a missing folder", "missing/new.dat", Before::Nothing, 3, {"old.dat"}},
    };
    for (const RenameCase& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder here;
        WriteBytes(here / "old.dat", "moved");
        if (test.inTheWay == Before::File) WriteBytes(here / "new.dat", "in the way");
        if (test.inTheWay == Before::Folder) fs::create_directory(here / "new.dat");
        EXPECT_EQ(files->RenameNoReplace(here.Host("old.dat"), here.Host(test.to)), test.code);
        std::vector<HostEntry> entries;
        // A full listing, where a look at the two names would not do: it also shows that a rename
        // into a missing folder did not create that folder.
        ASSERT_EQ(files->ListFolder(here.Host(), entries), 0);
        std::vector<std::string> names;
        for (const HostEntry& entry : entries) names.push_back(entry.name);
        // ListFolder promises no order here, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, test.namesAfter);
        // The names show that new.dat is still there; its bytes show that it is still the same
        // file.
        if (test.inTheWay == Before::File) {
            EXPECT_EQ(ReadBytes(here / "new.dat"), "in the way");
        }
    }
    // The fixture's own folder is empty at this point, so the old name is missing and the answer
    // is 2.
    EXPECT_EQ(files->RenameNoReplace(folder.Host("missing.dat"), folder.Host("new.dat")), 2);
}

// The new spelling of the same name is the same file's, so the name counts as
// free: Windows gives the file the new spelling, wine keeps the old one. The
// DOS layer refuses such a rename before it gets here.
TEST_F(WindowsFiles, RenameToAnotherCaseOfItsNameKeepsTheFile) {
    WriteBytes(folder / "old.dat", "moved");
    EXPECT_EQ(files->RenameNoReplace(folder.Host("old.dat"), folder.Host("OLD.DAT")), 0);
    std::vector<HostEntry> entries;
    ASSERT_EQ(files->ListFolder(folder.Host(), entries), 0);
    // One entry means that the rename made no second file beside the first.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].name == "OLD.DAT" || entries[0].name == "old.dat") << entries[0].name;
    // Windows ignores case when it looks a name up, so the old spelling finds the file under
    // either one.
    EXPECT_EQ(ReadBytes(folder / "old.dat"), "moved");
}

TEST_F(WindowsFiles, ListingHasEveryEntryInItsSpelling) {
    WriteBytes(folder / "MiXed.Dat", "");
    WriteBytes(folder / "cntrl900.dat", "");
    WriteBytes(folder / "Spielstände.txt", "");
    WriteBytes(folder / "a rather long file name.das", "");
    fs::create_directory(folder / "Sub");
    // The entry already in the list must be gone afterwards: ListFolder replaces the content and
    // does not add to it.
    std::vector<HostEntry> entries{{"stale", false}};
    ASSERT_EQ(files->ListFolder(folder.Host(), entries), 0);
    std::map<std::string, bool> listed;
    // The map sorts by name, so the comparison below does not depend on the order of the listing.
    for (const HostEntry& entry : entries) listed[entry.name] = entry.isDirectory;
    const std::map<std::string, bool> expected = {
        {"MiXed.Dat", false},    {"Spielstände.txt", false}, {"Sub", true}, {"a rather long file name.das", false},
        {"cntrl900.dat", false},
    };
    EXPECT_EQ(listed, expected) << "no '.', no '..', no made-up 8.3 names, the names in UTF-8";

    // The answer is 3, path not found, both for a name that is missing and for one that is a file.
    EXPECT_EQ(files->ListFolder(folder.Host("missing"), entries), 3);
    EXPECT_EQ(files->ListFolder(folder.Host("cntrl900.dat"), entries), 3) << "a file is no folder";
    // The root is the one folder whose path ends in '/', and it has to be accepted in that form.
    ASSERT_EQ(files->ListFolder("C:/", entries), 0) << "the drive's root";
    EXPECT_FALSE(entries.empty());
}

// Creates through the UTF-8 interface and looks the file up by a wide name, so a wrong conversion
// cannot cancel itself out. Read in a one-byte code page, the two bytes of the ü would become two
// letters.
TEST_F(WindowsFiles, NamesAreUtf8AtTheInterface) {
    const std::string name = "Mühle am Fluß.dat";
    HostHandle handle = NoHostHandle;
    ASSERT_EQ(files->Open(folder.Host(name), HostOpenMode::CreateExclusive, handle), 0);
    EXPECT_EQ(files->Close(handle), 0);
    // Spelled with escapes, so that this name does not depend on the encoding of the source text.
    EXPECT_TRUE(fs::exists(folder.Path() / fs::path(L"M\u00FChle am Flu\u00DF.dat")));
    EXPECT_EQ(files->Examine(folder.Host(name), LinkPolicy::NoFollow).kind, HostFileInfo::Kind::Regular);
}

TEST_F(WindowsFiles, ExamineTellsWhatIsThere) {
    using Kind = HostFileInfo::Kind;
    WriteBytes(folder / "file.dat", "x");
    WriteBytes(folder / "readonly.dat", "x");
    MakeReadOnly(folder / "readonly.dat");
    fs::create_directory(folder / "folder");
    struct Case {
        const char* name;
        LinkPolicy links;
        Kind kind;
        bool writable;
    };
    // A missing file and a missing folder on the way both come out as Missing. Examine does not
    // tell them apart, whereas Open answers 2 and 3.
    const Case cases[] = {
        {"file.dat", LinkPolicy::NoFollow, Kind::Regular, true},
        {"readonly.dat", LinkPolicy::Follow, Kind::Regular, false},
        {"folder", LinkPolicy::NoFollow, Kind::Directory, true},
        {"missing.dat", LinkPolicy::Follow, Kind::Missing, false},
        {"missing/file.dat", LinkPolicy::NoFollow, Kind::Missing, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const HostFileInfo info = files->Examine(folder.Host(test.name), test.links);
        EXPECT_EQ(info.kind, test.kind);
        // For a missing name only the kind counts, so the writable value in those rows is not
        // compared.
        if (test.kind != Kind::Missing) {
            EXPECT_EQ(info.writable, test.writable);
        }
    }
    // A reserved name opens a device in every folder: Other on Windows, not
    // there at all under wine, and never a file to read or write.
    EXPECT_NE(files->Examine(folder.Host("NUL"), LinkPolicy::Follow).kind, Kind::Regular);
}

TEST_F(WindowsFiles, ExamineCountsHardLinksOfOneFile) {
    WriteBytes(folder / "one.dat", "x");
    // Holds the same byte as one.dat, so the different identity expected below cannot come from
    // the content.
    WriteBytes(folder / "other.dat", "x");
    std::error_code error;
    fs::create_hard_link(folder / "one.dat", folder / "two.dat", error);
    if (error) GTEST_SKIP() << "this file system makes no hard links: " << error.message();
    const HostFileInfo one = files->Examine(folder.Host("one.dat"), LinkPolicy::NoFollow);
    const HostFileInfo two = files->Examine(folder.Host("two.dat"), LinkPolicy::NoFollow);
    const HostFileInfo other = files->Examine(folder.Host("other.dat"), LinkPolicy::NoFollow);
    // The link count belongs to the file and not to the name, so it is 2 although only one.dat was
    // examined.
    EXPECT_EQ(one.links, 2u);
    EXPECT_EQ(other.links, 1u);
    EXPECT_EQ(one.device, two.device);
    EXPECT_EQ(one.identity, two.identity) << "two names of one file";
    EXPECT_NE(one.identity, other.identity);
}

// The policy decides which end of a link is examined. With NoFollow a dangling link is a
// SymbolicLink like any other; with Follow the same name is Missing, because its target is.
TEST_F(WindowsFiles, ExamineSeesALinkOrWhatItLeadsTo) {
    using Kind = HostFileInfo::Kind;
    WriteBytes(folder / "target.dat", "x");
    fs::create_directory(folder / "folder");
    MAKE_LINK_OR_SKIP(folder.Host("target.dat"), "link.dat");
    MAKE_LINK_OR_SKIP(folder.Host("nowhere.dat"), "dangling.dat");
    MAKE_LINK_OR_SKIP(folder.Host("folder"), "folderlink");
    struct Case {
        const char* name;
        LinkPolicy links;
        Kind kind;
    };
    const Case cases[] = {
        {"link.dat", LinkPolicy::NoFollow, Kind::SymbolicLink},     {"link.dat", LinkPolicy::Follow, Kind::Regular},
        {"dangling.dat", LinkPolicy::NoFollow, Kind::SymbolicLink}, {"dangling.dat", LinkPolicy::Follow, Kind::Missing},
        {"folderlink", LinkPolicy::Follow, Kind::Directory},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + (test.links == LinkPolicy::Follow ? ", followed" : ", itself"));
        EXPECT_EQ(files->Examine(folder.Host(test.name), test.links).kind, test.kind);
    }
    std::vector<HostEntry> entries;
    ASSERT_EQ(files->ListFolder(folder.Host(), entries), 0);
    for (const HostEntry& entry : entries)
        if (entry.name == "folderlink") {
            EXPECT_TRUE(entry.isDirectory) << "a link to a folder lists as a folder";
        }
}

// Times as the file services count them, from 1970, for a readable failure.
std::int64_t SystemNowNanoseconds() {
    // In 64 bits this count of nanoseconds lasts until the year 2262.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The stamp is identity, device and time of change. A new entry in the folder must move the time
// and leave the identity, so that the same folder is recognised after a change. The folder's time
// is first set far back, which makes the move certain.
TEST_F(WindowsFiles, FolderStampMovesWithTheFolderAndKeepsItsIdentity) {
    fs::create_directory(folder / "save");
    // An old time first, so that the change below must move it whatever the clock's tick.
    {
        // Windows opens a folder this way only with FILE_FLAG_BACKUP_SEMANTICS.
        // FILE_WRITE_ATTRIBUTES is the right that SetFileTime needs.
        HANDLE handle = CreateFileW((folder / "save").wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        // The low half comes first. Together they are 126,358,272,000,000,000 units; less the
        // 116,444,736,000,000,000 from 1601 to 1970 and times 100, that gives the
        // 991,353,600,000,000,000 ns expected below.
        const FILETIME year2001{0xCCFE0000, 0x01C0EA2D};  // 2001-06-01 00:00 UTC, in 100 ns since 1601
        // Only the last argument, the time of the last write, is set; a null pointer leaves the
        // other two times as they are.
        ASSERT_TRUE(SetFileTime(handle, nullptr, nullptr, &year2001));
        CloseHandle(handle);
    }
    HostStamp before;
    ASSERT_TRUE(files->FolderStamp(folder.Host("save"), before));
    EXPECT_NE(before.identity, 0u);
    EXPECT_EQ(before.modifiedNanoseconds, 991'353'600'000'000'000) << "2001-06-01 in nanoseconds since 1970";

    WriteBytes(folder / "save" / "new.dat", "");
    HostStamp after;
    ASSERT_TRUE(files->FolderStamp(folder.Host("save"), after));
    EXPECT_EQ(after.identity, before.identity) << "the same folder";
    // The volume's serial number, which with the identity tells one folder from another on another drive.
    BY_HANDLE_FILE_INFORMATION volume{};
    // Asks Windows directly, so that the device in the stamp is compared with a value that did not
    // pass through the file services.
    HANDLE probe = CreateFileW((folder / "save").wstring().c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileInformationByHandle(probe, &volume));
    CloseHandle(probe);
    EXPECT_EQ(after.device, volume.dwVolumeSerialNumber);
    EXPECT_NE(after.modifiedNanoseconds, before.modifiedNanoseconds) << "a new entry moves the stamp";
    const std::int64_t now = files->NowNanoseconds();
    // Leaves one second for the difference between the file system's time and the clock that
    // NowNanoseconds reads.
    EXPECT_LE(after.modifiedNanoseconds, now + 1'000'000'000);
    // A minute is wide enough for a slow run and far too narrow for a wrong starting year: counted
    // from 1601, the clock would be more than 11 billion seconds off.
    EXPECT_LT(std::llabs(now - SystemNowNanoseconds()), 60'000'000'000LL) << "the host's clock counts from 1970";

    HostStamp ignored;
    EXPECT_FALSE(files->FolderStamp(folder.Host("save/new.dat"), ignored)) << "a file is no folder";
    EXPECT_FALSE(files->FolderStamp(folder.Host("missing"), ignored));
}

// Goes by the real current folder of this process, which the test changes twice. Both answers must
// have '/' between the parts, and only a drive's root may end in one.
TEST_F(WindowsFiles, CurrentFolderIsTheProcessesOnItsRealDrive) {
    EXPECT_EQ(files->DefaultDriveRoot(), "C:/");
    // The current folder belongs to the whole process, so it is kept here and put back before the
    // answers are checked. Windows does not delete a folder that is some process's current one, so
    // the test has to leave it before the clean-up.
    const fs::path before = fs::current_path();
    fs::create_directory(folder / "Säve");
    fs::current_path(folder / "Säve");
    const std::string current = files->CurrentFolder();
    fs::current_path("C:\\");
    const std::string root = files->CurrentFolder();
    fs::current_path(before);

    EXPECT_EQ(current, folder.Host("Säve"));
    EXPECT_EQ(current.find('\\'), std::string::npos) << current;
    EXPECT_TRUE(current[0] >= 'A' && current[0] <= 'Z' && current[1] == ':')
        << "a drive letter in upper case: " << current;
    EXPECT_EQ(root, "C:/") << "a drive's root keeps its '/'";
}

TEST_F(WindowsFiles, SyncsPutAFileAndAFolderOnDisk) {
    HostHandle handle = NoHostHandle;
    ASSERT_EQ(files->Open(folder.Host("data.dat"), HostOpenMode::CreateTruncate, handle), 0);
    std::size_t done = 0;
    ASSERT_EQ(files->Write(handle, "data", 4, done), 0);
    // Sync works on an open handle and so comes before Close. SyncFolder takes a path and needs no
    // handle from the caller.
    EXPECT_EQ(files->Sync(handle), 0);
    EXPECT_EQ(files->Close(handle), 0);
    EXPECT_EQ(files->SyncFolder(folder.Host()), 0);
    EXPECT_EQ(files->SyncFolder(folder.Host("missing")), 3);
}

// A hold belongs to one HostFiles object and not to the process, so a second object in the same
// process is refused with 33, the DOS code for a lock violation. The object that has the hold may
// ask again and gets 0.
TEST_F(WindowsFiles, OneHolderOfAFolderAtATime) {
    const std::string save = folder.Host();
    auto other = MakeHostFiles();
    ASSERT_EQ(files->LockFolder(save), 0);
    EXPECT_EQ(files->LockFolder(save), 0) << "holding it again is no change";
    EXPECT_EQ(other->LockFolder(save), 33) << "a second holder is refused";
    EXPECT_EQ(files->LockFolder(save), 0) << "and the first still has it";

    // The hold keeps out holders only: the folder is read and changed as before.
    std::vector<HostEntry> entries;
    EXPECT_EQ(other->ListFolder(save, entries), 0);
    HostStamp stamp;
    EXPECT_TRUE(other->FolderStamp(save, stamp));
    HostHandle handle = NoHostHandle;
    // The file is made by the object without the hold, renamed by the holder and deleted by the
    // other one again, so the hold hinders neither side.
    ASSERT_EQ(other->Open(folder.Host("made.dat"), HostOpenMode::CreateExclusive, handle), 0);
    EXPECT_EQ(other->Close(handle), 0);
    EXPECT_EQ(files->RenameNoReplace(folder.Host("made.dat"), folder.Host("renamed.dat")), 0);
    EXPECT_EQ(other->Delete(folder.Host("renamed.dat")), 0);
    EXPECT_EQ(files->SyncFolder(save), 0);

    // The hold shows as a hidden file in the folder while it lasts, and goes with it.
    ASSERT_EQ(files->ListFolder(save, entries), 0);
    // Looks at entries by reference, so it answers for the latest listing. ListFolder has to be
    // called again before each use.
    const auto holdFile = [&] {
        return std::any_of(entries.begin(), entries.end(), [](const HostEntry& e) { return e.name == "s2slot.lck"; });
    };
    EXPECT_TRUE(holdFile());
    // A failed call returns a value with all bits set, the hidden bit included, so this line says
    // something only together with the check above that the file is there.
    EXPECT_NE(GetFileAttributesW((folder.Path() / "s2slot.lck").wstring().c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    // Destroying the object is how a hold is given up. The pointer is empty from here on, and only
    // other may be used.
    files.reset();
    ASSERT_EQ(other->ListFolder(save, entries), 0);
    EXPECT_FALSE(holdFile()) << "the hold's file is gone with its holder";
    EXPECT_EQ(other->LockFolder(save), 0) << "the hold ends with its holder";
    EXPECT_EQ(other->LockFolder(folder.Host("missing")), 3);
}

// The helper beside this test program that holds a folder until it is killed.
fs::path HolderProgram() {
    std::wstring self(MAX_PATH, L'\0');
    // With a null module this is the path of the running program. The call returns its length
    // without the final zero, and the resize cuts the buffer to that.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    // The helper has to lie in the same folder as the test program.
    return fs::path(self).parent_path() / "hold_folder.exe";
}

// A holder in another process keeps this one out, and one that is killed
// holds nothing: the system closes its handles, and the hold's file goes
// with its handle.
TEST_F(WindowsFiles, AHolderInAnotherProcessUntilItIsKilled) {
    ASSERT_TRUE(fs::exists(HolderProgram())) << HolderProgram();
    // The TRUE makes both ends of the pipe inheritable, which the child needs for the writing end.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reading = nullptr, writing = nullptr;
    ASSERT_TRUE(CreatePipe(&reading, &writing, &inherited, 0));
    // The reading end stays with this process, so only the writing end of the pipe is passed on.
    SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writing;
    // Errors go into the same pipe, so that a usage message from the helper appears in the failure
    // text.
    startup.hStdError = writing;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The quotes keep paths with blanks together as one argument each. CreateProcessW may write
    // into the command line, so it must be a string that can be changed.
    std::wstring command = L"\"" + HolderProgram().wstring() + L"\" \"" + folder.Path().wstring() + L"\"";
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child));
    // This process must give up its own writing end. While it stays open, the read below would
    // wait for ever if the helper ended without a word; once it is closed, the read fails instead.
    CloseHandle(writing);
    // The helper says "held" once it has the folder.
    char said[16] = {};
    DWORD got = 0;
    // The read waits until the helper writes, and the helper writes only after LockFolder has
    // answered. So "held" means that the hold is in place, and a refusal arrives as "code" and a
    // number.
    const bool held = ReadFile(reading, said, sizeof said - 1, &got, nullptr) && std::string(said, got) == "held";
    EXPECT_TRUE(held) << "the helper said: " << std::string(said, got);
    if (held) {
        EXPECT_EQ(files->LockFolder(folder.Host()), 33) << "the other process holds it";
    }
    // The helper sleeps without end, so it stops only here, with no chance to clean up after
    // itself.
    TerminateProcess(child.hProcess, 9);
    // TerminateProcess returns before the process is gone. Without the wait, the helper's handles
    // could still be open when the folder is locked below.
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(reading);
    EXPECT_EQ(files->LockFolder(folder.Host()), 0) << "a killed holder holds nothing";
    // Ends the hold just taken, so that its file has to be gone at the next line.
    files.reset();
    EXPECT_FALSE(fs::exists(folder / "s2slot.lck"));
}

// The system's words for an error come as one line in UTF-8, without the
// line end and the full stop that Windows puts after them.
TEST_F(WindowsFiles, ErrorsComeWithTheSystemsWordsOnOneLine) {
    HostHandle handle = NoHostHandle;
    EXPECT_EQ(files->Open(folder.Host("missing.dat"), HostOpenMode::ExistingReadWrite, handle), 2);
    // Open answers with a DOS code, while LastHostError keeps the Windows error behind it. For a
    // missing file both numbers are 2.
    EXPECT_EQ(files->LastHostError(), ERROR_FILE_NOT_FOUND);
    // The last number comes from HostErrorFor, so the Windows error chosen for a DOS code must
    // have a text as well.
    for (const int error :
         {static_cast<int>(ERROR_FILE_NOT_FOUND), static_cast<int>(ERROR_ACCESS_DENIED), files->HostErrorFor(101)}) {
        SCOPED_TRACE(error);
        const std::string message = files->HostErrorMessage(error);
        // Must end the test when it fails, since back() may not be called on an empty string.
        ASSERT_FALSE(message.empty());
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(message.back(), '.');
    }
    EXPECT_EQ(files->HostErrorFor(5), static_cast<int>(ERROR_ACCESS_DENIED));
}

// The copy of open files keeps every byte as it is; in a batch, each copy
// comes with its target's flush, and a source that ends first is a short
// read whose target is not flushed.
TEST_F(WindowsFiles, CopyOfOpenFilesAlsoInABatch) {
    const std::string bytes = AwkwardBytes();
    WriteBytes(folder / "source.dat", bytes);
    HostHandle from = NoHostHandle;
    HostHandle to = NoHostHandle;
    HostHandle batched = NoHostHandle;
    ASSERT_EQ(files->Open(folder.Host("source.dat"), HostOpenMode::ExistingReadWrite, from), 0);
    ASSERT_EQ(files->Open(folder.Host("target.dat"), HostOpenMode::CreateTruncate, to), 0);
    ASSERT_EQ(files->Open(folder.Host("batched.dat"), HostOpenMode::CreateTruncate, batched), 0);
    // Copy begins at the source's current position. From 4 on, 278 of the 282 bytes are left
    // although 282 are asked for, so the first word, "line", is missing from the target.
    ASSERT_EQ(files->Seek(from, 4), 0);
    std::uint64_t done = 0;
    ASSERT_EQ(files->Copy(from, to, bytes.size(), done), 0) << "a source that ends first is no error here";
    EXPECT_EQ(done, bytes.size() - 4);
    // One code comes back for each handle.
    const std::vector<std::uint16_t> codes = files->SyncTogether({from, to}, nullptr);
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{0, 0}));

    // Two rounds into the same open target, 281 bytes and then 1. Its position is not set back
    // between them, so the second copy follows the first and the file ends up with 282 bytes.
    for (const std::uint64_t count : {bytes.size() - 1, std::uint64_t{1}}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(files->Seek(from, 1), 0);
        // Counts the calls of the function below. It fills in one item at each call and returns
        // false when there is nothing more to hand out.
        int given = 0;
        const std::vector<HostAnswer> answers = files->SyncAsTheyCome([&](HostBatchItem& item) {
            switch (given++) {
                // Each kind uses its own fields: a copy has two handles and a count, a sync only
                // the target handle, a folder only the path. The rest stay empty.
                case 0: item = {HostBatchItem::Kind::Copy, from, batched, count, {}}; return true;
                case 1: item = {HostBatchItem::Kind::Sync, NoHostHandle, to, 0, {}}; return true;
                case 2:
                    item = {HostBatchItem::Kind::Folder, NoHostHandle, NoHostHandle, 0, folder.Host("")};
                    return true;
                default: return false;
            }
        });
        // The answers are read by index below, so their number has to be right first.
        ASSERT_EQ(answers.size(), 3u);
        EXPECT_EQ(answers[0].code, 0);
        EXPECT_EQ(answers[1].code, 0);
        EXPECT_EQ(answers[2].code, 0);
    }
    // The second copy found its source at the end: nothing more to copy is a short read.
    ASSERT_EQ(files->Seek(from, bytes.size()), 0);
    int given = 0;
    const std::vector<HostAnswer> shortCopy = files->SyncAsTheyCome([&](HostBatchItem& item) {
        if (given++ > 0) return false;
        item = {HostBatchItem::Kind::Copy, from, batched, 1, {}};
        return true;
    });
    ASSERT_EQ(shortCopy.size(), 1u);
    EXPECT_EQ(shortCopy[0].code, DosCode::ShortRead);
    EXPECT_EQ(files->Close(from), 0);
    EXPECT_EQ(files->Close(to), 0);
    EXPECT_EQ(files->Close(batched), 0);
    EXPECT_TRUE(ReadBytes(folder / "target.dat") == bytes.substr(4));
    // The first round wrote bytes 1 to 281 and the second byte 1 again, the "i" of "line". A
    // target rewound between the rounds would have come out one byte shorter.
    EXPECT_TRUE(ReadBytes(folder / "batched.dat") == bytes.substr(1, bytes.size() - 1) + bytes.substr(1, 1));
}

// Not following links, the open refuses a link and opens a plain file.
TEST_F(WindowsFiles, OpenWithoutFollowingRefusesALink) {
    WriteBytes(folder / "plain.dat", "plain");
    HostHandle handle = NoHostHandle;
    ASSERT_EQ(files->Open(folder.Host("plain.dat"), HostOpenMode::ExistingNoLink, handle), 0);
    EXPECT_EQ(files->Close(handle), 0);
    // The target is a bare name, which is looked up from the folder the link is in.
    MAKE_LINK_OR_SKIP("plain.dat", "link.dat");
    EXPECT_EQ(files->Open(folder.Host("link.dat"), HostOpenMode::ExistingNoLink, handle), 5);
    EXPECT_EQ(handle, NoHostHandle);
    // The same link opens when links may be followed, so the refusal above comes from the mode and
    // not from the link or its target.
    ASSERT_EQ(files->Open(folder.Host("link.dat"), HostOpenMode::ExistingReadWrite, handle), 0);
    EXPECT_EQ(files->Close(handle), 0);
}

}  // namespace
}  // namespace s2
