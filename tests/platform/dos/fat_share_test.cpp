// A real FAT file system through FUSE: a small image made with mkfs.vfat and
// mounted read-write with fusefat in a temporary folder (support/fat_volume.hpp). FAT knows neither
// the no-replace rename nor hard links, so every rename takes the checked
// plain rename; its names are blind to case, its folders' stamps count in two
// seconds, and the root folder of the volume has none at all. Where /dev/fuse
// cannot be used or the machine will not mount, the tests are skipped and say
// why; the tools themselves come with tools/install-deps.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_files.hpp"
#include "platform/posix/posix_files.hpp"
#include "support/dos_calls.hpp"
#include "support/fat_volume.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

namespace fs = std::filesystem;

// Ends the test unless the volume is mounted: skipped for the machine's
// reasons, failed for a missing tool.
#define MOUNT_FAT_OR_SKIP(volume)                                   \
    do {                                                            \
        if ((volume).ToolMissing()) FAIL() << (volume).WhyNot();    \
        if (!(volume).Mounted()) GTEST_SKIP() << (volume).WhyNot(); \
    } while (false)

const char* const Prefixes[] = {"cntrl", "conti", "compy", "deskt", "trans", "world", "mails"};
const std::string Insel = "'Insel'-51:00";

// Where in the volume the save folder lies: the root has no stamp at all, a
// folder one of two seconds.
struct Place {
    const char* what;
    const char* folder;  // under the test's drive C:, the volume mounted at "FAT"
};
const Place Places[] = {{"the root of the volume", "FAT"}, {"a folder of the volume", "FAT/SIEDLER2/SAVE"}};

std::vector<std::string> Names(const std::map<std::string, std::string>& contents) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : contents) names.push_back(name);
    return names;
}

TEST(FatShare, RenameRefusesToOverwriteAndWorksThroughTheCheckedFallback) {
    for (const Place& place : Places) {
        SCOPED_TRACE(place.what);
        TempDir drive;
        fs::create_directory(drive / "FAT");
        FatVolume volume(drive / "FAT", 16 * 1024 * 1024);
        MOUNT_FAT_OR_SKIP(volume);
        const fs::path save = drive.Path() / place.folder;
        fs::create_directories(save);
        auto posixHost = std::make_unique<PosixHostFiles>();
        const PosixHostFiles& host = *posixHost;
        DosFiles files(std::move(posixHost), drive.Path().generic_string(), save.generic_string());
        ASSERT_EQ(files.LockFolder(""), DosCode::Ok);
        WriteFile(save / "cntrl900.dat", "slot");
        WriteFile(save / "cntrl900.bak", "backup");
        WriteFile(save / "conti900.dat", "other slot");

        for (const char* target : {"cntrl900.bak", "CNTRL900.BAK", "Cntrl900.Bak", "conti900.dat"}) {
            SCOPED_TRACE(target);
            EXPECT_EQ(files.Rename("cntrl900.dat", target), DosCode::AccessDenied);
        }
        EXPECT_EQ(ReadFile(save / "cntrl900.dat"), "slot");
        EXPECT_EQ(ReadFile(save / "cntrl900.bak"), "backup");
        EXPECT_EQ(ReadFile(save / "conti900.dat"), "other slot");

        // Made by another program after our last look: the host's own check refuses it.
        WriteFile(save / "mails900.bak", "made elsewhere");
        EXPECT_EQ(files.Rename("conti900.dat", "MAILS900.BAK"), DosCode::AccessDenied);
        EXPECT_EQ(ReadFile(save / "mails900.bak"), "made elsewhere");

        ASSERT_EQ(files.Delete("cntrl900.bak"), DosCode::Ok);
        ASSERT_EQ(files.Rename("CNTRL900.DAT", "cntrl900.bak"), DosCode::Ok);
        EXPECT_EQ(host.Seams().lastRenameStrategy, RenameStrategy::CheckThenRename)
            << "FAT through FUSE has neither the no-replace rename nor hard links";
        EXPECT_EQ(ReadFile(save / "cntrl900.bak"), "slot");
        EXPECT_EQ(OpenAndClose(files, "cntrl900.dat"), DosCode::FileNotFound);
        EXPECT_EQ(OpenAndClose(files, "cntrl900.bak"), DosCode::Ok);
        EXPECT_EQ(files.CommitFolder(""), DosCode::Ok);
    }
}

// FAT refuses the no-replace rename and hard links; the first rename in a
// folder learns that, and every later one there is the plain rename alone.
TEST(FatShare, AFolderLearnsWhatItLacksAndRenamesWithOneCallAfterTheFirst) {
    for (const Place& place : Places) {
        SCOPED_TRACE(place.what);
        TempDir drive;
        fs::create_directory(drive / "FAT");
        FatVolume volume(drive / "FAT", 16 * 1024 * 1024);
        MOUNT_FAT_OR_SKIP(volume);
        const fs::path save = drive.Path() / place.folder;
        fs::create_directories(save);
        auto posixHost = std::make_unique<PosixHostFiles>();
        const PosixHostFiles& host = *posixHost;
        DosFiles files(std::move(posixHost), drive.Path().generic_string(), save.generic_string());
        ASSERT_EQ(files.LockFolder(""), DosCode::Ok);
        for (const char* prefix : Prefixes) WriteFile(save / (std::string(prefix) + "900.s2n"), prefix);

        std::vector<std::uint64_t> calls;
        for (const char* prefix : Prefixes) {
            const std::uint64_t before = host.Seams().renameCalls;
            ASSERT_EQ(files.Rename(std::string(prefix) + "900.s2n", std::string(prefix) + "900.dat"), DosCode::Ok);
            calls.push_back(host.Seams().renameCalls - before);
        }
        // The folder's lack of both is learned once: the later renames go straight to the plain one.
        EXPECT_EQ(calls, (std::vector<std::uint64_t>{3, 1, 1, 1, 1, 1, 1}))
            << "renameat2 and link once, then the plain rename alone";
        EXPECT_EQ(host.Seams().lastRenameStrategy, RenameStrategy::CheckThenRename);
        // What it learned changes nothing of what a rename refuses.
        EXPECT_EQ(files.Rename("cntrl900.dat", "CONTI900.DAT"), DosCode::AccessDenied);
        for (const char* prefix : Prefixes) EXPECT_EQ(ReadFile(save / (std::string(prefix) + "900.dat")), prefix);
    }
}

// A name made by another program right after our own change, in the same
// stamp step of two seconds (or in a folder without stamp), is still seen.
TEST(FatShare, AFileMadeElsewhereRightAfterOurOwnChangeIsSeen) {
    for (const Place& place : Places) {
        SCOPED_TRACE(place.what);
        TempDir drive;
        fs::create_directory(drive / "FAT");
        FatVolume volume(drive / "FAT", 16 * 1024 * 1024);
        MOUNT_FAT_OR_SKIP(volume);
        const fs::path save = drive.Path() / place.folder;
        fs::create_directories(save);
        DosFiles files(drive.Path().generic_string(), save.generic_string());
        FileHandle handle = -1;
        ASSERT_EQ(files.CreateNew("cntrl900.s2n", handle), DosCode::Ok);
        ASSERT_EQ(files.Commit(handle), DosCode::Ok);
        ASSERT_EQ(files.Close(handle), DosCode::Ok);
        WriteFile(save / "intruder.dat", "x");
        EXPECT_EQ(OpenAndClose(files, "INTRUDER.DAT"), DosCode::Ok);
        EXPECT_EQ(files.CreateNew("intruder.dat", handle), DosCode::AccessDenied);
        EXPECT_TRUE(files.FindEntry("cntrl900.s2n").present);
        EXPECT_EQ(files.FindEntry("cntrl900.s2n").spellings, 1u);
    }
}

// Slot 0 filled (#7 "Alte Welt") with its files and an older generation of
// backups; the installation of source 001 replaces the files, keeps the
// previous ones as backups and gives dir.dat the new title.
TEST(FatShare, InstallationIntoAFilledSlotWorksAndMakesItsBackups) {
    for (const Place& place : Places) {
        SCOPED_TRACE(place.what);
        TestProgram p(place.folder);
        // The folder the program was started in is made again inside the volume.
        const fs::path save = p.dir.Path() / place.folder;
        fs::remove_all(p.dir / "FAT" / "SIEDLER2");
        FatVolume volume(p.dir / "FAT", 16 * 1024 * 1024);
        MOUNT_FAT_OR_SKIP(volume);
        fs::create_directories(save);
        WriteSourceSet(save, "001.das", "Insel", 1'468'800);
        for (int k = 0; k < 7; ++k) {
            WriteFile(save / (std::string(Prefixes[k]) + "900.dat"), "previous " + std::to_string(k));
            WriteFile(save / (std::string(Prefixes[k]) + "900.bak"), "older " + std::to_string(k));
        }
        const std::string dirDat = DirDatBytes(41, {{7, "Alte Welt"}});
        WriteFile(save / "dir.dat", dirDat);
        std::map<std::string, std::string> sources;
        for (const char* prefix : Prefixes) {
            const std::string name = std::string(prefix) + "001.das";
            sources[name] = ReadFile(save / name);
        }

        p.Start();
        p.Press(Key::Return);
        p.Press(Key::Char('j'));
        EXPECT_FALSE(p.RunLoop());

        std::map<std::string, std::string> expected = sources;
        for (int k = 0; k < 7; ++k) {
            std::string installed = sources[std::string(Prefixes[k]) + "001.das"];
            if (k == 0) installed[120] = 2;
            if (k == 6) installed[9] = 0;
            expected[std::string(Prefixes[k]) + "900.dat"] = installed;
            expected[std::string(Prefixes[k]) + "900.bak"] = "previous " + std::to_string(k);
        }
        std::string updated = dirDat;
        updated.replace(4 + 7, Insel.size() + 1, Insel + '\0');
        expected["dir.dat"] = updated;
        // Outcomes only: whatever the installation made on its way is gone
        // again; the kept records stay, and their bytes have tests of their own.
        std::map<std::string, std::string> contents = FolderContents(save);
        EXPECT_EQ(contents.erase("s2slot.bkr"), 1u);
        EXPECT_EQ(Names(contents), Names(expected));
        for (const auto& [name, bytes] : expected) {
            const auto found = contents.find(name);
            EXPECT_TRUE(found != contents.end() && found->second == bytes) << name << " is not as expected";
        }
        EXPECT_EQ(p.state->slots.SlotLines[0], "#7    " + Insel);
    }
}

// A failure once dir.dat already names the new savegame: the undo puts
// dir.dat's bytes back on this file system too, which drops a write that
// follows a read on the same descriptor.
TEST(FatShare, AFailedInstallationPutsDirDatBackOnFat) {
    const Place& place = Places[0];
    TestProgram p(place.folder);
    const fs::path save = p.dir.Path() / place.folder;
    fs::remove_all(p.dir / "FAT" / "SIEDLER2");
    FatVolume volume(p.dir / "FAT", 16 * 1024 * 1024);
    MOUNT_FAT_OR_SKIP(volume);
    fs::create_directories(save);
    WriteSourceSet(save, "001.das", "Insel", 1'468'800);
    for (int k = 0; k < 7; ++k)
        WriteFile(save / (std::string(Prefixes[k]) + "900.dat"), "previous " + std::to_string(k));
    WriteFile(save / "dir.dat", DirDatBytes(41, {{7, "Alte Welt"}}));
    p.Start();
    const std::map<std::string, std::string> before = FolderContents(save);
    // The commit of dir.dat's new bytes fails: they were written, and must go.
    bool dirDatWritten = false, failed = false;
    p.files.Seams().faultHook = [&](DosOperation operation, std::uint64_t) -> std::uint16_t {
        if (operation == DosOperation::Seek) dirDatWritten = true;  // only dir.dat's write seeks
        if (dirDatWritten && !failed && operation == DosOperation::Commit) {
            failed = true;
            return DosCode::ShortWrite;
        }
        return 0;
    };
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    EXPECT_THROW(p.RunLoop(), RuntimeError);
    ASSERT_TRUE(failed);
    const std::map<std::string, std::string> after = FolderContents(save);
    EXPECT_EQ(Names(after), Names(before));
    EXPECT_TRUE(after.at("dir.dat") == before.at("dir.dat")) << "dir.dat keeps the new title";
}

}  // namespace
}  // namespace s2::test
