// A real FAT file system through FUSE: a small image made with mkfs.vfat and
// mounted read-write with fusefat in a temporary folder. FAT knows neither
// the no-replace rename nor hard links, so every rename takes the checked
// plain rename; its names are blind to case, its folders' stamps count in two
// seconds, and the root folder of the volume has none at all. Where /dev/fuse
// cannot be used or the machine will not mount, the tests are skipped and say
// why; the tools themselves come with tools/install-deps.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos_files.hpp"
#include "platform/posix/posix_files.hpp"
#include "support/dos_calls.hpp"
#include "support/test_host.hpp"

extern char** environ;

namespace s2::test {
namespace {

namespace fs = std::filesystem;

constexpr long FuseSuperMagic = 0x65735546;

// The full path of a program on PATH, or "" when there is none.
std::string Program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    dirs += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, colon - start)) / name;
        if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = colon + 1;
    }
    return "";
}

// Runs a program with its output into log; its pid, or -1.
pid_t Spawn(std::vector<std::string> words, const fs::path& log) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Runs a program to its end; true when it exited with 0.
bool Run(const std::vector<std::string>& words, const fs::path& log) {
    const pid_t child = Spawn(words, log);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool IsFuseMount(const fs::path& folder) {
    struct statfs info {};
    return statfs(folder.c_str(), &info) == 0 && info.f_type == FuseSuperMagic;
}

// A FAT image of 16 MiB mounted at mountPoint (an empty folder) for as long as
// this lives: fusefat runs in the foreground as this process's child, and is
// unmounted with fusermount -u (lazily, if it stays busy) whatever the test did.
class FatVolume {
public:
    explicit FatVolume(const fs::path& mountPoint) : mountPoint_(mountPoint) { Mount(); }
    ~FatVolume() { Unmount(); }
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;

    bool Mounted() const { return daemon_ > 0; }
    // Why the volume is not mounted; empty when it is.
    const std::string& WhyNot() const { return whyNot_; }
    // A missing tool is the project's own install step missing, not the machine's limit.
    bool ToolMissing() const { return toolMissing_; }

private:
    void Mount() {
        const std::string mkfs = Program("mkfs.vfat"), fusefat = Program("fusefat");
        fusermount_ = Program("fusermount");
        if (fusermount_.empty()) fusermount_ = Program("fusermount3");
        if (mkfs.empty() || fusefat.empty() || fusermount_.empty()) {
            toolMissing_ = true;
            whyNot_ =
                "mkfs.vfat (dosfstools), fusefat or fusermount (fuse) is not installed; "
                "tools/install-deps installs them";
            return;
        }
        const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0) {
            whyNot_ = std::string("/dev/fuse cannot be opened here (") + std::strerror(errno) +
                      "): no FUSE on this machine or in this container";
            return;
        }
        close(fuse);
        const fs::path image = work_ / "fat.img";
        log_ = work_ / "fusefat.log";
        const fs::path mkfsLog = work_ / "mkfs.log";
        WriteFile(image, "");
        fs::resize_file(image, 16 * 1024 * 1024);
        // No volume label: fusefat would list it as a file of the root folder.
        if (!Run({mkfs, image.string()}, mkfsLog)) {
            whyNot_ = "mkfs.vfat failed: " + Said(mkfsLog);
            return;
        }
        // -f keeps fusefat in the foreground as our child, -s on one thread.
        const pid_t daemon = Spawn({fusefat, "-f", "-s", "-o", "rw+", image.string(), mountPoint_.string()}, log_);
        if (daemon <= 0) {
            whyNot_ = "fusefat could not be started";
            return;
        }
        for (int wait = 0; wait < 100 && !IsFuseMount(mountPoint_); ++wait) {
            int status = 0;
            if (waitpid(daemon, &status, WNOHANG) == daemon) {
                whyNot_ = "fusefat ended without mounting: " + Said(log_);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        daemon_ = daemon;
        if (!IsFuseMount(mountPoint_)) {
            whyNot_ = "fusefat did not mount within 5 s: " + Said(log_);
            Unmount();
        }
    }

    void Unmount() {
        if (daemon_ <= 0) return;
        bool unmounted = !IsFuseMount(mountPoint_);
        for (int attempt = 0; attempt < 20 && !unmounted; ++attempt) {
            unmounted = Run({fusermount_, "-u", mountPoint_.string()}, log_) || !IsFuseMount(mountPoint_);
            if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!unmounted) Run({fusermount_, "-u", "-z", mountPoint_.string()}, log_);
        for (int wait = 0; wait < 50; ++wait) {
            if (waitpid(daemon_, nullptr, WNOHANG) == daemon_) {
                daemon_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(daemon_, SIGKILL);
        waitpid(daemon_, nullptr, 0);
        daemon_ = -1;
    }

    // What a tool said of its failure: FUSE's own lines start with "fuse:"
    // (fusefat's others report on the volume); else its last line.
    static std::string Said(const fs::path& log) {
        std::error_code ignored;
        if (!fs::exists(log, ignored)) return "(nothing said)";
        std::istringstream lines(ReadFile(log));
        std::string said, last;
        for (std::string line; std::getline(lines, line); last = line)
            if (line.rfind("fuse:", 0) == 0) said += (said.empty() ? "" : "; ") + line;
        return said.empty() ? last : said;
    }

    fs::path mountPoint_;
    TempDir work_;
    fs::path log_;
    std::string fusermount_;
    pid_t daemon_ = -1;
    std::string whyNot_;
    bool toolMissing_ = false;
};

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
        FatVolume volume(drive / "FAT");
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
        FatVolume volume(drive / "FAT");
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
        FatVolume volume(drive / "FAT");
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
        FatVolume volume(p.dir / "FAT");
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
    FatVolume volume(p.dir / "FAT");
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
