#include "platform/dos/dos_files.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "platform/host/folder_hold.hpp"
#include "platform/host/host_batch.hpp"

namespace s2 {

namespace {

// A letter as DOS folds it: a to z to upper case, every other byte as it is.
char FoldedByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Negative, zero or positive as a's folded form sorts before, with or after b's.
int CompareFolded(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(FoldedByte(a[i]));
        const auto y = static_cast<unsigned char>(FoldedByte(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// One host name of a listing, and whether it is a folder.
struct ListedName {
    std::string name;
    bool isDirectory = false;
};

// A name to look up without regard to case: it stands for all its spellings.
struct AnySpelling {
    std::string_view name;
};

// Names by their folded form, the spellings of one form by their bytes: the
// first of them is the one DOS sees. A listing of 100,000 names thus costs
// one small node a name, not a folded copy and a map of spellings besides.
struct DosOrder {
    using is_transparent = void;
    bool operator()(const ListedName& a, const ListedName& b) const {
        const int folded = CompareFolded(a.name, b.name);
        return folded != 0 ? folded < 0 : a.name < b.name;
    }
    bool operator()(const ListedName& a, const AnySpelling& b) const { return CompareFolded(a.name, b.name) < 0; }
    bool operator()(const AnySpelling& a, const ListedName& b) const { return CompareFolded(a.name, b.name) < 0; }
};

using Entries = std::set<ListedName, DosOrder>;

}  // namespace

// One host folder as DOS sees it: its names in DosOrder, by their folded
// form. When several spellings differ only in case, the first in byte order
// is the file DOS sees, every time.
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
    HostStamp stamp;
    bool complete = false;
    std::int64_t ownStamp = 0;     // the stamp our own last change left; zero when none
    std::uint64_t readDuring = 0;  // the operation that read it
    Entries entries;
};

struct DosFiles::Resolved {
    std::string hostFolder;
    std::string hostName;  // the existing spelling, or the name as given
    bool exists = false;
    bool isDirectory = false;
    std::string HostPath() const;
};

namespace {

constexpr std::size_t MaxHandles = 15;  // FILES=20 less the five standard handles

// How far a folder's time stamp must lie behind the moment its listing was
// known before the stamp alone vouches for it: far more than a clock tick.
constexpr std::int64_t SettleNanoseconds = 100'000'000;
// The same for a stamp in whole seconds: FAT's count in steps of two.
constexpr std::int64_t CoarseSettleNanoseconds = 2'000'000'000 + SettleNanoseconds;

// A stamp with nanoseconds comes from a clock of fine ticks. Whole seconds are
// the mark of a coarse one (FAT, older file systems); a zero stamp, of a folder
// that keeps none (the root of a FAT volume), which therefore never vouches.
bool FineStamp(std::int64_t stamp) { return stamp % 1'000'000'000 != 0; }

bool Settled(std::int64_t stamp, std::int64_t knownAt) {
    if (stamp == 0) return false;
    const std::int64_t window = FineStamp(stamp) ? SettleNanoseconds : CoarseSettleNanoseconds;
    return knownAt - stamp >= window;
}

// One folder and the same: a folder made anew under the name is another.
bool SameFolder(const HostStamp& a, const HostStamp& b) { return a.identity == b.identity && a.device == b.device; }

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

// The length of a host path's root: "/" on POSIX, "C:/" on Windows; 0 for none.
std::size_t RootLength(const std::string& path) {
    if (!path.empty() && path[0] == '/') return 1;
    if (path.size() >= 3 && path[1] == ':' && path[2] == '/') return 3;
    return 0;
}

std::string Parent(const std::string& folder) {
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return "/";
    const std::size_t root = RootLength(folder);
    if (slash < root) return folder.substr(0, root);
    return folder.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The last part of a DOS or host path: the name a user knows the file by.
std::string_view LastPart(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > std::max<std::size_t>(RootLength(folder), 1) && folder.back() == '/') folder.pop_back();
    return folder.empty() ? "/" : folder;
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

std::string DosFiles::Resolved::HostPath() const { return Join(hostFolder, hostName); }

DosFiles::DosFiles(std::unique_ptr<HostFiles> host, std::string driveRoot, std::string currentDirectory)
    : host_(std::move(host)),
      driveRoot_(WithoutTrailingSlash(std::move(driveRoot))),
      currentDirectory_(WithoutTrailingSlash(std::move(currentDirectory))) {}

DosFiles::DosFiles(std::string driveRoot, std::string currentDirectory)
    : DosFiles(MakeHostFiles(), std::move(driveRoot), std::move(currentDirectory)) {}

DosFiles::DosFiles() : host_(MakeHostFiles()) {
    driveRoot_ = WithoutTrailingSlash(host_->DefaultDriveRoot());
    currentDirectory_ = WithoutTrailingSlash(host_->CurrentFolder());
}

DosFiles::~DosFiles() {
    // As the system closes a program's files when it ends: nobody is left to hear of a failure.
    for (const OpenFile& file : handles_)
        if (file.host != NoHostHandle) static_cast<void>(host_->Close(file.host));
}

std::uint16_t DosFiles::CountAndAskFaultSeam(DosOperation operation) {
    ++operations_;
    const std::uint64_t number = seams_.operationCount++;
    return seams_.faultHook ? seams_.faultHook(operation, number) : DosCode::Ok;
}

DosFiles::Listing* DosFiles::ListingOf(const std::string& hostFolder, Freshness freshness) {
    const std::int64_t knownAt = host_->NowNanoseconds();
    HostStamp stamp;
    if (!host_->FolderStamp(hostFolder, stamp)) {
        listings_.erase(hostFolder);
        listingFailure_ = DosCode::PathNotFound;
        return nullptr;
    }
    auto found = listings_.find(hostFolder);
    const bool sameFolder = found != listings_.end() && SameFolder(found->second.stamp, stamp);
    if (sameFolder && found->second.stamp.modifiedNanoseconds == stamp.modifiedNanoseconds &&
        (freshness == Freshness::StampUnchanged || found->second.complete || found->second.readDuring == operations_))
        return &found->second;

    std::vector<HostEntry> hostEntries;
    if (const std::uint16_t code = FromHost(host_->ListFolder(hostFolder, hostEntries))) {
        // A read that failed part-way is no listing: nothing is kept that
        // could later pass for the folder's whole, and the caller hears why.
        listings_.erase(hostFolder);
        listingFailure_ = code;
        return nullptr;
    }
    ++seams_.directoryReads;
    Listing listing;
    for (HostEntry& entry : hostEntries) listing.entries.insert({std::move(entry.name), entry.isDirectory});
    hostEntries = {};
    listing.stamp = stamp;
    if (sameFolder) listing.ownStamp = found->second.ownStamp;
    if (const auto own = ownStamps_.find(hostFolder); own != ownStamps_.end()) {
        if (!sameFolder && SameFolder(own->second, stamp)) listing.ownStamp = own->second.modifiedNanoseconds;
        ownStamps_.erase(own);
    }
    listing.complete = Settled(stamp.modifiedNanoseconds, knownAt) ||
                       (FineStamp(listing.ownStamp) && listing.ownStamp == stamp.modifiedNanoseconds);
    listing.readDuring = operations_;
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
    const std::int64_t knownAt = host_->NowNanoseconds();
    HostStamp stamp;
    Listing& listing = found->second;
    if (!host_->FolderStamp(hostFolder, stamp) || !SameFolder(listing.stamp, stamp)) {
        listings_.erase(found);
        return nullptr;
    }
    listing.stamp = stamp;
    if (FineStamp(stamp.modifiedNanoseconds)) {
        listing.ownStamp = stamp.modifiedNanoseconds;
        // Read in this very operation, it was exact a moment before our change.
        if (listing.readDuring == operations_) listing.complete = true;
    } else {
        listing.ownStamp = 0;
        listing.complete = listing.complete && Settled(stamp.modifiedNanoseconds, knownAt);
    }
    return &listing;
}

// The host showed that the listing is wrong (a name it lacks exists, or one it
// holds is gone): the next look-up reads the folder again.
void DosFiles::Distrust(const std::string& hostFolder) { listings_.erase(hostFolder); }

bool DosFiles::ListingLacks(const Resolved& resolved) {
    return !resolved.exists &&
           host_->Examine(resolved.HostPath(), LinkPolicy::NoFollow).kind != HostFileInfo::Kind::Missing;
}

void DosFiles::Remember(const std::string& hostFolder, const std::string& hostName, bool isDirectory) {
    if (Listing* listing = Restamped(hostFolder)) {
        listing->entries.erase(ListedName{hostName});
        listing->entries.insert({hostName, isDirectory});
    }
}

void DosFiles::Forget(const std::string& hostFolder, const std::string& hostName) {
    Listing* listing = Restamped(hostFolder);
    if (listing == nullptr) return;
    listing->entries.erase(ListedName{hostName});
}

std::uint16_t DosFiles::Parse(std::string_view path, ParsedPath& parsed) {
    if (path.size() >= 2 && path[1] == ':') {
        const char drive = path[0];
        if (drive != 'C' && drive != 'c') return DosCode::PathNotFound;
        path.remove_prefix(2);
    }
    parsed.fromDriveRoot = !path.empty() && (path[0] == '\\' || path[0] == '/');
    if (parsed.fromDriveRoot) path.remove_prefix(1);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            parsed.folders.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    parsed.name = std::move(parsed.folders.back());
    parsed.folders.pop_back();
    return DosCode::Ok;
}

std::uint16_t DosFiles::Walk(const ParsedPath& parsed, std::string& hostFolder) {
    hostFolder = parsed.fromDriveRoot ? driveRoot_ : currentDirectory_;
    for (const std::string& part : parsed.folders) {
        if (part.empty() || part == ".") continue;
        // As in DOS, ".." stops at the root of the drive.
        if (part == "..") {
            if (hostFolder != driveRoot_) hostFolder = Parent(hostFolder);
            continue;
        }
        Resolved step;
        if (const std::uint16_t code = LookUp(hostFolder, part, step)) return code;
        if (!step.exists || !step.isDirectory) return DosCode::PathNotFound;
        hostFolder = step.HostPath();
    }
    return DosCode::Ok;
}

std::uint16_t DosFiles::LookUp(const std::string& hostFolder, const std::string& name, Resolved& found) {
    found.hostFolder = hostFolder;
    found.hostName = name;
    found.exists = false;
    found.isDirectory = false;
    Listing* listing = ListingOf(hostFolder);
    if (listing == nullptr) return listingFailure_;
    auto entry = listing->entries.find(AnySpelling{name});
    // A name the listing lacks is absent only when the listing can vouch for it.
    if (entry == listing->entries.end()) {
        listing = ListingOf(hostFolder, Freshness::Complete);
        if (listing == nullptr) return listingFailure_;
        entry = listing->entries.find(AnySpelling{name});
    }
    // Of several spellings the first in byte order, every time.
    if (entry != listing->entries.end()) {
        entry = listing->entries.lower_bound(AnySpelling{name});
        found.exists = true;
        found.hostName = entry->name;
        found.isDirectory = entry->isDirectory;
    }
    return DosCode::Ok;
}

std::uint16_t DosFiles::Resolve(std::string_view path, Resolved& resolved) {
    ParsedPath parsed;
    if (const std::uint16_t code = Parse(path, parsed)) return code;
    std::string folder;
    if (const std::uint16_t code = Walk(parsed, folder)) return code;
    if (parsed.name.empty()) {
        // The folder itself (the lock, a folder commit): it need not be read.
        resolved.hostFolder = folder;
        resolved.hostName.clear();
        HostStamp stamp;
        return host_->FolderStamp(folder, stamp) ? DosCode::Ok : DosCode::PathNotFound;
    }
    return LookUp(folder, parsed.name, resolved);
}

std::uint16_t DosFiles::Allocate(HostHandle hostHandle, std::string_view name, FileHandle& handle) {
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (handles_[i].host == NoHostHandle) {
            handles_[i] = {hostHandle, std::string(name), false};
            handle = static_cast<FileHandle>(i);
            return DosCode::Ok;
        }
    }
    handles_.push_back({hostHandle, std::string(name), false});
    handle = static_cast<FileHandle>(handles_.size() - 1);
    return DosCode::Ok;
}

DosFiles::OpenFile* DosFiles::OpenFileOf(FileHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
    OpenFile& file = handles_[static_cast<std::size_t>(handle)];
    return file.host == NoHostHandle ? nullptr : &file;
}

HostHandle DosFiles::HostHandleOf(FileHandle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return NoHostHandle;
    return handles_[static_cast<std::size_t>(handle)].host;
}

std::string DosFiles::NameOf(FileHandle handle) const {
    if (HostHandleOf(handle) == NoHostHandle) return {};
    return handles_[static_cast<std::size_t>(handle)].name;
}

std::size_t DosFiles::OpenFileCount() const {
    std::size_t count = 0;
    for (const OpenFile& file : handles_)
        if (file.host != NoHostHandle) ++count;
    return count;
}

std::uint16_t DosFiles::Answer(std::string_view name, const std::function<std::uint16_t()>& operation) {
    hostError_ = 0;
    const std::uint16_t code = operation();
    if (code != DosCode::Ok && code != DosCode::NoMoreFiles) Record(code, hostError_, std::string(name));
    return code;
}

std::uint16_t DosFiles::FromHost(std::uint16_t code) {
    if (code != DosCode::Ok) hostError_ = host_->LastHostError();
    return code;
}

void DosFiles::Record(std::uint16_t code, int hostError, std::string name) {
    if (hostError == 0) hostError = host_->HostErrorFor(code);
    lastFailure_ = {code, hostError, host_->HostErrorMessage(hostError), std::move(name)};
}

const DosFailure& DosFiles::LastFailure() const { return lastFailure_; }

std::string DosFiles::FolderName(std::string_view path) const {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    const std::string_view last = LastPart(path);
    if (!last.empty()) return std::string(last);
    const std::string& folder = path.empty() ? currentDirectory_ : driveRoot_;
    const std::string_view hostLast = LastPart(folder);
    return std::string(hostLast.empty() ? std::string_view(folder) : hostLast);
}

std::uint16_t DosFiles::Open(std::string_view path, FileHandle& handle) {
    return Open(path, handle, LinkPolicy::Follow);
}

std::uint16_t DosFiles::Open(std::string_view path, FileHandle& handle, LinkPolicy links) {
    handle = -1;
    return Answer(LastPart(path), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Open)) return fault;
        Resolved resolved;
        if (const std::uint16_t code = Resolve(path, resolved)) return code;
        if (!resolved.exists) return DosCode::FileNotFound;
        if (resolved.isDirectory) return DosCode::AccessDenied;
        if (OpenFileCount() >= MaxHandles) return DosCode::TooManyOpenFiles;
        const std::string hostPath = resolved.HostPath();
        // Where the host cannot tell what is there, the open itself says why
        // it fails; a link not to be followed is what it is, dangling or not.
        const HostFileInfo info = host_->Examine(hostPath, links);
        if (info.kind != HostFileInfo::Kind::Missing && (info.kind != HostFileInfo::Kind::Regular || !info.writable))
            return DosCode::AccessDenied;
        // The host refuses a link too that appeared since the look-up.
        const HostOpenMode mode =
            links == LinkPolicy::NoFollow ? HostOpenMode::ExistingNoLink : HostOpenMode::ExistingReadWrite;
        HostHandle hostHandle = NoHostHandle;
        if (const std::uint16_t code = FromHost(host_->Open(hostPath, mode, hostHandle))) {
            if (code == DosCode::FileNotFound) Distrust(resolved.hostFolder);
            return code;
        }
        return Allocate(hostHandle, LastPart(path), handle);
    });
}

std::uint16_t DosFiles::Create(std::string_view path, FileHandle& handle) {
    handle = -1;
    return Answer(LastPart(path), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Create)) return fault;
        Resolved resolved;
        if (const std::uint16_t code = Resolve(path, resolved)) return code;
        if (resolved.hostName.empty() || resolved.isDirectory) return DosCode::AccessDenied;
        if (!resolved.exists && !IsDosName(resolved.hostName)) return DosCode::PathNotFound;
        if (OpenFileCount() >= MaxHandles) return DosCode::TooManyOpenFiles;
        const std::string hostPath = resolved.HostPath();
        if (resolved.exists) {
            // Only a writable plain file is truncated: never a link, dangling or not, nor what it points to.
            const HostFileInfo info = host_->Examine(hostPath, LinkPolicy::NoFollow);
            if (info.kind != HostFileInfo::Kind::Missing &&
                (info.kind != HostFileInfo::Kind::Regular || !info.writable))
                return DosCode::AccessDenied;
        }
        // The host also refuses a link that the listing did not show.
        HostHandle hostHandle = NoHostHandle;
        if (const std::uint16_t code = FromHost(host_->Open(hostPath, HostOpenMode::CreateTruncate, hostHandle))) {
            if (ListingLacks(resolved)) Distrust(resolved.hostFolder);
            return code;
        }
        if (!resolved.exists) Remember(resolved.hostFolder, resolved.hostName, false);
        return Allocate(hostHandle, LastPart(path), handle);
    });
}

std::uint16_t DosFiles::CreateNew(std::string_view path, FileHandle& handle) {
    handle = -1;
    return Answer(LastPart(path), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::CreateNew)) return fault;
        Resolved resolved;
        if (const std::uint16_t code = Resolve(path, resolved)) return code;
        if (resolved.exists || resolved.hostName.empty()) return DosCode::AccessDenied;
        if (!IsDosName(resolved.hostName)) return DosCode::PathNotFound;
        if (OpenFileCount() >= MaxHandles) return DosCode::TooManyOpenFiles;
        // The host refuses whatever has the name, a dangling link included,
        // also when the listing did not show it.
        HostHandle hostHandle = NoHostHandle;
        if (const std::uint16_t code =
                FromHost(host_->Open(resolved.HostPath(), HostOpenMode::CreateExclusive, hostHandle))) {
            if (ListingLacks(resolved)) Distrust(resolved.hostFolder);
            return code;
        }
        Remember(resolved.hostFolder, resolved.hostName, false);
        return Allocate(hostHandle, LastPart(path), handle);
    });
}

std::uint16_t DosFiles::Commit(FileHandle handle) {
    return Answer(NameOf(handle), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Commit)) return fault;
        const HostHandle hostHandle = HostHandleOf(handle);
        if (hostHandle == NoHostHandle) return DosCode::InvalidHandle;
        return FromHost(host_->Sync(hostHandle));
    });
}

std::uint16_t DosFiles::CommitFolder(std::string_view path) {
    return Answer(FolderName(path), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::CommitFolder)) return fault;
        std::string folder;
        if (const std::uint16_t code = HostFolder(path, folder)) return code;
        return FromHost(host_->SyncFolder(folder));
    });
}

std::uint16_t DosFiles::CommitTogether(std::span<const FileHandle> handles, std::optional<std::string_view> folder) {
    std::size_t given = 0;
    return CommitAsTheyCome(
        [&](DosBatchItem& item) {
            if (given == handles.size()) return false;
            item.handle = handles[given++];
            return true;
        },
        folder);
}

std::uint16_t DosFiles::CommitAsTheyCome(const DosBatchSource& next, std::optional<std::string_view> folder,
                                         const std::function<void()>& beforeFolder) {
    // One code and one name per item, the folder last; the host hears of
    // the items the seam and the handles let through, as they come.
    std::vector<std::uint16_t> codes;
    std::vector<std::string> names;              // the item's handle's
    std::vector<std::string> sourceNames;        // a copy's source's, "" for a commit
    std::vector<std::size_t> itemOf;             // for each host item, the item it stands for
    constexpr std::size_t NotAnItem = SIZE_MAX;  // the host's wait, which stands for none
    std::optional<std::string_view> folderToCome = folder;
    bool ended = false;
    bool awaited = false;
    HostAnswer awaitedAnswer;
    const HostBatchSource hostNext = [&](HostBatchItem& hostItem) {
        while (!ended) {
            DosBatchItem item;
            if (!next(item)) {
                ended = true;
                break;
            }
            const bool copy = item.from >= 0;
            std::uint16_t code = copy ? CountAndAskFaultSeam(DosOperation::Copy) : DosCode::Ok;
            const std::uint16_t committed = CountAndAskFaultSeam(DosOperation::Commit);
            if (code == DosCode::Ok) code = committed;
            names.push_back(NameOf(item.handle));
            sourceNames.push_back(copy ? NameOf(item.from) : std::string());
            OpenFile* target = OpenFileOf(item.handle);
            const HostHandle source = copy ? HostHandleOf(item.from) : NoHostHandle;
            if (code == DosCode::Ok && (target == nullptr || (copy && source == NoHostHandle)))
                code = DosCode::InvalidHandle;
            codes.push_back(code);
            if (code != DosCode::Ok) continue;
            if (copy) target->written = true;
            hostItem = {
                copy ? HostBatchItem::Kind::Copy : HostBatchItem::Kind::Sync, source, target->host, item.count, {}};
            itemOf.push_back(codes.size() - 1);
            return true;
        }
        if (!folderToCome) return false;
        if (beforeFolder && !awaited) {
            // The commits so far are awaited first (as the host's own item).
            awaited = true;
            hostItem = {HostBatchItem::Kind::Await, NoHostHandle, NoHostHandle, 0, {}, &awaitedAnswer};
            itemOf.push_back(NotAnItem);
            return true;
        }
        if (beforeFolder) {
            // A failure so far is the answer already; the folder waits for nothing more.
            const bool failed =
                awaitedAnswer.code != DosCode::Ok ||
                std::any_of(codes.begin(), codes.end(), [](std::uint16_t c) { return c != DosCode::Ok; });
            if (failed) return false;
            beforeFolder();
        }
        // The folder comes last, once every item's name is made.
        codes.push_back(CountAndAskFaultSeam(DosOperation::CommitFolder));
        names.push_back(FolderName(*folderToCome));
        sourceNames.emplace_back();
        std::string hostFolder;
        if (codes.back() == DosCode::Ok) codes.back() = HostFolder(*folderToCome, hostFolder);
        const bool withFolder = codes.back() == DosCode::Ok;
        folderToCome.reset();
        if (!withFolder) return false;
        hostItem = {HostBatchItem::Kind::Folder, NoHostHandle, NoHostHandle, 0, std::move(hostFolder)};
        itemOf.push_back(codes.size() - 1);
        return true;
    };
    const std::vector<HostAnswer> answers = host_->SyncAsTheyCome(hostNext);
    std::size_t firstHostFailure = codes.size();
    int hostError = 0;
    for (std::size_t k = 0; k < itemOf.size() && k < answers.size(); ++k) {
        if (itemOf[k] == NotAnItem) continue;
        codes[itemOf[k]] = answers[k].code;
        if (answers[k].code != DosCode::Ok && firstHostFailure == codes.size()) {
            firstHostFailure = itemOf[k];
            hostError = answers[k].error;
        }
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == DosCode::Ok) continue;
        // A source that ends first is the source's failure.
        const bool source = !sourceNames[i].empty() && codes[i] == DosCode::ShortRead;
        Record(codes[i], i == firstHostFailure ? hostError : 0, source ? sourceNames[i] : names[i]);
        return codes[i];
    }
    return DosCode::Ok;
}

// The hold's lock file is a change of our own to the folder: a listing kept
// takes it in, and one read later finds the folder's stamp as we left it.
std::uint16_t DosFiles::LockFolder(std::string_view path) {
    return Answer(FolderName(path), [&]() -> std::uint16_t {
        std::string folder;
        if (const std::uint16_t code = HostFolder(path, folder)) return code;
        if (const std::uint16_t code = FromHost(host_->LockFolder(folder))) return code;
        // A held folder is one to install into: the batches' threads start
        // now, while the lists are read, not when an installation needs them.
        StartBatchHelpers();
        HostStamp stamp;
        if (listings_.count(folder) != 0)
            Remember(folder, FolderHoldName, false);
        else if (host_->FolderStamp(folder, stamp))
            ownStamps_[folder] = stamp;
        return DosCode::Ok;
    });
}

FolderHolder DosFiles::FolderHolderSeen() const { return host_->LastHolder(); }

DosEntry DosFiles::FindEntry(std::string_view path) {
    DosEntry entry;
    static_cast<void>(FindEntry(path, entry));
    return entry;
}

std::uint16_t DosFiles::FindEntry(std::string_view path, DosEntry& entry) {
    entry = {};
    hostError_ = 0;
    // A name the listing holds but the host no longer has is looked up once more, in a new listing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Resolved resolved;
        if (const std::uint16_t code = Resolve(path, resolved)) {
            // The folder could not be read (or is not there): its failure is
            // the one to report, under the folder's name.
            Record(code, hostError_, FolderName(path.substr(0, path.size() - LastPart(path).size())));
            entry.code = code;
            return code;
        }
        if (!resolved.exists) return DosCode::Ok;
        const HostFileInfo info = host_->Examine(resolved.HostPath(), LinkPolicy::NoFollow);
        if (info.kind == HostFileInfo::Kind::Missing) {
            Distrust(resolved.hostFolder);
            continue;
        }
        entry.present = true;
        entry.symbolicLink = info.kind == HostFileInfo::Kind::SymbolicLink;
        entry.kind = info.kind;
        if (const Listing* listing = ListingOf(resolved.hostFolder)) {
            entry.spellings = listing->entries.count(AnySpelling{resolved.hostName});
        }
        return DosCode::Ok;
    }
    return DosCode::Ok;
}

bool DosFiles::SameFile(std::string_view path, std::string_view otherPath) {
    Resolved one;
    Resolved other;
    if (Resolve(path, one) != DosCode::Ok || Resolve(otherPath, other) != DosCode::Ok) return false;
    if (!one.exists || !other.exists) return false;
    if (one.HostPath() == other.HostPath()) return false;
    const HostFileInfo oneInfo = host_->Examine(one.HostPath(), LinkPolicy::NoFollow);
    const HostFileInfo otherInfo = host_->Examine(other.HostPath(), LinkPolicy::NoFollow);
    if (oneInfo.kind == HostFileInfo::Kind::Missing || otherInfo.kind == HostFileInfo::Kind::Missing) return false;
    // Two links of one file count each other; a file system that makes up
    // its numbers (FAT through FUSE) has no second link to count.
    return oneInfo.links >= 2 && oneInfo.device == otherInfo.device && oneInfo.identity == otherInfo.identity;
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
    return Answer(NameOf(handle), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Read)) return fault;
        const HostHandle hostHandle = HostHandleOf(handle);
        if (hostHandle == NoHostHandle) return DosCode::InvalidHandle;
        std::size_t done = 0;
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        // The host may give fewer bytes a call than are left; none ends the file for DOS.
        while (done < count) {
            std::size_t got = 0;
            if (const std::uint16_t code = FromHost(host_->Read(hostHandle, bytes + done, count - done, got)))
                return code;
            if (got == 0) break;
            done += got;
        }
        return done == count ? DosCode::Ok : DosCode::ShortRead;
    });
}

std::uint16_t DosFiles::Write(FileHandle handle, const void* buffer, std::size_t count) {
    return Answer(NameOf(handle), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Write)) return fault;
        OpenFile* file = OpenFileOf(handle);
        if (file == nullptr) return DosCode::InvalidHandle;
        file->written = true;
        std::size_t done = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        while (done < count) {
            std::size_t put = 0;
            if (const std::uint16_t code = FromHost(host_->Write(file->host, bytes + done, count - done, put)))
                return code;
            if (put == 0) break;
            done += put;
        }
        return done == count ? DosCode::Ok : DosCode::ShortWrite;
    });
}

std::uint16_t DosFiles::Seek(FileHandle handle, std::uint32_t position) {
    return Answer(NameOf(handle), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Seek)) return fault;
        const HostHandle hostHandle = HostHandleOf(handle);
        if (hostHandle == NoHostHandle) return DosCode::InvalidHandle;
        return FromHost(host_->Seek(hostHandle, position));
    });
}

std::uint16_t DosFiles::Size(FileHandle handle, std::uint32_t& size) {
    size = 0;
    return Answer(NameOf(handle), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Size)) return fault;
        const HostHandle hostHandle = HostHandleOf(handle);
        if (hostHandle == NoHostHandle) return DosCode::InvalidHandle;
        std::uint64_t hostSize = 0;
        if (const std::uint16_t code = FromHost(host_->Size(hostHandle, hostSize))) return code;
        // A DOS file is at most 4 GiB less one byte long; a larger one cannot be read as a whole.
        if (hostSize > UINT32_MAX) return DosCode::ShortRead;
        size = static_cast<std::uint32_t>(hostSize);
        return DosCode::Ok;
    });
}

std::uint16_t DosFiles::Close(FileHandle handle) {
    return Answer(NameOf(handle), [&]() -> std::uint16_t {
        const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Close);
        OpenFile* file = OpenFileOf(handle);
        if (file == nullptr) return fault != DosCode::Ok ? fault : DosCode::InvalidHandle;
        const HostHandle hostHandle = file->host;
        const bool written = file->written;
        file->host = NoHostHandle;
        // A failed close still gives the handle back, as DOS does; the fault is what the caller hears.
        if (fault != DosCode::Ok) {
            static_cast<void>(host_->Close(hostHandle));
            return fault;
        }
        const std::uint16_t code = FromHost(host_->Close(hostHandle));
        // Some systems report a write's failure only at the close (NFS, a full quota).
        return code != DosCode::Ok && written ? DosCode::ShortWrite : code;
    });
}

std::uint16_t DosFiles::Delete(std::string_view path) {
    return Answer(LastPart(path), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Delete)) return fault;
        Resolved resolved;
        if (const std::uint16_t code = Resolve(path, resolved)) return code;
        if (!resolved.exists) return DosCode::FileNotFound;
        if (resolved.isDirectory) return DosCode::AccessDenied;
        const std::string hostPath = resolved.HostPath();
        const HostFileInfo info = host_->Examine(hostPath, LinkPolicy::Follow);
        if (info.kind != HostFileInfo::Kind::Missing && !info.writable) return DosCode::AccessDenied;
        if (const std::uint16_t code = FromHost(host_->Delete(hostPath))) {
            if (code == DosCode::FileNotFound) Distrust(resolved.hostFolder);
            return code;
        }
        Forget(resolved.hostFolder, resolved.hostName);
        return DosCode::Ok;
    });
}

std::uint16_t DosFiles::Rename(std::string_view path, std::string_view newPath) {
    // A new name that is taken is the new name's failure; any other, the file's.
    bool newNameTaken = false;
    hostError_ = 0;
    const std::uint16_t result = [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Rename)) return fault;
        Resolved from;
        if (const std::uint16_t code = Resolve(path, from)) return code;
        if (!from.exists) return DosCode::FileNotFound;
        Resolved to;
        if (const std::uint16_t code = Resolve(newPath, to)) return code;
        newNameTaken = to.exists;
        if (to.exists || to.hostName.empty() || !IsDosName(to.hostName)) return DosCode::AccessDenied;
        if (const std::uint16_t code = FromHost(host_->RenameNoReplace(from.HostPath(), to.HostPath()))) {
            // A name in the way that the listing lacked, or a file it held that is gone.
            newNameTaken = ListingLacks(to);
            if (code == DosCode::FileNotFound || newNameTaken) {
                Distrust(from.hostFolder);
                Distrust(to.hostFolder);
            }
            return code;
        }
        Forget(from.hostFolder, from.hostName);
        Remember(to.hostFolder, to.hostName, from.isDirectory);
        return DosCode::Ok;
    }();
    if (result != DosCode::Ok) Record(result, hostError_, std::string(LastPart(newNameTaken ? newPath : path)));
    return result;
}

std::uint16_t DosFiles::FindFirst(std::string_view pattern, std::uint8_t attributes, std::string& name) {
    name.clear();
    searchResults_.clear();
    searchNext_ = 0;
    const std::string_view folderPath = pattern.substr(0, pattern.size() - LastPart(pattern).size());
    return Answer(FolderName(folderPath), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::FindFirst)) return fault;
        Resolved resolved;
        if (const std::uint16_t code = Resolve(pattern, resolved)) return code;
        const std::string namePattern(LastPart(pattern));
        const Listing* listing = ListingOf(resolved.hostFolder, Freshness::Complete);
        if (listing == nullptr) return listingFailure_;
        // The names are in their folded order, so the results come by name
        // without regard to case; of several spellings, the first stands.
        const ListedName* previous = nullptr;
        for (const ListedName& entry : listing->entries) {
            const bool twin = previous != nullptr && CompareFolded(previous->name, entry.name) == 0;
            previous = &entry;
            if (twin || !IsDosName(entry.name) || !MatchesDosPattern(namePattern, entry.name)) continue;
            if (entry.isDirectory && (attributes & DosAttribute::Directory) == 0) continue;
            searchResults_.push_back(entry.name);
        }
        if (searchResults_.empty()) return DosCode::NoMoreFiles;
        name = searchResults_[searchNext_++];
        return DosCode::Ok;
    });
}

std::uint16_t DosFiles::FindNext(std::string& name) {
    name.clear();
    if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::FindNext)) {
        if (fault != DosCode::NoMoreFiles) Record(fault, 0, {});
        return fault;
    }
    if (searchNext_ >= searchResults_.size()) return DosCode::NoMoreFiles;
    name = searchResults_[searchNext_++];
    return DosCode::Ok;
}

std::string DosFiles::CurrentDirectory() const {
    // A drive that is a host's root ("/", "C:/") ends in its slash; any other folder does not.
    const std::string under = Join(driveRoot_, "");
    std::string inside;
    if (currentDirectory_ == driveRoot_) {
        inside = "";
    } else if (currentDirectory_.rfind(under, 0) == 0) {
        inside = currentDirectory_.substr(under.size());
    } else {
        return "C:\\";
    }
    for (char& c : inside)
        if (c == '/') c = '\\';
    return "C:\\" + inside;
}

}  // namespace s2
