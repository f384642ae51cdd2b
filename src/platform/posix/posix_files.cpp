#include "platform/posix/posix_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "platform/dos_files.hpp"

namespace s2 {

namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::uint16_t FromErrno(int error, std::uint16_t missing = DosCode::FileNotFound) {
    switch (error) {
        case ENOENT: return missing;
        case ENOTDIR: return DosCode::PathNotFound;
        case EMFILE:
        case ENFILE: return DosCode::TooManyOpenFiles;
        default: return DosCode::AccessDenied;
    }
}

// Runs a call that sets errno until it is not interrupted; 0 or the error.
template <typename Call>
int Retried(Call call) {
    while (call() != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// What a flush to stable storage that ended with error means for the program.
// EINVAL and EROFS say that there is nothing to flush (a pipe, a file system
// without the call); EIO, ENOSPC and EDQUOT that the data did not all reach
// the disk, which is as a write that stored fewer bytes. The call is never
// repeated after such a failure: the kernel may have dropped the data and
// would then report success.
std::uint16_t CommitCode(int error) {
    switch (error) {
        case 0:
        case EINVAL:
        case EROFS: return DosCode::Ok;
        case EIO:
        case ENOSPC:
        case EDQUOT: return DosCode::ShortWrite;
        default: return DosCode::AccessDenied;
    }
}

bool SameOpenFile(int a, int b) {
    struct stat first {}, second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

int Descriptor(HostHandle handle) { return static_cast<int>(handle); }

HostFileInfo::Kind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return HostFileInfo::Kind::Regular;
    if (S_ISDIR(mode)) return HostFileInfo::Kind::Directory;
    if (S_ISLNK(mode)) return HostFileInfo::Kind::SymbolicLink;
    return HostFileInfo::Kind::Other;
}

}  // namespace

PosixHostFiles::~PosixHostFiles() {
    if (folderLock_ >= 0) close(folderLock_);
}

std::string PosixHostFiles::CurrentFolder() {
    char buffer[PATH_MAX];
    // A current folder removed from under the process has no name: the root stands in.
    if (getcwd(buffer, sizeof buffer) == nullptr) return "/";
    return buffer;
}

std::string PosixHostFiles::DefaultDriveRoot() { return "/"; }

std::int64_t PosixHostFiles::NowNanoseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

bool PosixHostFiles::FolderStamp(const std::string& folder, HostStamp& stamp) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    stamp.modifiedNanoseconds = Nanoseconds(info.st_mtim);
    stamp.identity = info.st_ino;
    stamp.device = info.st_dev;
    return true;
}

bool PosixHostFiles::ListFolder(const std::string& folder, std::vector<HostEntry>& entries) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return false;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems leave the type open; a link counts as what it leads to.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat entryInfo {};
            isDirectory = stat(Join(folder, name).c_str(), &entryInfo) == 0 && S_ISDIR(entryInfo.st_mode);
        }
        entries.push_back({name, isDirectory});
    }
    closedir(listing);
    return true;
}

HostFileInfo PosixHostFiles::Examine(const std::string& path, LinkPolicy links) {
    struct stat info {};
    const int result = links == LinkPolicy::Follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    HostFileInfo file;
    if (result != 0) return file;
    file.kind = KindOf(info.st_mode);
    // The owner's permission bit, not access(): as root every file could be written.
    file.writable = (info.st_mode & S_IWUSR) != 0;
    file.links = info.st_nlink;
    file.device = info.st_dev;
    file.identity = info.st_ino;
    return file;
}

std::uint16_t PosixHostFiles::Open(const std::string& path, HostOpenMode mode, HostHandle& handle) {
    handle = NoHostHandle;
    int descriptor = -1;
    switch (mode) {
        case HostOpenMode::ExistingReadWrite:
            descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (descriptor < 0) return FromErrno(errno);
            break;
        case HostOpenMode::CreateTruncate:
            // O_NOFOLLOW also stops at a link that the caller did not know of (ELOOP).
            descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (descriptor < 0) return FromErrno(errno, DosCode::PathNotFound);
            break;
        case HostOpenMode::CreateExclusive:
            // O_EXCL refuses whatever has the name, a dangling link included.
            descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (descriptor < 0) return errno == EEXIST ? DosCode::AccessDenied : FromErrno(errno, DosCode::PathNotFound);
            break;
    }
    handle = descriptor;
    return DosCode::Ok;
}

std::uint16_t PosixHostFiles::Read(HostHandle handle, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    for (;;) {
        const ssize_t got = read(Descriptor(handle), buffer, count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FromErrno(errno);
        done = static_cast<std::size_t>(got);
        return DosCode::Ok;
    }
}

std::uint16_t PosixHostFiles::Write(HostHandle handle, const void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    for (;;) {
        const ssize_t put = write(Descriptor(handle), buffer, count);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return FromErrno(errno);
        done = static_cast<std::size_t>(put);
        return DosCode::Ok;
    }
}

std::uint16_t PosixHostFiles::Seek(HostHandle handle, std::uint64_t position) {
    return lseek(Descriptor(handle), static_cast<off_t>(position), SEEK_SET) < 0 ? DosCode::AccessDenied
                                                                                  : DosCode::Ok;
}

std::uint16_t PosixHostFiles::Size(HostHandle handle, std::uint64_t& size) {
    size = 0;
    struct stat info {};
    if (fstat(Descriptor(handle), &info) != 0) return FromErrno(errno);
    if (info.st_size < 0) return DosCode::ShortRead;
    size = static_cast<std::uint64_t>(info.st_size);
    return DosCode::Ok;
}

std::uint16_t PosixHostFiles::Sync(HostHandle handle) {
    const int descriptor = Descriptor(handle);
    // The data and the size are what a later read needs; the file's times are not.
    return CommitCode(Retried([descriptor] { return fdatasync(descriptor); }));
}

std::uint16_t PosixHostFiles::Close(HostHandle handle) {
    return close(Descriptor(handle)) == 0 ? DosCode::Ok : DosCode::AccessDenied;
}

std::uint16_t PosixHostFiles::Delete(const std::string& path) {
    return unlink(path.c_str()) == 0 ? DosCode::Ok : FromErrno(errno);
}

int PosixHostFiles::Rename(const std::string& from, const std::string& to) {
    const auto skipped = [this](RenameStrategy strategy) { return renameStrategiesSkipped.count(strategy) != 0; };
    if (!skipped(RenameStrategy::NoReplace)) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            lastRenameStrategy = RenameStrategy::NoReplace;
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    }
    if (!skipped(RenameStrategy::LinkThenUnlink)) {
        if (link(from.c_str(), to.c_str()) == 0) {
            if (unlink(from.c_str()) != 0) {
                const int error = errno;
                unlink(to.c_str());
                return error;
            }
            lastRenameStrategy = RenameStrategy::LinkThenUnlink;
            return 0;
        }
        // FAT refuses links with EPERM, SMB/CIFS shares with EOPNOTSUPP; a file
        // at its most links (EMLINK) can still be renamed.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return errno;
    }
    if (skipped(RenameStrategy::CheckThenRename)) return EOPNOTSUPP;
    // The folder lock keeps other instances from taking the name between the
    // check and the rename. lstat sees a link itself, dangling or not; other
    // spellings are the caller's to know, and on the case-blind file systems
    // that come here (FAT, SMB) lstat finds them too.
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    if (rename(from.c_str(), to.c_str()) != 0) return errno;
    lastRenameStrategy = RenameStrategy::CheckThenRename;
    return 0;
}

std::uint16_t PosixHostFiles::RenameNoReplace(const std::string& from, const std::string& to) {
    const int error = Rename(from, to);
    if (error == 0) return DosCode::Ok;
    return error == EEXIST ? DosCode::AccessDenied : FromErrno(error);
}

std::uint16_t PosixHostFiles::SyncFolder(const std::string& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return FromErrno(errno, DosCode::PathNotFound);
    const int error = Retried([descriptor] { return fsync(descriptor); });
    close(descriptor);
    return CommitCode(error);
}

std::uint16_t PosixHostFiles::LockFolder(const std::string& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return FromErrno(errno, DosCode::PathNotFound);
    // A lock belongs to one open description of the folder: a second one,
    // even in this process, would be refused, so the folder already held is
    // kept as it is.
    if (folderLock_ >= 0 && SameOpenFile(folderLock_, descriptor)) {
        close(descriptor);
        return DosCode::Ok;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            close(descriptor);
            return DosCode::LockViolation;
        }
        // No locks on this file system (ENOLCK, EOPNOTSUPP, EINVAL): go on without.
    }
    if (folderLock_ >= 0) close(folderLock_);
    folderLock_ = descriptor;
    return DosCode::Ok;
}

std::unique_ptr<HostFiles> MakeHostFiles() { return std::make_unique<PosixHostFiles>(); }

}  // namespace s2
