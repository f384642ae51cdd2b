// DOS file services on real files, in what only a POSIX host can set up: a
// write the host stores only part of (a file size limit), sparse files past
// 32 bits, and the folder lock held by another process made with fork. The
// Windows host's folder lock has tests/windows/windows_files_test.cpp.

#include "platform/dos/dos_files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/save_directory_hold.hpp"
#include "platform/host/folder_hold.hpp"
#include "platform/host/host_batch.hpp"
#include "platform/posix/posix_files.hpp"
#include "support/dos_calls.hpp"
#include "support/host_abilities.hpp"
#include "support/test_host.hpp"

namespace s2 {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using Folder = test::DosFolder;

// A file size limit makes the host store only part of a write, as a full disk would.
TEST(DosFiles, WriteThatStoresFewerBytesIsShortWrite) {
    Folder f;
    FileHandle handle = -1;
    ASSERT_EQ(f.files.Create("cntrl900.dat", handle), DosCode::Ok);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::uint16_t code = f.files.Write(handle, "0123456789ABCDEF", 16);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, DosCode::ShortWrite);
    EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
    EXPECT_EQ(ReadFile(f / "cntrl900.dat"), "0123456789");
}

TEST(DosFiles, SizeOfAFileThatDoesNotFitThirtyTwoBitsIsShortRead) {
    struct Case {
        const char* what;
        std::uint64_t bytes;
        std::uint16_t code;
        std::uint32_t size;
    };
    constexpr std::uint64_t FourGiB = std::uint64_t{1} << 32;
    const Case cases[] = {
        {"4 GiB less one byte", FourGiB - 1, DosCode::Ok, 0xFFFF'FFFFu},
        {"4 GiB", FourGiB, DosCode::ShortRead, 0},
        {"4 GiB and one byte", FourGiB + 1, DosCode::ShortRead, 0},
        {"5 GiB and 700 bytes, which modulo 2^32 would look small", FourGiB + (std::uint64_t{1} << 30) + 700,
         DosCode::ShortRead, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        WriteFile(f / "world001.das", "");
        // A sparse file: it takes no room on the disk.
        ASSERT_EQ(truncate((f / "world001.das").c_str(), static_cast<off_t>(c.bytes)), 0);
        FileHandle handle = -1;
        ASSERT_EQ(f.files.Open("world001.das", handle), DosCode::Ok);
        std::uint32_t size = 12345;
        EXPECT_EQ(f.files.Size(handle, size), c.code);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(f.files.Close(handle), DosCode::Ok);
    }
}

// ------------------------------------------------------------- deleting

// A deleted file's space may be given back a moment later, but its name goes
// at once, whatever the name stood for: the name is free for a new file, the
// folder lists nothing in its place and can be removed, and what the name
// shared with others (a link's target, a second hard link, a reader's open
// file) stays as it was.
TEST(DosFiles, DeleteTakesTheNameAtOnceWhateverItStandsFor) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& name, const fs::path& outside)> make;
        std::string outsideAfter;  // what the file beside the folder holds afterwards
    };
    const std::string data(300'000, 'd');
    const Case cases[] = {
        {"a file with data", [&](const fs::path& name, const fs::path&) { WriteFile(name, data); }, "outside"},
        {"an empty file", [](const fs::path& name, const fs::path&) { WriteFile(name, ""); }, "outside"},
        {"a file only writable",
         [&](const fs::path& name, const fs::path&) {
             WriteFile(name, data);
             fs::permissions(name, fs::perms::owner_write);
         },
         "outside"},
        {"a link to a file outside",
         [](const fs::path& name, const fs::path& outside) { fs::create_symlink(outside, name); }, "outside"},
        {"one of two hard links",
         [](const fs::path& name, const fs::path& outside) {
             fs::remove(outside);
             WriteFile(name, "shared");
             fs::create_hard_link(name, outside);
         },
         "shared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir top;
        const fs::path save = top / "save";
        fs::create_directory(save);
        const fs::path outside = top / "outside.dat";
        WriteFile(outside, "outside");
        c.make(save / "cntrl900.s2o", outside);
        {
            DosFiles files(save.string(), save.string());
            EXPECT_EQ(files.Delete("cntrl900.s2o"), DosCode::Ok);
            std::error_code error;
            EXPECT_FALSE(fs::exists(fs::symlink_status(save / "cntrl900.s2o", error)));
            EXPECT_TRUE(fs::is_empty(save)) << "nothing may stand in the name's place";
            FileHandle handle = -1;
            ASSERT_EQ(files.CreateNew("cntrl900.s2o", handle), DosCode::Ok);
            EXPECT_EQ(files.Close(handle), DosCode::Ok);
            EXPECT_EQ(files.Delete("cntrl900.s2o"), DosCode::Ok);
        }
        EXPECT_EQ(ReadFile(outside), c.outsideAfter);
        EXPECT_TRUE(fs::remove(save)) << "the folder holds nothing hidden";
    }
}

// A reader that holds the file open keeps reading all of it after the name is gone.
TEST(DosFiles, DeletedFileStaysWholeForWhoeverHoldsItOpen) {
    Folder f;
    const std::string data = std::string(200'000, 'x') + "end";
    WriteFile(f / "world900.s2o", data);
    std::ifstream reader(f / "world900.s2o", std::ios::binary);
    ASSERT_TRUE(reader);
    EXPECT_EQ(f.files.Delete("world900.s2o"), DosCode::Ok);
    EXPECT_FALSE(fs::exists(f / "world900.s2o"));
    const std::string read((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(read == data);
}

// ------------------------------------------------------------- folder lock

// A child process that holds the folder until it is killed.
class LockHolder {
public:
    explicit LockHolder(const fs::path& folder) {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            DosFiles files(folder.generic_string(), folder.generic_string());
            const auto code = static_cast<std::uint8_t>(files.LockFolder(""));
            if (write(ready[1], &code, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        std::uint8_t code = 0xFF;
        if (read(ready[0], &code, 1) != 1) code = 0xFF;
        close(ready[0]);
        holdCode = code;
    }
    ~LockHolder() { Kill(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int holdCode = -1;

private:
    pid_t pid_ = -1;
};

// What LockFolder gives in a child process, as its exit status; with a
// lockCallFailsWith, as on a file system without byte-range locks.
int LockFolderInChild(const fs::path& folder, int lockCallFailsWith = 0) {
    const pid_t child = fork();
    if (child == 0) {
        auto host = std::make_unique<PosixHostFiles>();
        host->Seams().lockCallFailsWith = lockCallFailsWith;
        DosFiles files(std::move(host), folder.generic_string(), folder.generic_string());
        _exit(files.LockFolder(""));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(DosFiles, FolderLockKeepsOutEveryOtherHolderWhileItLives) {
    enum class Holder { Nobody, ThisDosFiles, OtherDosFiles, OtherDosFilesGone, OtherProcess, KilledProcess };
    struct Case {
        const char* what;
        Holder holder;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"nobody holds it", Holder::Nobody, DosCode::Ok},
        {"this DosFiles holds it already", Holder::ThisDosFiles, DosCode::Ok},
        {"another DosFiles of this process holds it", Holder::OtherDosFiles, DosCode::LockViolation},
        {"another DosFiles held it and is gone", Holder::OtherDosFilesGone, DosCode::Ok},
        {"another process holds it", Holder::OtherProcess, DosCode::LockViolation},
        {"another process held it and was killed with SIGKILL", Holder::KilledProcess, DosCode::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        std::unique_ptr<DosFiles> other;
        std::unique_ptr<LockHolder> process;
        switch (c.holder) {
            case Holder::Nobody: break;
            case Holder::ThisDosFiles: ASSERT_EQ(f.files.LockFolder(""), DosCode::Ok); break;
            case Holder::OtherDosFiles:
            case Holder::OtherDosFilesGone:
                other = std::make_unique<DosFiles>(f.dir.Path().string(), f.dir.Path().string());
                ASSERT_EQ(other->LockFolder(""), DosCode::Ok);
                if (c.holder == Holder::OtherDosFilesGone) other.reset();
                break;
            case Holder::OtherProcess:
            case Holder::KilledProcess:
                process = std::make_unique<LockHolder>(f.dir.Path());
                ASSERT_EQ(process->holdCode, DosCode::Ok);
                if (c.holder == Holder::KilledProcess) process->Kill();
                break;
        }
        EXPECT_EQ(f.files.LockFolder("C:\\"), c.code);
        if (c.code == DosCode::Ok) {
            EXPECT_EQ(LockFolderInChild(f.dir.Path()), DosCode::LockViolation);
        }
    }
}

TEST(DosFiles, FolderLockNamesItsFolderAsADosPath) {
    TempDir dir;
    fs::create_directories(dir / "SIEDLER2" / "SAVE");
    DosFiles files(dir.Path().generic_string(), (dir / "SIEDLER2").generic_string());
    EXPECT_EQ(files.LockFolder("NOSUCH"), DosCode::PathNotFound);
    ASSERT_EQ(files.LockFolder("save"), DosCode::Ok);
    EXPECT_EQ(LockFolderInChild(dir / "SIEDLER2" / "SAVE"), DosCode::LockViolation);
    EXPECT_EQ(LockFolderInChild(dir / "SIEDLER2"), DosCode::Ok) << "the folder above is not held";
    // Holding another folder keeps the first.
    ASSERT_EQ(files.LockFolder("C:\\SIEDLER2\\"), DosCode::Ok);
    EXPECT_EQ(LockFolderInChild(dir / "SIEDLER2" / "SAVE"), DosCode::LockViolation);
    EXPECT_EQ(LockFolderInChild(dir / "SIEDLER2"), DosCode::LockViolation);
}

// The hold is a file in the folder that names its holder while it lasts,
// and goes with it; one a killed holder left is taken over.
TEST(DosFiles, FolderLockIsAFileThatNamesItsHolder) {
    Folder f;
    {
        LockHolder killed(f.dir.Path());
        ASSERT_EQ(killed.holdCode, DosCode::Ok);
        killed.Kill();
    }
    ASSERT_TRUE(fs::exists(f / "s2slot.lck")) << "a killed holder cleans up nothing";
    {
        DosFiles files(f.dir.Path().string(), f.dir.Path().string());
        ASSERT_EQ(files.LockFolder(""), DosCode::Ok);
        const FolderHolder holder = ParseFolderHoldRecord(ReadFile(f / "s2slot.lck"));
        EXPECT_TRUE(holder.known);
        EXPECT_EQ(holder.system, "posix");
        EXPECT_EQ(holder.processId, static_cast<std::uint64_t>(getpid()));
        char name[256] = {};
        gethostname(name, sizeof name - 1);
        EXPECT_EQ(holder.hostName, name);
        EXPECT_EQ(ReadFile(f / "s2slot.lck").size(), FolderHoldRecordSize);
    }
    EXPECT_FALSE(fs::exists(f / "s2slot.lck")) << "an orderly end takes the file away";
}

// A process id that no process has: a child that has ended and been reaped.
pid_t EndedProcessId() {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    return ended;
}

// Where the file system keeps no byte-range locks, the file alone holds the
// folder, and one left behind is stale only when its holder is provably gone.
// It is taken over under a token, s2slot.lct, that only one start can make;
// a token left beside a stale hold (its start killed while it took it over)
// is refused, and the line says to delete it.
TEST(DosFiles, FolderLockWithoutByteRangeLocksTrustsOnlyAProvablyGoneHolder) {
    char hostName[256] = {};
    gethostname(hostName, sizeof hostName - 1);
    const pid_t ended = EndedProcessId();
    const auto endedId = static_cast<std::uint64_t>(ended);
    const auto record = [&](const std::string& system, const std::string& host, std::uint64_t process) {
        return FolderHoldRecord({true, system, host, process, 1});
    };
    struct Case {
        const char* what;
        std::optional<std::string> lockFile;  // none when it has no value
        std::optional<std::string> token;
        std::uint16_t code;
        bool refusedForTheToken = false;
    };
    const Case cases[] = {
        {"no lock file", std::nullopt, std::nullopt, DosCode::Ok},
        {"a holder on this host that has ended", record("posix", hostName, endedId), std::nullopt, DosCode::Ok},
        {"a holder on this host that lives", record("posix", hostName, static_cast<std::uint64_t>(getppid())),
         std::nullopt, DosCode::LockViolation},
        {"a holder on another host", record("posix", std::string(hostName) + "-other", endedId), std::nullopt,
         DosCode::LockViolation},
        {"a Windows holder of the same name", record("windows", hostName, endedId), std::nullopt,
         DosCode::LockViolation},
        {"a file that names no one", "written half", std::nullopt, DosCode::LockViolation},
        {"an empty file", "", std::nullopt, DosCode::LockViolation},
        {"a record that never reached the disk", std::string(FolderHoldRecordSize, '\0'), std::nullopt,
         DosCode::LockViolation},
        {"a holder that has ended, and the token of a start killed taking it over", record("posix", hostName, endedId),
         record("posix", hostName, endedId), DosCode::LockViolation, true},
        {"a holder that has ended, and an empty token", record("posix", hostName, endedId), "", DosCode::LockViolation,
         true},
        {"a holder that lives, and a token left", record("posix", hostName, static_cast<std::uint64_t>(getppid())),
         record("posix", hostName, endedId), DosCode::LockViolation},
        {"no lock file, and a token left", std::nullopt, record("posix", hostName, endedId), DosCode::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.lockFile) WriteFile(dir / "s2slot.lck", *c.lockFile);
        if (c.token) WriteFile(dir / "s2slot.lct", *c.token);
        const auto withoutLocks = [&] {
            auto host = std::make_unique<PosixHostFiles>();
            host->Seams().lockCallFailsWith = ENOLCK;
            return host;
        };
        {
            DosFiles files(withoutLocks(), dir.Path().string(), dir.Path().string());
            EXPECT_EQ(files.LockFolder(""), c.code);
            const FolderHolder holder = ParseFolderHoldRecord(ReadFile(dir / "s2slot.lck"));
            if (c.code == DosCode::Ok) {
                EXPECT_EQ(holder.processId, static_cast<std::uint64_t>(getpid())) << "the file names its new holder";
            } else {
                EXPECT_EQ(ReadFile(dir / "s2slot.lck"), c.lockFile) << "another's file stays as it is";
                EXPECT_EQ(files.FolderHolderSeen().takeoverToken, c.refusedForTheToken);
            }
        }
        if (c.token) {
            EXPECT_EQ(ReadFile(dir / "s2slot.lct"), *c.token) << "a token is only ever deleted by its maker";
        } else {
            EXPECT_FALSE(fs::exists(dir / "s2slot.lct"));
        }
        if (c.refusedForTheToken) {
            // The line names the token, whom it names, and what to do.
            DosFiles files(withoutLocks(), dir.Path().string(), dir.Path().string());
            testing::internal::CaptureStderr();
            EXPECT_EQ(HoldSaveDirectory(files, Texts()), 1);
            const std::string line = testing::internal::GetCapturedStderr();
            EXPECT_NE(line.find("s2slot.lct löschen\n"), std::string::npos) << line;
            if (!c.token->empty()) {
                EXPECT_NE(line.find("(Prozess " + std::to_string(ended) + " auf " + hostName + ", POSIX)"),
                          std::string::npos)
                    << line;
            }
        }
    }
}

// Two starts that find the same stale hold without byte-range locks: only
// one of them takes it over, wherever the other comes in while this one
// does; the other is refused and the winner's hold stays until it ends.
TEST(DosFiles, FolderLockWithoutByteRangeLocksLetsOneStartOnlyTakeAStaleHoldOver) {
    char hostName[256] = {};
    gethostname(hostName, sizeof hostName - 1);
    const pid_t ended = EndedProcessId();
    struct Case {
        const char* what;
        const char* deleting;  // the file this start is about to delete when the other comes
        bool thisOneWins;
    };
    const Case cases[] = {
        {"the other comes between the check that the stale hold is in place and its deletion", "s2slot.lck", true},
        {"the other comes once the stale hold is gone", "s2slot.lct", false},
    };
    const auto withoutLocks = [] {
        auto host = std::make_unique<PosixHostFiles>();
        host->Seams().lockCallFailsWith = ENOLCK;
        return host;
    };
    constexpr std::uint16_t NotCome = 0xFFFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "s2slot.lck",
                  FolderHoldRecord({true, "posix", hostName, static_cast<std::uint64_t>(ended), 1}));
        auto other = std::make_unique<DosFiles>(withoutLocks(), dir.Path().string(), dir.Path().string());
        std::uint16_t otherCode = NotCome;
        auto host = withoutLocks();
        host->Seams().beforeLockFileDeleted = [&](const std::string& path) {
            if (otherCode == NotCome && fs::path(path).filename() == c.deleting) otherCode = other->LockFolder("");
        };
        auto files = std::make_unique<DosFiles>(std::move(host), dir.Path().string(), dir.Path().string());
        const std::uint16_t thisCode = files->LockFolder("");
        ASSERT_NE(otherCode, NotCome) << "the other start came in";
        EXPECT_EQ(thisCode, c.thisOneWins ? DosCode::Ok : DosCode::LockViolation);
        EXPECT_EQ(otherCode, c.thisOneWins ? DosCode::LockViolation : DosCode::Ok);
        std::unique_ptr<DosFiles>& winner = c.thisOneWins ? files : other;
        std::unique_ptr<DosFiles>& loser = c.thisOneWins ? other : files;
        // The loser names the winner, which is this process either way: by
        // its token while it took the stale hold over, or by its hold.
        EXPECT_EQ(loser->FolderHolderSeen().processId, static_cast<std::uint64_t>(getpid()));
        EXPECT_EQ(loser->FolderHolderSeen().takeoverToken, c.thisOneWins);
        EXPECT_FALSE(fs::exists(dir / "s2slot.lct")) << "the token goes once the takeover is done";
        loser.reset();
        EXPECT_EQ(ParseFolderHoldRecord(ReadFile(dir / "s2slot.lck")).processId, static_cast<std::uint64_t>(getpid()));
        EXPECT_EQ(LockFolderInChild(dir.Path(), ENOLCK), DosCode::LockViolation) << "the winner's hold stays";
        winner.reset();
        EXPECT_FALSE(fs::exists(dir / "s2slot.lck")) << "and goes with it";
    }
}

// A folder where no lock file can be made cannot be held: that is neither a
// hold nor another holder, and the system's error says why.
TEST(DosFiles, FolderLockWhereNoLockFileCanBeMadeIsNoHold) {
    struct Case {
        const char* what;
        std::function<bool(const TempDir&)> make;  // false: this user cannot set it up
    };
    const Case cases[] = {
        {"a folder this user cannot write",
         [](const TempDir& dir) {
             fs::permissions(dir.Path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
             return access(dir.Path().c_str(), W_OK) != 0;
         }},
    };
    test::LeftOutRows leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const bool made = c.make(dir);
        if (made) {
            DosFiles files(dir.Path().string(), dir.Path().string());
            EXPECT_EQ(files.LockFolder(""), DosCode::AccessDenied);
            EXPECT_NE(files.LastFailure().hostError, 0);
            EXPECT_FALSE(files.LastFailure().hostMessage.empty());
        }
        fs::permissions(dir.Path(), fs::perms::owner_all, fs::perm_options::add);
        if (!made) leftOut.LeaveOut(c.what, "this user writes into folders without the right to (root)");
        EXPECT_FALSE(fs::is_symlink(dir / "elsewhere")) << "nothing is made through the link";
        EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    }
}

// Under the lock file's name only a plain file of one name that holds a
// hold's record (or nothing but zeros, as a record that never reached the
// disk leaves it) is a hold to take over. Anything else is refused as no
// hold, nothing is written through it, and it stays when the program ends.
TEST(DosFiles, FolderLockTakesOverOnlyAPlainFileWithAHoldsRecord) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;
        bool takenOver;
    };
    const Case cases[] = {
        {"a folder", [](const TempDir& dir) { fs::create_directory(dir / "s2slot.lck"); }, false},
        {"a dangling link", [](const TempDir& dir) { fs::create_symlink("elsewhere", dir / "s2slot.lck"); }, false},
        {"a link to dir.dat", [](const TempDir& dir) { fs::create_symlink("dir.dat", dir / "s2slot.lck"); }, false},
        {"a second name of dir.dat",
         [](const TempDir& dir) { fs::create_hard_link(dir / "dir.dat", dir / "s2slot.lck"); }, false},
        {"a FIFO", [](const TempDir& dir) { ASSERT_EQ(mkfifo((dir / "s2slot.lck").c_str(), 0644), 0); }, false},
        {"a user's own file", [](const TempDir& dir) { WriteFile(dir / "s2slot.lck", "my notes"); }, false},
        {"an empty file", [](const TempDir& dir) { WriteFile(dir / "s2slot.lck", ""); }, true},
        {"a record never written",
         [](const TempDir& dir) { WriteFile(dir / "s2slot.lck", std::string(FolderHoldRecordSize, '\0')); }, true},
    };
    const std::string dirDat = "the game's slot list";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "dir.dat", dirDat);
        c.make(dir);
        const fs::file_status before = fs::symlink_status(dir / "s2slot.lck");
        const std::string bytes =
            fs::is_regular_file(before) ? ReadFile(dir / "s2slot.lck") : std::string("(no plain file)");
        {
            DosFiles files(dir.Path().string(), dir.Path().string());
            if (c.takenOver) {
                EXPECT_EQ(files.LockFolder(""), DosCode::Ok);
                EXPECT_TRUE(ParseFolderHoldRecord(ReadFile(dir / "s2slot.lck")).known);
            } else {
                EXPECT_EQ(files.LockFolder(""), DosCode::LockViolation);
                EXPECT_TRUE(files.FolderHolderSeen().notAHold);
            }
        }
        EXPECT_EQ(ReadFile(dir / "dir.dat"), dirDat) << "written through the lock file's name";
        if (c.takenOver) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "s2slot.lck"))) << "the hold goes with its holder";
        } else {
            EXPECT_EQ(fs::symlink_status(dir / "s2slot.lck").type(), before.type()) << "it stays what it was";
            if (fs::is_regular_file(before)) {
                EXPECT_EQ(ReadFile(dir / "s2slot.lck"), bytes);
            }
        }
        EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    }
}

// A batch of more copies than it has threads: the copies' syncs wait for
// the copies under way, never for one yet to start, so every copy is made
// and committed, and the batch ends.
TEST(DosFiles, ABatchOfMoreCopiesThanThreadsCopiesAndCommitsThemAll) {
    TempDir dir;
    constexpr int Copies = 3 * static_cast<int>(BatchThreads);
    PosixHostFiles host;
    std::vector<HostBatchItem> items;
    std::vector<HostHandle> opened;
    for (int k = 0; k < Copies; ++k) {
        const std::string source = (dir / ("s" + std::to_string(k))).string();
        WriteFile(source, std::string(10'000 + k, static_cast<char>('a' + k % 26)));
        HostHandle from = NoHostHandle, to = NoHostHandle;
        ASSERT_EQ(host.Open(source, HostOpenMode::ExistingReadWrite, from), DosCode::Ok);
        ASSERT_EQ(host.Open((dir / ("t" + std::to_string(k))).string(), HostOpenMode::CreateExclusive, to),
                  DosCode::Ok);
        items.push_back({HostBatchItem::Kind::Copy, from, to, static_cast<std::uint64_t>(10'000 + k), {}});
        opened.insert(opened.end(), {from, to});
    }
    items.push_back({HostBatchItem::Kind::Folder, NoHostHandle, NoHostHandle, 0, dir.Path().string()});
    std::size_t given = 0;
    const std::vector<HostAnswer> answers = host.SyncAsTheyCome([&](HostBatchItem& item) {
        if (given == items.size()) return false;
        item = items[given++];
        return true;
    });
    ASSERT_EQ(answers.size(), items.size());
    for (const HostAnswer& answer : answers) EXPECT_EQ(answer.code, DosCode::Ok);
    for (HostHandle handle : opened) EXPECT_EQ(host.Close(handle), DosCode::Ok);
    for (int k = 0; k < Copies; ++k)
        EXPECT_EQ(ReadFile(dir / ("t" + std::to_string(k))), ReadFile(dir / ("s" + std::to_string(k))));
}

}  // namespace
}  // namespace s2
