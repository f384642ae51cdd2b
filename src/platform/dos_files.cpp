#include "platform/dos_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace s2 {

namespace {
using Entries = std::map<std::string, std::map<std::string, bool>>;  // folded -> {host name -> is folder}
}  // namespace

// One host folder as DOS sees it: every name folded to upper case, with the
// host spellings that fold to it. When several spellings differ only in
// case, the first in byte order is the file DOS sees, every time.
//
// File systems stamp a folder from a clock that advances in ticks (a few
// milliseconds on Linux, whole seconds or FAT's two elsewhere), so a change
// made in the same tick as the stamp leaves it as it was. A listing read from
// the folder is therefore complete (a name it lacks is absent, a search needs
// no new read) only once its stamp lies well behind the moment it was read:
// someone else's change that recent is likely one of a burst (a copy still
// writing files), whose next change could hide behind the stamp. Until then a
// name it lacks and a directory search are checked against the folder itself.
//
// The program's own changes are entered into the listing, which takes the
// folder's new stamp and stays exactly as complete as it was: the program knows
// what it changed, so an installation does not read a large folder again after
// each of its renames and creates. Someone else's later change still moves the
// stamp and is seen; one made in the same tick right after ours would hide
// behind it, which is accepted for stamps of nanoseconds (a tick of
// milliseconds, with the folder lock keeping other instances out) but not for
// whole-second stamps, after which the listing counts as incomplete again. A
// read that finds the very stamp our own last change left counts as complete
// for the same reason.
struct DosFiles::Listing {
    struct timespec modified {};
    dev_t device = 0;
    ino_t inode = 0;
    bool complete = false;
    struct timespec ownStamp {};   // the stamp our own last change left; zero when none
    std::uint64_t readDuring = 0;  // the operation that read it
    Entries entries;
};

struct DosFiles::Resolved {
    std::string hostFolder;
    std::string hostName;  // the existing spelling, or the name as given
    bool exists = false;
    bool isDirectory = false;
    std::string HostPath() const { return hostFolder + "/" + hostName; }
};

namespace {

constexpr std::size_t MaxHandles = 15;  // FILES=20 less the five standard handles

// How far a folder's time stamp must lie behind the moment its listing was
// known before the stamp alone vouches for it: far more than a clock tick.
constexpr long long SettleNanoseconds = 100'000'000;
// The same for a stamp in whole seconds: FAT's count in steps of two.
constexpr long long CoarseSettleNanoseconds = 2'000'000'000 + SettleNanoseconds;

struct timespec Now() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

long long Nanoseconds(const struct timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool SameStamp(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A stamp with nanoseconds comes from a clock of fine ticks. Whole seconds are
// the mark of a coarse one (FAT, older file systems); a zero stamp, of a folder
// that keeps none (the root of a FAT volume), which therefore never vouches.
bool FineStamp(const struct timespec& stamp) { return stamp.tv_nsec != 0; }

bool Settled(const struct timespec& stamp, const struct timespec& knownAt) {
    if (stamp.tv_sec == 0 && stamp.tv_nsec == 0) return false;
    const long long window = FineStamp(stamp) ? SettleNanoseconds : CoarseSettleNanoseconds;
    return Nanoseconds(knownAt) - Nanoseconds(stamp) >= window;
}

// Every entry of the folder; false when it cannot be read.
bool ReadEntries(const std::string& hostFolder, Entries& entries);

std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

bool IsDosNameCharacter(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// The eleven characters of the directory entry: name padded to 8, extension to 3.
std::string Padded(std::string_view name) {
    const std::size_t dot = name.find('.');
    std::string base(name.substr(0, dot));
    std::string extension(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
    base.resize(8, ' ');
    extension.resize(3, ' ');
    return Fold(base + extension);
}

// A pattern field expanded as DOS does: '*' fills the rest of the field with '?'.
std::string ExpandField(std::string_view field, std::size_t width) {
    std::string expanded;
    for (char c : field) {
        if (expanded.size() == width) break;
        if (c == '*') {
            expanded.resize(width, '?');
            break;
        }
        expanded.push_back(c);
    }
    expanded.resize(width, ' ');
    return Fold(expanded);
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

bool IsWritable(const struct stat& info) { return (info.st_mode & S_IWUSR) != 0; }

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

std::string Parent(const std::string& folder) {
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return folder.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder.empty() ? "/" : folder;
}

std::string ProcessDirectory() {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return "/";
    return buffer;
}

bool ReadEntries(const std::string& hostFolder, Entries& entries) {
    DIR* folder = opendir(hostFolder.c_str());
    if (folder == nullptr) return false;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat entryInfo {};
            isDirectory = stat(Join(hostFolder, name).c_str(), &entryInfo) == 0 && S_ISDIR(entryInfo.st_mode);
        }
        entries[Fold(name)][name] = isDirectory;
    }
    closedir(folder);
    return true;
}

}  // namespace

bool IsDosName(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string_view::npos && extension.empty()) return false;
    for (char c : base)
        if (!IsDosNameCharacter(static_cast<unsigned char>(c))) return false;
    for (char c : extension)
        if (!IsDosNameCharacter(static_cast<unsigned char>(c))) return false;
    return true;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
    const std::size_t dot = pattern.find('.');
    const std::string expanded =
        ExpandField(pattern.substr(0, dot), 8) +
        ExpandField(dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1), 3);
    const std::string padded = Padded(name);
    for (std::size_t i = 0; i < 11; ++i)
        if (expanded[i] != '?' && expanded[i] != padded[i]) return false;
    return true;
}

DosFiles::DosFiles(std::string driveRoot, std::string currentDirectory)
    : driveRoot_(WithoutTrailingSlash(std::move(driveRoot))),
      currentDirectory_(WithoutTrailingSlash(std::move(currentDirectory))) {}

DosFiles::DosFiles() : DosFiles("/", ProcessDirectory()) {}

DosFiles::~DosFiles() {
    for (int descriptor : handles_)
        if (descriptor >= 0) close(descriptor);
    if (folderLock_ >= 0) close(folderLock_);
}

std::uint16_t DosFiles::Begin(DosOperation operation) {
    const std::uint64_t number = operationCount++;
    return faultHook ? faultHook(operation, number) : DosCode::Ok;
}

DosFiles::Listing* DosFiles::ListingOf(const std::string& hostFolder, Freshness freshness) {
    const struct timespec knownAt = Now();
    struct stat info {};
    if (stat(hostFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        listings_.erase(hostFolder);
        return nullptr;
    }
    auto found = listings_.find(hostFolder);
    const bool sameFolder =
        found != listings_.end() && found->second.device == info.st_dev && found->second.inode == info.st_ino;
    if (sameFolder && SameStamp(found->second.modified, info.st_mtim) &&
        (freshness == Freshness::StampUnchanged || found->second.complete ||
         found->second.readDuring == operationCount))
        return &found->second;

    Listing listing;
    if (!ReadEntries(hostFolder, listing.entries)) return nullptr;
    ++directoryReads;
    listing.modified = info.st_mtim;
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    if (sameFolder) listing.ownStamp = found->second.ownStamp;
    listing.complete = Settled(info.st_mtim, knownAt) ||
                       (FineStamp(listing.ownStamp) && SameStamp(listing.ownStamp, info.st_mtim));
    listing.readDuring = operationCount;
    return &(listings_[hostFolder] = std::move(listing));
}

// After one of our own changes: the listing takes the folder's new stamp and,
// where the stamp is fine, stays as complete as it was (see Listing), or
// becomes complete when it was read in the same operation, a moment before the
// change: it then holds what the folder held just before ours, exactly as a
// listing validated by its stamp at the start of the operation does. A folder
// gone or replaced is forgotten.
DosFiles::Listing* DosFiles::Restamped(const std::string& hostFolder) {
    auto found = listings_.find(hostFolder);
    if (found == listings_.end()) return nullptr;
    const struct timespec knownAt = Now();
    struct stat info {};
    Listing& listing = found->second;
    if (stat(hostFolder.c_str(), &info) != 0 || listing.device != info.st_dev || listing.inode != info.st_ino) {
        listings_.erase(found);
        return nullptr;
    }
    listing.modified = info.st_mtim;
    if (FineStamp(info.st_mtim)) {
        listing.ownStamp = info.st_mtim;
        // Read in this very operation, it was exact a moment before our change.
        if (listing.readDuring == operationCount) listing.complete = true;
    } else {
        listing.ownStamp = {};
        listing.complete = listing.complete && Settled(info.st_mtim, knownAt);
    }
    return &listing;
}

// The host showed that the listing is wrong (a name it lacks exists, or one it
// holds is gone): the next look-up reads the folder again.
void DosFiles::Distrust(const std::string& hostFolder) { listings_.erase(hostFolder); }

void DosFiles::Remember(const std::string& hostFolder, const std::string& hostName, bool isDirectory) {
    if (Listing* listing = Restamped(hostFolder)) listing->entries[Fold(hostName)][hostName] = isDirectory;
}

void DosFiles::Forget(const std::string& hostFolder, const std::string& hostName) {
    Listing* listing = Restamped(hostFolder);
    if (listing == nullptr) return;
    auto entry = listing->entries.find(Fold(hostName));
    if (entry == listing->entries.end()) return;
    entry->second.erase(hostName);
    if (entry->second.empty()) listing->entries.erase(entry);
}

std::uint16_t DosFiles::Resolve(std::string_view path, Resolved& resolved) {
    std::string folder = currentDirectory_;
    if (path.size() >= 2 && path[1] == ':') {
        const char drive = path[0];
        if (drive != 'C' && drive != 'c') return DosCode::PathNotFound;
        path.remove_prefix(2);
    }
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
        folder = driveRoot_;
        path.remove_prefix(1);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            parts.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    const std::string last = parts.back();
    parts.pop_back();
    for (const std::string& part : parts) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (folder != driveRoot_) folder = Parent(folder);
            continue;
        }
        Listing* listing = ListingOf(folder);
        if (listing == nullptr) return DosCode::PathNotFound;
        auto entry = listing->entries.find(Fold(part));
        if (entry == listing->entries.end()) {
            listing = ListingOf(folder, Freshness::Complete);
            if (listing == nullptr) return DosCode::PathNotFound;
            entry = listing->entries.find(Fold(part));
        }
        if (entry == listing->entries.end() || !entry->second.begin()->second) return DosCode::PathNotFound;
        folder = Join(folder, entry->second.begin()->first);
    }
    resolved.hostFolder = folder;
    resolved.hostName = last;
    if (last.empty()) {
        // The folder itself (the lock, a folder commit): it need not be read.
        struct stat info {};
        return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? DosCode::Ok : DosCode::PathNotFound;
    }
    Listing* listing = ListingOf(folder);
    if (listing == nullptr) return DosCode::PathNotFound;
    auto entry = listing->entries.find(Fold(last));
    if (entry == listing->entries.end()) {
        listing = ListingOf(folder, Freshness::Complete);
        if (listing == nullptr) return DosCode::PathNotFound;
        entry = listing->entries.find(Fold(last));
    }
    if (entry != listing->entries.end()) {
        resolved.exists = true;
        resolved.hostName = entry->second.begin()->first;
        resolved.isDirectory = entry->second.begin()->second;
    }
    return DosCode::Ok;
}

std::uint16_t DosFiles::Allocate(int descriptor, FileHandle& handle) {
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (handles_[i] < 0) {
            handles_[i] = descriptor;
            handle = static_cast<FileHandle>(i);
            return DosCode::Ok;
        }
    }
    handles_.push_back(descriptor);
    handle = static_cast<FileHandle>(handles_.size() - 1);
    return DosCode::Ok;
}

int DosFiles::Descriptor(FileHandle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return -1;
    return handles_[static_cast<std::size_t>(handle)];
}

std::size_t DosFiles::OpenFileCount() const {
    std::size_t count = 0;
    for (int descriptor : handles_)
        if (descriptor >= 0) ++count;
    return count;
}

std::uint16_t DosFiles::Open(std::string_view path, FileHandle& handle) {
    handle = -1;
    if (const std::uint16_t fault = Begin(DosOperation::Open)) return fault;
    Resolved resolved;
    if (const std::uint16_t code = Resolve(path, resolved)) return code;
    if (!resolved.exists) return DosCode::FileNotFound;
    if (resolved.isDirectory) return DosCode::AccessDenied;
    if (OpenFileCount() >= MaxHandles) return DosCode::TooManyOpenFiles;
    const std::string hostPath = resolved.HostPath();
    struct stat info {};
    if (stat(hostPath.c_str(), &info) != 0) {
        if (errno == ENOENT) Distrust(resolved.hostFolder);
        return FromErrno(errno);
    }
    if (!S_ISREG(info.st_mode) || !IsWritable(info)) return DosCode::AccessDenied;
    const int descriptor = open(hostPath.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) return FromErrno(errno);
    return Allocate(descriptor, handle);
}

std::uint16_t DosFiles::Create(std::string_view path, FileHandle& handle) {
    handle = -1;
    if (const std::uint16_t fault = Begin(DosOperation::Create)) return fault;
    Resolved resolved;
    if (const std::uint16_t code = Resolve(path, resolved)) return code;
    if (resolved.hostName.empty() || resolved.isDirectory) return DosCode::AccessDenied;
    if (!resolved.exists && !IsDosName(resolved.hostName)) return DosCode::PathNotFound;
    if (OpenFileCount() >= MaxHandles) return DosCode::TooManyOpenFiles;
    const std::string hostPath = resolved.HostPath();
    if (resolved.exists) {
        // Only a writable plain file is truncated: never a link, dangling or not, nor what it points to.
        struct stat info {};
        if (lstat(hostPath.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || !IsWritable(info)))
            return DosCode::AccessDenied;
    }
    // O_NOFOLLOW also stops at a link that the listing did not show (ELOOP).
    const int descriptor = open(hostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        if (errno == ELOOP) Distrust(resolved.hostFolder);
        return FromErrno(errno, DosCode::PathNotFound);
    }
    if (!resolved.exists) Remember(resolved.hostFolder, resolved.hostName, false);
    return Allocate(descriptor, handle);
}

std::uint16_t DosFiles::CreateNew(std::string_view path, FileHandle& handle) {
    handle = -1;
    if (const std::uint16_t fault = Begin(DosOperation::CreateNew)) return fault;
    Resolved resolved;
    if (const std::uint16_t code = Resolve(path, resolved)) return code;
    if (resolved.exists || resolved.hostName.empty()) return DosCode::AccessDenied;
    if (!IsDosName(resolved.hostName)) return DosCode::PathNotFound;
    if (OpenFileCount() >= MaxHandles) return DosCode::TooManyOpenFiles;
    // O_EXCL refuses whatever has the name, a dangling link included, also
    // when the listing did not show it.
    const int descriptor =
        open(resolved.HostPath().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        if (errno != EEXIST) return FromErrno(errno, DosCode::PathNotFound);
        Distrust(resolved.hostFolder);
        return DosCode::AccessDenied;
    }
    Remember(resolved.hostFolder, resolved.hostName, false);
    return Allocate(descriptor, handle);
}

std::uint16_t DosFiles::Commit(FileHandle handle) {
    if (const std::uint16_t fault = Begin(DosOperation::Commit)) return fault;
    const int descriptor = Descriptor(handle);
    if (descriptor < 0) return DosCode::InvalidHandle;
    // The data and the size are what a later read needs; the file's times are not.
    return CommitCode(Retried([descriptor] { return fdatasync(descriptor); }));
}

std::uint16_t DosFiles::CommitFolder(std::string_view path) {
    if (const std::uint16_t fault = Begin(DosOperation::CommitFolder)) return fault;
    std::string folder;
    if (const std::uint16_t code = HostFolder(path, folder)) return code;
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return FromErrno(errno, DosCode::PathNotFound);
    const int error = Retried([descriptor] { return fsync(descriptor); });
    close(descriptor);
    return CommitCode(error);
}

std::uint16_t DosFiles::LockFolder(std::string_view path) {
    std::string folder;
    if (const std::uint16_t code = HostFolder(path, folder)) return code;
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return FromErrno(errno, DosCode::PathNotFound);
    // A lock belongs to one open description of the folder: a second one,
    // even in this DosFiles, would be refused, so the folder already held
    // is kept as it is.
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

DosEntry DosFiles::FindEntry(std::string_view path) {
    DosEntry entry;
    // A name the listing holds but the host no longer has is looked up once more, in a new listing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Resolved resolved;
        if (Resolve(path, resolved) != DosCode::Ok || !resolved.exists) return entry;
        struct stat info {};
        if (lstat(resolved.HostPath().c_str(), &info) != 0) {
            Distrust(resolved.hostFolder);
            continue;
        }
        entry.present = true;
        entry.symbolicLink = S_ISLNK(info.st_mode);
        if (const Listing* listing = ListingOf(resolved.hostFolder)) {
            const auto found = listing->entries.find(Fold(resolved.hostName));
            if (found != listing->entries.end()) entry.spellings = found->second.size();
        }
        return entry;
    }
    return entry;
}

bool DosFiles::SameFile(std::string_view path, std::string_view otherPath) {
    Resolved one;
    Resolved other;
    if (Resolve(path, one) != DosCode::Ok || Resolve(otherPath, other) != DosCode::Ok) return false;
    if (!one.exists || !other.exists) return false;
    if (one.HostPath() == other.HostPath()) return false;
    struct stat oneInfo {};
    struct stat otherInfo {};
    if (lstat(one.HostPath().c_str(), &oneInfo) != 0 || lstat(other.HostPath().c_str(), &otherInfo) != 0) return false;
    // Two links of one file count each other; a file system that makes up
    // its numbers (FAT through FUSE) has no second link to count.
    return oneInfo.st_nlink >= 2 && oneInfo.st_dev == otherInfo.st_dev && oneInfo.st_ino == otherInfo.st_ino;
}

std::uint16_t DosFiles::HostFolder(std::string_view path, std::string& folder) {
    // A folder path names its last part; resolve it as a file inside itself.
    std::string inside(path);
    if (!inside.empty() && inside.back() != '\\' && inside.back() != '/' && inside.back() != ':') inside += '\\';
    Resolved resolved;
    if (const std::uint16_t code = Resolve(inside, resolved)) return code;
    folder = resolved.hostFolder;
    return DosCode::Ok;
}

std::uint16_t DosFiles::Read(FileHandle handle, void* buffer, std::size_t count) {
    if (const std::uint16_t fault = Begin(DosOperation::Read)) return fault;
    const int descriptor = Descriptor(handle);
    if (descriptor < 0) return DosCode::InvalidHandle;
    std::size_t done = 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t got = read(descriptor, bytes + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done == count ? DosCode::Ok : DosCode::ShortRead;
}

std::uint16_t DosFiles::Write(FileHandle handle, const void* buffer, std::size_t count) {
    if (const std::uint16_t fault = Begin(DosOperation::Write)) return fault;
    const int descriptor = Descriptor(handle);
    if (descriptor < 0) return DosCode::InvalidHandle;
    std::size_t done = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (done < count) {
        const ssize_t put = write(descriptor, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    return done == count ? DosCode::Ok : DosCode::ShortWrite;
}

std::uint16_t DosFiles::Seek(FileHandle handle, std::uint32_t position) {
    if (const std::uint16_t fault = Begin(DosOperation::Seek)) return fault;
    const int descriptor = Descriptor(handle);
    if (descriptor < 0) return DosCode::InvalidHandle;
    return lseek(descriptor, static_cast<off_t>(position), SEEK_SET) < 0 ? DosCode::AccessDenied : DosCode::Ok;
}

std::uint16_t DosFiles::Size(FileHandle handle, std::uint32_t& size) {
    size = 0;
    if (const std::uint16_t fault = Begin(DosOperation::Size)) return fault;
    const int descriptor = Descriptor(handle);
    if (descriptor < 0) return DosCode::InvalidHandle;
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return FromErrno(errno);
    // A DOS file is at most 4 GiB less one byte long; a larger one cannot be read as a whole.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > UINT32_MAX) return DosCode::ShortRead;
    size = static_cast<std::uint32_t>(info.st_size);
    return DosCode::Ok;
}

std::uint16_t DosFiles::Close(FileHandle handle) {
    if (const std::uint16_t fault = Begin(DosOperation::Close)) {
        // A failed close still gives the handle back, as DOS does.
        const int descriptor = Descriptor(handle);
        if (descriptor >= 0) {
            close(descriptor);
            handles_[static_cast<std::size_t>(handle)] = -1;
        }
        return fault;
    }
    const int descriptor = Descriptor(handle);
    if (descriptor < 0) return DosCode::InvalidHandle;
    handles_[static_cast<std::size_t>(handle)] = -1;
    return close(descriptor) == 0 ? DosCode::Ok : DosCode::AccessDenied;
}

std::uint16_t DosFiles::Delete(std::string_view path) {
    if (const std::uint16_t fault = Begin(DosOperation::Delete)) return fault;
    Resolved resolved;
    if (const std::uint16_t code = Resolve(path, resolved)) return code;
    if (!resolved.exists) return DosCode::FileNotFound;
    if (resolved.isDirectory) return DosCode::AccessDenied;
    const std::string hostPath = resolved.HostPath();
    struct stat info {};
    if (stat(hostPath.c_str(), &info) == 0 && !IsWritable(info)) return DosCode::AccessDenied;
    if (unlink(hostPath.c_str()) != 0) {
        if (errno == ENOENT) Distrust(resolved.hostFolder);
        return FromErrno(errno);
    }
    Forget(resolved.hostFolder, resolved.hostName);
    return DosCode::Ok;
}

// Tries the strategies in their order; 0 or the host's error.
int DosFiles::HostRename(const std::string& from, const std::string& to) {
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
    // spellings are the listing's to know, and on the case-blind file systems
    // that come here (FAT, SMB) lstat finds them too.
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    if (rename(from.c_str(), to.c_str()) != 0) return errno;
    lastRenameStrategy = RenameStrategy::CheckThenRename;
    return 0;
}

std::uint16_t DosFiles::Rename(std::string_view path, std::string_view newPath) {
    if (const std::uint16_t fault = Begin(DosOperation::Rename)) return fault;
    Resolved from;
    if (const std::uint16_t code = Resolve(path, from)) return code;
    if (!from.exists) return DosCode::FileNotFound;
    Resolved to;
    if (const std::uint16_t code = Resolve(newPath, to)) return code;
    if (to.exists || to.hostName.empty() || !IsDosName(to.hostName)) return DosCode::AccessDenied;
    if (const int error = HostRename(from.HostPath(), to.HostPath())) {
        // A name in the way that the listing lacked, or a file it held that is gone.
        if (error == EEXIST || error == ENOENT) {
            Distrust(from.hostFolder);
            Distrust(to.hostFolder);
        }
        return error == EEXIST ? DosCode::AccessDenied : FromErrno(error);
    }
    Forget(from.hostFolder, from.hostName);
    Remember(to.hostFolder, to.hostName, from.isDirectory);
    return DosCode::Ok;
}

std::uint16_t DosFiles::FindFirst(std::string_view pattern, std::uint8_t attributes, std::string& name) {
    name.clear();
    searchResults_.clear();
    searchNext_ = 0;
    if (const std::uint16_t fault = Begin(DosOperation::FindFirst)) return fault;
    Resolved resolved;
    if (const std::uint16_t code = Resolve(pattern, resolved)) return code;
    const std::string namePattern(pattern.substr(pattern.find_last_of("\\/:") + 1));
    const Listing* listing = ListingOf(resolved.hostFolder, Freshness::Complete);
    if (listing == nullptr) return DosCode::PathNotFound;
    // The folded keys are in order, so the results come by name without regard to case.
    for (const auto& [folded, spellings] : listing->entries) {
        const auto& [hostName, isDirectory] = *spellings.begin();
        if (!IsDosName(hostName) || !MatchesDosPattern(namePattern, hostName)) continue;
        if (isDirectory && (attributes & DosAttribute::Directory) == 0) continue;
        searchResults_.push_back(hostName);
    }
    if (searchResults_.empty()) return DosCode::NoMoreFiles;
    name = searchResults_[searchNext_++];
    return DosCode::Ok;
}

std::uint16_t DosFiles::FindNext(std::string& name) {
    name.clear();
    if (const std::uint16_t fault = Begin(DosOperation::FindNext)) return fault;
    if (searchNext_ >= searchResults_.size()) return DosCode::NoMoreFiles;
    name = searchResults_[searchNext_++];
    return DosCode::Ok;
}

std::string DosFiles::CurrentDirectory() const {
    std::string inside;
    if (currentDirectory_ == driveRoot_) {
        inside = "";
    } else if (driveRoot_ == "/") {
        inside = currentDirectory_.substr(1);
    } else if (currentDirectory_.rfind(driveRoot_ + "/", 0) == 0) {
        inside = currentDirectory_.substr(driveRoot_.size() + 1);
    } else {
        return "C:\\";
    }
    for (char& c : inside)
        if (c == '/') c = '\\';
    return "C:\\" + inside;
}

}  // namespace s2
