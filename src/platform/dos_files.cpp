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

// One host folder as DOS sees it: every name folded to upper case, with the
// host spellings that fold to it. When several spellings differ only in
// case, the first in byte order is the file DOS sees, every time.
struct DosFiles::Listing {
    struct timespec modified {};
    ino_t inode = 0;
    // Whether an unchanged time stamp proves the folder unchanged. File systems
    // stamp folders from a clock that advances in ticks, so a change made in the
    // same tick as the stamp leaves it as it was. Until the stamp lies well
    // behind the moment the listing was known, a name it lacks and a directory
    // search are checked against the folder itself.
    bool settled = false;
    std::uint64_t readDuring = 0;  // the operation that read it
    std::map<std::string, std::map<std::string, bool>> entries;  // folded -> {host name -> is folder}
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

struct timespec Now() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool Settled(const struct timespec& stamp, const struct timespec& knownAt) {
    const long long stampNs = static_cast<long long>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
    const long long knownNs = static_cast<long long>(knownAt.tv_sec) * 1'000'000'000 + knownAt.tv_nsec;
    return knownNs - stampNs >= SettleNanoseconds;
}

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
    if (found != listings_.end() && found->second.inode == info.st_ino &&
        found->second.modified.tv_sec == info.st_mtim.tv_sec &&
        found->second.modified.tv_nsec == info.st_mtim.tv_nsec &&
        (freshness == Freshness::StampUnchanged || found->second.settled ||
         found->second.readDuring == operationCount))
        return &found->second;

    DIR* folder = opendir(hostFolder.c_str());
    if (folder == nullptr) return nullptr;
    ++directoryReads;
    Listing listing;
    listing.modified = info.st_mtim;
    listing.inode = info.st_ino;
    listing.settled = Settled(info.st_mtim, knownAt);
    listing.readDuring = operationCount;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat entryInfo {};
            isDirectory = stat(Join(hostFolder, name).c_str(), &entryInfo) == 0 && S_ISDIR(entryInfo.st_mode);
        }
        listing.entries[Fold(name)][name] = isDirectory;
    }
    closedir(folder);
    return &(listings_[hostFolder] = std::move(listing));
}

// Our own changes are entered into the cached listing directly, so that an
// installation does not read a large folder again after every rename. The
// listing takes the folder's new time stamp; a folder gone is forgotten.
DosFiles::Listing* DosFiles::Restamped(const std::string& hostFolder) {
    auto found = listings_.find(hostFolder);
    if (found == listings_.end()) return nullptr;
    const struct timespec knownAt = Now();
    struct stat info {};
    if (stat(hostFolder.c_str(), &info) != 0) {
        listings_.erase(found);
        return nullptr;
    }
    found->second.modified = info.st_mtim;
    found->second.settled = Settled(info.st_mtim, knownAt);
    return &found->second;
}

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
    Listing* listing = ListingOf(folder);
    if (listing == nullptr) return DosCode::PathNotFound;
    resolved.hostFolder = folder;
    resolved.hostName = last;
    auto entry = last.empty() ? listing->entries.end() : listing->entries.find(Fold(last));
    if (entry == listing->entries.end() && !last.empty()) {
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
    if (stat(hostPath.c_str(), &info) != 0) return FromErrno(errno);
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
        struct stat info {};
        if (lstat(hostPath.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || !IsWritable(info)))
            return DosCode::AccessDenied;
    }
    // A link in the way must never lead the new file outside the folder.
    const int descriptor = open(hostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return FromErrno(errno, DosCode::PathNotFound);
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
    // O_EXCL also refuses a dangling link that the listing did not show.
    const int descriptor =
        open(resolved.HostPath().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return errno == EEXIST ? DosCode::AccessDenied : FromErrno(errno, DosCode::PathNotFound);
    Remember(resolved.hostFolder, resolved.hostName, false);
    return Allocate(descriptor, handle);
}

std::uint16_t DosFiles::Commit(FileHandle handle) {
    if (const std::uint16_t fault = Begin(DosOperation::Commit)) return fault;
    const int descriptor = Descriptor(handle);
    if (descriptor < 0) return DosCode::InvalidHandle;
    while (fsync(descriptor) != 0) {
        if (errno == EINTR) continue;
        // A file system that keeps nothing to sync (a pipe, some FUSE ones) has nothing to lose.
        if (errno == EINVAL || errno == EROFS) return DosCode::Ok;
        return errno == ENOSPC || errno == EDQUOT ? DosCode::ShortWrite : DosCode::AccessDenied;
    }
    return DosCode::Ok;
}

std::uint16_t DosFiles::CommitFolder(std::string_view path) {
    if (const std::uint16_t fault = Begin(DosOperation::CommitFolder)) return fault;
    std::string folder;
    if (const std::uint16_t code = HostFolder(path, folder)) return code;
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return FromErrno(errno, DosCode::PathNotFound);
    int result = 0;
    while ((result = fsync(descriptor)) != 0 && errno == EINTR) {
    }
    const int error = errno;
    close(descriptor);
    if (result != 0 && error != EINVAL && error != EROFS) return DosCode::AccessDenied;
    return DosCode::Ok;
}

std::uint16_t DosFiles::LockFolder(std::string_view path) {
    std::string folder;
    if (const std::uint16_t code = HostFolder(path, folder)) return code;
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return FromErrno(errno, DosCode::PathNotFound);
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            close(descriptor);
            return DosCode::LockViolation;
        }
        // No locks on this file system (ENOLCK, EOPNOTSUPP): go on without.
    }
    if (folderLock_ >= 0) close(folderLock_);
    folderLock_ = descriptor;
    return DosCode::Ok;
}

DosEntry DosFiles::FindEntry(std::string_view path) {
    DosEntry entry;
    Resolved resolved;
    if (Resolve(path, resolved) != DosCode::Ok || !resolved.exists) return entry;
    entry.present = true;
    if (const Listing* listing = ListingOf(resolved.hostFolder)) {
        const auto found = listing->entries.find(Fold(resolved.hostName));
        if (found != listing->entries.end()) entry.spellings = found->second.size();
    }
    struct stat info {};
    entry.symbolicLink = lstat(resolved.HostPath().c_str(), &info) == 0 && S_ISLNK(info.st_mode);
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
    if (unlink(hostPath.c_str()) != 0) return FromErrno(errno);
    Forget(resolved.hostFolder, resolved.hostName);
    return DosCode::Ok;
}

std::uint16_t DosFiles::Rename(std::string_view path, std::string_view newPath) {
    if (const std::uint16_t fault = Begin(DosOperation::Rename)) return fault;
    Resolved from;
    if (const std::uint16_t code = Resolve(path, from)) return code;
    if (!from.exists) return DosCode::FileNotFound;
    Resolved to;
    if (const std::uint16_t code = Resolve(newPath, to)) return code;
    if (to.exists || to.hostName.empty() || !IsDosName(to.hostName)) return DosCode::AccessDenied;
    // The host's plain rename would replace an existing file; this one refuses.
    if (renameat2(AT_FDCWD, from.HostPath().c_str(), AT_FDCWD, to.HostPath().c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return FromErrno(errno);
        if (link(from.HostPath().c_str(), to.HostPath().c_str()) != 0) return FromErrno(errno);
        if (unlink(from.HostPath().c_str()) != 0) {
            const int error = errno;
            unlink(to.HostPath().c_str());
            return FromErrno(error);
        }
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
