/*
 * Takes and gives back a folder's hold: a lock file in which one byte is locked and a record of
 * the holder is kept. LockFolder checks the folder and hands the work to TakeFolderHold, which
 * comes back through the FolderHoldSystem calls defined here. A hold that succeeds is noted twice:
 * in holds_, which the destructor works through, and in a process-wide list of paths, for an exit
 * that runs no destructors. DeleteLockFile takes a path off that list again.
 */
#include "platform/posix/posix_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/host/dos_codes.hpp"
#include "platform/posix/posix_file_calls.hpp"

namespace s2 {

PosixHostFiles::~PosixHostFiles() {
    // The object is still whole in this body, so the calls made through *this reach the functions
    // below, with seams_ still alive for DeleteLockFile.
    for (const Hold& hold : holds_) GiveFolderHoldBack(*this, hold.folder, hold.handle);
}

// The lock files this process holds, for ReleaseFolderHolds on a way out
// that runs no destructors.
namespace {
std::vector<std::string>& HeldLockFiles() {
    static std::vector<std::string> held;
    return held;
}
}  // namespace

void ReleaseFolderHolds() {
    // The names go and the descriptors stay open: the kernel closes them, and so drops the locks,
    // when the process ends.
    for (const std::string& path : HeldLockFiles()) unlink(path.c_str());
    HeldLockFiles().clear();
}

std::uint16_t PosixHostFiles::LockFolder(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return Failed(errno, FromErrno(errno, DosCode::PathNotFound));
    if (!S_ISDIR(info.st_mode)) return Failed(ENOTDIR, DosCode::PathNotFound);
    // Device and inode tell folders apart, so "/games" and "/games/." share one hold. Without this
    // check the second request would meet this process's own lock and be refused.
    for (const Hold& hold : holds_)
        if (hold.device == info.st_dev && hold.identity == info.st_ino) return DosCode::Ok;
    // LockRange is given only a handle; this tells it whose abilities to look up, so it must be
    // set before TakeFolderHold runs.
    lockingFolder_ = folder;
    const FolderHoldResult result = TakeFolderHold(*this, folder);
    lockingFolder_.clear();
    // Only a refusal by another holder replaces lastHolder_; after other failures LastHolder still
    // answers with the earlier one.
    if (result.code == DosCode::LockViolation) {
        lastHolder_ = result.holder;
        return Failed(EWOULDBLOCK, result.code);
    }
    if (result.code != DosCode::Ok) return Failed(result.error, result.code);
    holds_.push_back({info.st_dev, info.st_ino, folder, result.handle});
    HeldLockFiles().push_back(FolderHoldPath(folder));
    return DosCode::Ok;
}

FolderHoldSystem::Made PosixHostFiles::MakeLockFile(const std::string& path, HostHandle& handle, int& error) {
    // O_CREAT with O_EXCL makes the check and the creation one step: of two starts at once, one
    // makes the file and the other gets EEXIST. O_CLOEXEC keeps the descriptor, and with it the
    // lock, from passing to a program started by exec.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    error = descriptor < 0 ? errno : 0;
    handle = descriptor;
    if (descriptor >= 0) return Made::Made;
    return error == EEXIST ? Made::Exists : Made::Failed;
}

std::uint16_t PosixHostFiles::OpenLockFile(const std::string& path, HostHandle& handle, int& error) {
    // O_NONBLOCK: a FIFO under the name must not hold the start up.
    const int descriptor = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    error = descriptor < 0 ? errno : 0;
    handle = descriptor;
    return descriptor >= 0 ? DosCode::Ok : FromErrno(error);
}

bool PosixHostFiles::IsPlainFile(HostHandle handle) {
    struct stat info {};
    // A link count of 1 rules out a file with a second name, where a record written here would
    // show too, and one already deleted (count 0).
    return fstat(Descriptor(handle), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

bool PosixHostFiles::PlainFileAt(const std::string& path) {
    struct stat info {};
    // lstat judges a symbolic link as a link, so one that points to a plain file is turned down.
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// A lock of the open file description (OFD), not of the process: a second
// open in this process is kept out too, and closing another descriptor of
// the file keeps it. Such locks and the process's own (fcntl F_SETLK, which
// wine takes for Windows programs) keep each other out. Kernels without OFD
// locks get the process's lock.
FolderHoldSystem::Range PosixHostFiles::LockRange(HostHandle handle, int& error) {
    // The braces also zero l_pid, which F_OFD_SETLK requires.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(FolderHoldLockOffset);
    range.l_len = 1;
    // A folder whose file system was found without locks is not asked again.
    Ability& locks = abilities_[lockingFolder_].locks;
    if (locks == Ability::No) {
        error = ENOLCK;
        return Range::NoLocks;
    }
    int result = 0;
    if (seams_.lockCallFailsWith != 0) {
        result = -1;
        errno = seams_.lockCallFailsWith;
    } else {
        result = fcntl(Descriptor(handle), F_OFD_SETLK, &range);
        if (result != 0 && errno == EINVAL) result = fcntl(Descriptor(handle), F_SETLK, &range);
    }
    error = result == 0 ? 0 : errno;
    // A refusal because someone else has the byte proves that locks work here, as much as getting
    // it does.
    if (result == 0 || error == EAGAIN || error == EACCES) locks = Ability::Yes;
    if (result == 0) return Range::Locked;
    if (error == EAGAIN || error == EACCES) return Range::Held;
    if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS) {
        locks = Ability::No;
        return Range::NoLocks;
    }
    // Any other error says nothing about the file system: the ability stays as it was, and the
    // next attempt asks again.
    return Range::Failed;
}

bool PosixHostFiles::IsAtPath(HostHandle handle, const std::string& path) {
    struct stat open {
    }, named{};
    // Between the open and the lock, the file may have been deleted and another made under its
    // name. A lock on the old file would then keep nobody out, so both must be the same inode.
    return fstat(Descriptor(handle), &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool PosixHostFiles::ProcessGone(std::uint64_t processId) {
    // To kill, 0 and negative numbers mean groups of processes: 4294967295 would turn into -1,
    // everyone. Such a number proves nothing, so the process is not reported gone.
    if (processId == 0 || processId > static_cast<std::uint64_t>(INT_MAX)) return false;
    // Signal 0 only asks. EPERM means the process exists under another user, so ESRCH alone counts
    // as gone.
    return kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH;
}

FolderHolder PosixHostFiles::Myself() {
    // The last byte is never offered to gethostname, so a name cut short still ends in a zero.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    return {true, "posix", name, static_cast<std::uint64_t>(getpid()), NowNanoseconds()};
}

bool PosixHostFiles::WriteRecord(HostHandle handle, const std::string& record, bool durable) {
    // A short write counts as failure, and the sync is tried only once the whole record is
    // written.
    return pwrite(Descriptor(handle), record.data(), record.size(), 0) == static_cast<ssize_t>(record.size()) &&
           (!durable || SyncData(Descriptor(handle)).code == DosCode::Ok);
}

std::string PosixHostFiles::ReadRecord(HostHandle handle) {
    std::string record(FolderHoldRecordSize, '\0');
    const ssize_t got = pread(Descriptor(handle), record.data(), record.size(), 0);
    // A failed read (-1) and an empty file both give an empty record; a shorter file gives just
    // its bytes.
    record.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return record;
}

void PosixHostFiles::CloseLockFile(HostHandle handle) { close(Descriptor(handle)); }

void PosixHostFiles::DeleteLockFile(const std::string& path) {
    if (seams_.beforeLockFileDeleted) seams_.beforeLockFileDeleted(path);
    unlink(path.c_str());
    auto& held = HeldLockFiles();
    // A path that is not in the list, such as another process's stale lock file, changes nothing
    // here.
    held.erase(std::remove(held.begin(), held.end(), path), held.end());
}
}  // namespace s2
