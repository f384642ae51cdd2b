#include "platform/posix/posix_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/host/dos_codes.hpp"
#include "platform/host/host_batch.hpp"
#include "platform/host/host_copy.hpp"
#include "platform/host/host_path.hpp"
#include "platform/posix/posix_file_calls.hpp"

namespace s2 {

namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// What a write that failed means: the disk or the file's limit full, or a
// failing disk, is a write that stored fewer bytes (DOS error 101).
std::uint16_t WriteCode(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
        case EIO: return DosCode::ShortWrite;
        default: return FromErrno(error);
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

// Starts writing the file's data to the disk without waiting for it, where
// the system can; the commit that follows then has less to wait for.
void StartWriting(int descriptor) {
#ifdef __linux__
    static_cast<void>(sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE));
#else
    static_cast<void>(descriptor);
#endif
}

// The commit of a folder's entries.
HostAnswer SyncEntries(const std::string& folder) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return {FromErrno(errno, DosCode::PathNotFound), errno};
    const int error = Retried([descriptor] { return fsync(descriptor); });
    close(descriptor);
    return {CommitCode(error), error};
}

HostFileInfo::Kind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return HostFileInfo::Kind::Regular;
    if (S_ISDIR(mode)) return HostFileInfo::Kind::Directory;
    if (S_ISLNK(mode)) return HostFileInfo::Kind::SymbolicLink;
    return HostFileInfo::Kind::Other;
}

HostAnswer ReadSome(int descriptor, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    for (;;) {
        const ssize_t got = read(descriptor, buffer, count);
        if (got < 0 && errno == EINTR) continue;
        // A disk that fails to give its bytes is DOS's read error.
        if (got < 0) return {errno == EIO ? DosCode::ShortRead : FromErrno(errno), errno};
        done = static_cast<std::size_t>(got);
        return {};
    }
}

HostAnswer WriteSome(int descriptor, const void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    for (;;) {
        const ssize_t put = write(descriptor, buffer, count);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return {WriteCode(errno), errno};
        done = static_cast<std::size_t>(put);
        return {};
    }
}

// The kernel copies where it can (copy_file_range, which also keeps both
// positions); between file systems, on kernels without the call, and on
// file systems that do not copy themselves (FUSE ones such as fusefat answer
// 0 before the end) read and write take over where it stopped. It touches
// nothing but the two files, so a batch's thread may run it.
HostAnswer CopyFiles(int from, int to, std::uint64_t count, std::uint64_t& done) {
    done = 0;
    constexpr std::uint64_t LargestStep = std::uint64_t{1} << 30;
    while (done < count) {
        const ssize_t copied = copy_file_range(from, nullptr, to, nullptr,
                                               static_cast<std::size_t>(std::min(count - done, LargestStep)), 0);
        if (copied > 0) {
            done += static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
            errno != ENOTSUP)
            return {WriteCode(errno), errno};
        std::uint64_t rest = 0;
        const HostAnswer answer = CopyThroughBuffer(
            [from](void* buffer, std::size_t asked, std::size_t& got) { return ReadSome(from, buffer, asked, got); },
            [to](const void* buffer, std::size_t asked, std::size_t& put) { return WriteSome(to, buffer, asked, put); },
            count - done, rest);
        done += rest;
        return answer;
    }
    return {};
}

}  // namespace

std::uint16_t FromErrno(int error, std::uint16_t missing) {
    switch (error) {
        case ENOENT: return missing;
        case ENOTDIR: return DosCode::PathNotFound;
        case EMFILE:
        case ENFILE: return DosCode::TooManyOpenFiles;
        default: return DosCode::AccessDenied;
    }
}

// The commit of a file's data and size: the file's times are not what a later read needs.
HostAnswer SyncData(int descriptor) {
    const int error = Retried([descriptor] { return fdatasync(descriptor); });
    return {CommitCode(error), error};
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

// readdir ends the listing and fails alike, with a null entry: only errno,
// cleared before each call, tells a failed read (EIO, a share gone) from the end.
std::uint16_t PosixHostFiles::ListFolder(const std::string& folder, std::vector<HostEntry>& entries) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return Failed(errno, FromErrno(errno, DosCode::PathNotFound));
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems leave the type open; a link counts as what it leads to.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat entryInfo {};
            isDirectory = stat(JoinHostPath(folder, name).c_str(), &entryInfo) == 0 && S_ISDIR(entryInfo.st_mode);
        }
        entries.push_back({name, isDirectory});
    }
    const int error = errno;
    closedir(listing);
    return error == 0 ? DosCode::Ok : Failed(error, FromErrno(error));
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

std::uint16_t PosixHostFiles::Failed(int error, std::uint16_t code) {
    lastError_ = error;
    return code;
}

std::uint16_t PosixHostFiles::Answered(const HostAnswer& answer) {
    return answer.code == DosCode::Ok ? answer.code : Failed(answer.error, answer.code);
}

std::uint16_t PosixHostFiles::Open(const std::string& path, HostOpenMode mode, HostHandle& handle) {
    handle = NoHostHandle;
    int descriptor = -1;
    switch (mode) {
        case HostOpenMode::ExistingReadWrite:
            descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (descriptor < 0) return Failed(errno, FromErrno(errno));
            break;
        case HostOpenMode::ExistingNoLink:
            // A link in the last part, dangling or not, ends the open with ELOOP.
            descriptor = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (descriptor < 0) return Failed(errno, FromErrno(errno));
            break;
        case HostOpenMode::CreateTruncate:
            // O_NOFOLLOW also stops at a link that the caller did not know of (ELOOP).
            descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (descriptor < 0) return Failed(errno, FromErrno(errno, DosCode::PathNotFound));
            break;
        case HostOpenMode::CreateExclusive:
            // O_EXCL refuses whatever has the name, a dangling link included.
            descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (descriptor < 0)
                return Failed(errno, errno == EEXIST ? DosCode::AccessDenied : FromErrno(errno, DosCode::PathNotFound));
            break;
    }
    handle = descriptor;
    return DosCode::Ok;
}

std::uint16_t PosixHostFiles::Read(HostHandle handle, void* buffer, std::size_t count, std::size_t& done) {
    return Answered(ReadSome(Descriptor(handle), buffer, count, done));
}

std::uint16_t PosixHostFiles::Write(HostHandle handle, const void* buffer, std::size_t count, std::size_t& done) {
    return Answered(WriteSome(Descriptor(handle), buffer, count, done));
}

std::uint16_t PosixHostFiles::Seek(HostHandle handle, std::uint64_t position) {
    if (lseek(Descriptor(handle), static_cast<off_t>(position), SEEK_SET) < 0)
        return Failed(errno, DosCode::AccessDenied);
    return DosCode::Ok;
}

std::uint16_t PosixHostFiles::Size(HostHandle handle, std::uint64_t& size) {
    size = 0;
    struct stat info {};
    if (fstat(Descriptor(handle), &info) != 0) return Failed(errno, FromErrno(errno));
    if (info.st_size < 0) return Failed(0, DosCode::ShortRead);
    size = static_cast<std::uint64_t>(info.st_size);
    return DosCode::Ok;
}

std::uint16_t PosixHostFiles::Copy(HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) {
    return Answered(CopyFiles(Descriptor(from), Descriptor(to), count, done));
}

std::uint16_t PosixHostFiles::Sync(HostHandle handle) { return Answered(SyncData(Descriptor(handle))); }

std::vector<std::uint16_t> PosixHostFiles::SyncTogether(const std::vector<HostHandle>& handles,
                                                        const std::string* folder) {
    std::vector<HostCommit> commits;
    for (HostHandle handle : handles) commits.push_back([handle] { return SyncData(Descriptor(handle)); });
    if (folder != nullptr) commits.push_back([folder] { return SyncEntries(*folder); });
    return BatchCodes(RunBatch(commits), lastError_);
}

namespace {

// When a batch's data syncs may begin: once every item has come and no copy
// is still copying. The syncs then reach the disk together, in one commit of
// the file system's journal: a sync begun while another copy still writes
// makes a commit of its own, and the syncs after it a second one (with seven
// copies of 20 MiB, a quarter of the installation's time). Only copies under
// way are waited for, never one yet to start, so a batch that has fewer
// threads than copies never waits on itself.
class SyncsMayBegin {
public:
    void AllCame() {
        std::lock_guard<std::mutex> lock(mutex_);
        allCame_ = true;
        // Waiters are woken only when they may go, not at every change.
        if (copying_ == 0) changed_.notify_all();
    }
    // A copy under way from its making to its end, also where it throws (a
    // heap that gives out for its buffer): the syncs would wait for it for ever.
    class Copying {
    public:
        explicit Copying(SyncsMayBegin& syncs) : syncs_(syncs) {
            std::lock_guard<std::mutex> lock(syncs_.mutex_);
            ++syncs_.copying_;
        }
        ~Copying() {
            std::lock_guard<std::mutex> lock(syncs_.mutex_);
            if (--syncs_.copying_ == 0 && syncs_.allCame_) syncs_.changed_.notify_all();
        }
        Copying(const Copying&) = delete;
        Copying& operator=(const Copying&) = delete;

    private:
        SyncsMayBegin& syncs_;
    };
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return allCame_ && copying_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool allCame_ = false;
    int copying_ = 0;
};

}  // namespace

// Every item on a thread of its own as soon as it comes: the kernel copies
// several files at once. A copy then starts its data on the way to the disk;
// the data syncs, of the copies and of the Sync items, begin once all items
// have come and the copies are copied (see SyncsMayBegin): a commit of a new
// file also writes the folder's entries, which the names still to come would
// otherwise wait for.
std::vector<HostAnswer> PosixHostFiles::SyncAsTheyCome(const HostBatchSource& next) {
    SyncsMayBegin syncs;
    const HostBatchSource counted = [&](HostBatchItem& item) {
        bool more = false;
        try {
            more = next(item);
        } catch (...) {
            syncs.AllCame();
            throw;
        }
        // The syncs begin once the batch's end comes: the folder, the wait
        // before it, or no more items (a commit given before the copies,
        // such as the kept record's, waits for them as well).
        if (!more || item.kind == HostBatchItem::Kind::Await || item.kind == HostBatchItem::Kind::Folder)
            syncs.AllCame();
        return more;
    };
    return RunItemsAsTheyCome(counted, [&syncs](const HostBatchItem& item) -> HostCommit {
        switch (item.kind) {
            case HostBatchItem::Kind::Copy:
                return [&syncs, from = item.from, to = item.handle, count = item.count] {
                    std::uint64_t done = 0;
                    HostAnswer copied;
                    {
                        const SyncsMayBegin::Copying copying(syncs);
                        copied = CopyFiles(Descriptor(from), Descriptor(to), count, done);
                        if (copied.code == DosCode::Ok) StartWriting(Descriptor(to));
                    }
                    return CopiedThenSynced(copied, done, count, [&syncs, to] {
                        syncs.Wait();
                        return SyncData(Descriptor(to));
                    });
                };
            case HostBatchItem::Kind::Sync:
                return [&syncs, handle = item.handle] {
                    syncs.Wait();
                    return SyncData(Descriptor(handle));
                };
            case HostBatchItem::Kind::Await: return [] { return HostAnswer{}; };  // waited for by the batch
            case HostBatchItem::Kind::Folder: break;
        }
        return [folder = item.folder] { return SyncEntries(folder); };
    });
}

std::uint16_t PosixHostFiles::Close(HostHandle handle) {
    return close(Descriptor(handle)) == 0 ? DosCode::Ok : Failed(errno, DosCode::AccessDenied);
}

std::uint16_t PosixHostFiles::Delete(const std::string& path) {
    const int error = spaceRelease_.Delete(path);
    return error == 0 ? DosCode::Ok : Failed(error, FromErrno(error));
}

namespace {

// The folder a path's last part lies in.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Each way that the folder's file system lacks is learned from its first
// refusal, and later renames there do not ask again: on FAT through FUSE a
// rename is then one call, not three.
int PosixHostFiles::Rename(const std::string& from, const std::string& to) {
    FolderAbilities& can = abilities_[FolderOf(to)];
    const auto skipped = [this](RenameStrategy strategy) {
        return seams_.renameStrategiesSkipped.count(strategy) != 0;
    };
    if (!skipped(RenameStrategy::NoReplace) && can.noReplace != Ability::No) {
        ++seams_.renameCalls;
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
            can.noReplace = Ability::Yes;
            seams_.lastRenameStrategy = RenameStrategy::NoReplace;
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            if (errno == EEXIST) can.noReplace = Ability::Yes;
            return errno;
        }
        can.noReplace = Ability::No;
    }
    if (!skipped(RenameStrategy::LinkThenUnlink) && can.links != Ability::No) {
        ++seams_.renameCalls;
        if (link(from.c_str(), to.c_str()) == 0) {
            can.links = Ability::Yes;
            if (unlink(from.c_str()) != 0) {
                const int error = errno;
                unlink(to.c_str());
                return error;
            }
            seams_.lastRenameStrategy = RenameStrategy::LinkThenUnlink;
            return 0;
        }
        // FAT refuses links with EPERM, SMB/CIFS shares with EOPNOTSUPP; a file
        // at its most links (EMLINK) can still be renamed, and says nothing of the folder.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return errno;
        if (errno != EMLINK) can.links = Ability::No;
    }
    if (skipped(RenameStrategy::CheckThenRename)) return EOPNOTSUPP;
    // The folder lock keeps other instances from taking the name between the
    // check and the rename. lstat sees a link itself, dangling or not; other
    // spellings are the caller's to know, and on the case-blind file systems
    // that come here (FAT, SMB) lstat finds them too.
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    ++seams_.renameCalls;
    if (rename(from.c_str(), to.c_str()) != 0) return errno;
    seams_.lastRenameStrategy = RenameStrategy::CheckThenRename;
    return 0;
}

std::uint16_t PosixHostFiles::RenameNoReplace(const std::string& from, const std::string& to) {
    const int error = Rename(from, to);
    if (error == 0) return DosCode::Ok;
    return Failed(error, error == EEXIST ? DosCode::AccessDenied : FromErrno(error));
}

std::uint16_t PosixHostFiles::SyncFolder(const std::string& folder) { return Answered(SyncEntries(folder)); }

int PosixHostFiles::HostErrorFor(std::uint16_t code) const {
    switch (code) {
        case DosCode::FileNotFound:
        case DosCode::PathNotFound: return ENOENT;
        case DosCode::TooManyOpenFiles: return EMFILE;
        case DosCode::AccessDenied: return EACCES;
        case DosCode::InvalidHandle: return EBADF;
        case DosCode::LockViolation: return EWOULDBLOCK;
        case DosCode::ShortWrite: return ENOSPC;
        default: return 0;
    }
}

std::string PosixHostFiles::HostErrorMessage(int error) const {
    if (error == 0) return {};
    // strerror follows the user's language where the C library has it.
    std::string message = std::strerror(error);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

std::unique_ptr<HostFiles> MakeHostFiles() { return std::make_unique<PosixHostFiles>(); }

}  // namespace s2
