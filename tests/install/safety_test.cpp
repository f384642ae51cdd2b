// What stands in the way of an installation: links, names held twice, a
// source too large to copy whole, and a parked name left over. Each stops the
// installation with the save directory (and everything outside it) as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/dos/runtime_error.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

namespace fs = std::filesystem;
using Folder = std::map<std::string, std::string>;

// Symbolic links by name and target, which FolderContents cannot show.
std::map<std::string, std::string> Links(const fs::path& folder) {
    std::map<std::string, std::string> links;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_symlink()) links[entry.path().filename().string()] = fs::read_symlink(entry.path()).string();
    return links;
}

// Every file by name with its bytes; a file too large to read in a test (the
// sparse source) by its size and time stamp.
Folder Snapshot(const fs::path& folder) {
    Folder snapshot;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && entry.file_size() > (1u << 20))
            snapshot[name] = std::to_string(entry.file_size()) + " bytes, stamp " +
                             std::to_string(entry.last_write_time().time_since_epoch().count());
        else
            snapshot[name] = entry.is_regular_file() ? ReadFile(entry.path()) : "<other>";
    }
    return snapshot;
}

// Source 001, slot 900 filled with its files and backups, the program started.
void Prepare(TestProgram& p) {
    WriteSourceSet(p.dir.Path(), "001.das", "Insel", 1'468'800, 700);
    for (int k = 1; k <= 7; ++k) {
        WriteFile(p.dir / SlotFileName(k, 0), "previous " + Prefix(k));
        WriteFile(p.dir / BackupFileName(k, 0), "older " + Prefix(k));
    }
    std::vector<FixtureRecord> records(11);
    records[0] = {5, "Vorher"};
    WriteFile(p.dir / "dir.dat", DirDatBytes(41, records));
}

[[nodiscard]] std::uint16_t InstallExpectingStop(TestProgram& p) {
    p.Start();
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    try {
        p.RunLoop();
    } catch (const RuntimeError& error) {
        EXPECT_EQ(ErrorReport(error).find("Undo"), std::string::npos) << ErrorReport(error);
        return error.code;
    }
    ADD_FAILURE() << "the installation went through";
    return 0;
}

struct Case {
    const char* name;
    std::function<void(TestProgram&, const fs::path& outside)> arrange;
    std::uint16_t code;
};

void ExpectStopWithNothingChanged(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        TempDir outside;
        Prepare(p);
        c.arrange(p, outside.Path());
        const Folder before = Snapshot(p.dir.Path());
        const auto linksBefore = Links(p.dir.Path());
        const Folder outsideBefore = FolderContents(outside.Path());
        EXPECT_EQ(InstallExpectingStop(p), c.code);
        EXPECT_EQ(Snapshot(p.dir.Path()), before);
        EXPECT_EQ(Links(p.dir.Path()), linksBefore);
        EXPECT_EQ(FolderContents(outside.Path()), outsideBefore) << "something outside the save directory changed";
        EXPECT_EQ(p.files.OpenFileCount(), 0u);
    }
}

// Whether this system lets the tests make symbolic links (wine does not).
bool SymbolicLinksCanBeMade() {
    TempDir dir;
    std::error_code error;
    fs::create_symlink(dir / "target", dir / "link", error);
    return !error;
}

TEST(InstallSafety, LinksInTheWayStopWithTheDirectoryAsBefore) {
    if (!SymbolicLinksCanBeMade()) GTEST_SKIP() << "this system cannot make symbolic links";
    ExpectStopWithNothingChanged({
        {"a dangling link in place of an absent slot file",
         [](TestProgram& p, const fs::path& outside) {
             fs::remove(p.dir / "deskt900.dat");
             fs::create_symlink(outside / "victim.dat", p.dir / "deskt900.dat");
         },
         DosCode::AccessDenied},
        {"a link to a read-only file in place of a slot file",
         [](TestProgram& p, const fs::path& outside) {
             WriteFile(outside / "victim.dat", "not the game's");
             MakeReadOnly(outside / "victim.dat");
             fs::remove(p.dir / "world900.dat");
             fs::create_symlink(outside / "victim.dat", p.dir / "world900.dat");
         },
         DosCode::AccessDenied},
    });
}

// Whether two names that differ only in case are two files here (not on
// Windows, nor on FAT).
bool CaseTwinsCanBeMade() {
    TempDir dir;
    WriteFile(dir / "twin", "one");
    WriteFile(dir / "TWIN", "two");
    return ReadFile(dir / "twin") == "one";
}

TEST(InstallSafety, CaseTwinsInTheWayStopWithTheDirectoryAsBefore) {
    if (!CaseTwinsCanBeMade()) GTEST_SKIP() << "this file system keeps no two names that differ only in case";
    ExpectStopWithNothingChanged({
        {"a case twin of a slot file",
         [](TestProgram& p, const fs::path&) { WriteFile(p.dir / "COMPY900.DAT", "twin, never backed up"); },
         DosCode::AccessDenied},
        {"a case twin of a backup",
         [](TestProgram& p, const fs::path&) { WriteFile(p.dir / "Trans900.Bak", "twin of the older backup"); },
         DosCode::AccessDenied},
    });
}

TEST(InstallSafety, NamesAndSizesInTheWayStopWithTheDirectoryAsBefore) {
    ExpectStopWithNothingChanged({
        {"a parked name left in the way",
         [](TestProgram& p, const fs::path&) { WriteFile(p.dir / "mails900.s2o", "someone's file"); },
         DosCode::AccessDenied},
        {"a source of 4 GiB (sparse)",
         [](TestProgram& p, const fs::path&) { fs::resize_file(p.dir / "world001.das", 4ull << 30); },
         DosCode::ShortRead},
    });
}

// A slot file that is itself a link to a savegame elsewhere: the link is
// moved to the backup name, as any slot file is, and what it points to stays.
TEST(InstallSafety, LinkThatIsASlotFileBecomesTheBackup) {
    if (!SymbolicLinksCanBeMade()) GTEST_SKIP() << "this system cannot make symbolic links";
    TestProgram p;
    TempDir outside;
    Prepare(p);
    WriteFile(outside / "kept.dat", "savegame kept elsewhere");
    fs::remove(p.dir / "cntrl900.dat");
    fs::create_symlink(outside / "kept.dat", p.dir / "cntrl900.dat");
    p.Start();
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    EXPECT_FALSE(p.RunLoop());
    EXPECT_TRUE(fs::is_symlink(p.dir / "cntrl900.bak"));
    EXPECT_EQ(fs::read_symlink(p.dir / "cntrl900.bak"), outside / "kept.dat");
    EXPECT_FALSE(fs::is_symlink(p.dir / "cntrl900.dat"));
    EXPECT_EQ(ReadFile(outside / "kept.dat"), "savegame kept elsewhere");
}

}  // namespace
}  // namespace s2::test
