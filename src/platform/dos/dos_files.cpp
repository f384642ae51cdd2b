/*
 * Carries out DOS file calls on a host's file system. Parse splits a DOS path, Walk follows its
 * folders and LookUp finds the host's spelling of each name in the folder listings; the host call
 * then works on the path so found. Calls that make, move or remove a name tell the listings so,
 * and a host answer that contradicts a listing makes it distrusted. Answer wraps an operation and
 * leaves its failure, with the host's error from FromHost, in lastFailure_. The fault seam, where
 * a call asks it, is asked before the host.
 */
#include "platform/dos/dos_files.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/folder_listing.hpp"
#include "platform/host/host_path.hpp"

namespace s2 {

// A DOS path taken to its place on the host. An empty hostName stands for the folder itself;
// exists is then false, so Open and Delete answer FileNotFound for such a path.
struct DosFiles::Resolved {
    std::string hostFolder;
    std::string hostName;  // the existing spelling, or the name as given
    bool exists = false;
    bool isDirectory = false;
    std::string HostPath() const;
};

namespace {

constexpr std::size_t MaxHandles = 15;  // FILES=20 less the five standard handles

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
    // A slash that belongs to the root is kept: "/a" gives "/" and "C:/x" gives "C:/", while
    // "/a/b" gives "/a".
    if (slash < root) return folder.substr(0, root);
    return folder.substr(0, slash);
}

// The last part of a DOS or host path: the name a user knows the file by.
std::string_view LastPart(std::string_view path) {
    // The colon ends a part as well: "C:FILE" gives "FILE". A path that ends in a separator gives
    // an empty part.
    const std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The root keeps its slash: "C:/a//" becomes "C:/a", and "C:/" stays as it is. Walk and
// CurrentDirectory compare the current folder with the drive root as text, so both have to be
// stored in this one form.
std::string WithoutTrailingSlash(std::string folder) {
    while (folder.size() > std::max<std::size_t>(RootLength(folder), 1) && folder.back() == '/') folder.pop_back();
    return folder.empty() ? "/" : folder;
}

}  // namespace

std::string DosFiles::Resolved::HostPath() const { return JoinHostPath(hostFolder, hostName); }

// Members are initialised in the order the class declares them, not in the order written here;
// host_ has to be declared before listings_, which is built on *host_.
DosFiles::DosFiles(std::unique_ptr<HostFiles> host, std::string driveRoot, std::string currentDirectory)
    : host_(std::move(host)),
      driveRoot_(WithoutTrailingSlash(std::move(driveRoot))),
      currentDirectory_(WithoutTrailingSlash(std::move(currentDirectory))),
      listings_(std::make_unique<FolderListings>(*host_, operations_, steadyView_, seams_.directoryReads, hostError_)) {
}

DosFiles::DosFiles(std::string driveRoot, std::string currentDirectory)
    : DosFiles(MakeHostFiles(), std::move(driveRoot), std::move(currentDirectory)) {}

DosFiles::DosFiles()
    : host_(MakeHostFiles()),
      listings_(std::make_unique<FolderListings>(*host_, operations_, steadyView_, seams_.directoryReads, hostError_)) {
    driveRoot_ = WithoutTrailingSlash(host_->DefaultDriveRoot());
    currentDirectory_ = WithoutTrailingSlash(host_->CurrentFolder());
}

DosFiles::~DosFiles() {
    // As the system closes a program's files when it ends: nobody is left to hear of a failure.
    for (const OpenFile& file : handles_)
        if (file.host != NoHostHandle) static_cast<void>(host_->Close(file.host));
}

std::uint16_t DosFiles::CountAndAskFaultSeam(DosOperation operation) {
    // The operation is counted before the hook is asked, so one that is made to fail has its
    // number too. The hook hears the count as it stood before this call: 4 for this one means 5
    // for the next.
    ++operations_;
    const std::uint64_t number = seams_.operationCount++;
    return seams_.faultHook ? seams_.faultHook(operation, number) : DosCode::Ok;
}

// A view inside another is part of it.
DosFiles::SteadyView::SteadyView(DosFiles& files) : files_(files), outer_(files.steadyView_) {
    // Only the outermost view takes a new number. An inner one finds a number other than 0, leaves
    // it, and puts the same one back at its end, so the view lasts until the outermost ends; views
    // must end in the reverse order of their beginning.
    if (outer_ == 0) files_.steadyView_ = ++files_.steadyViews_;
}

DosFiles::SteadyView::~SteadyView() { files_.steadyView_ = outer_; }

// True when the look-up found no such name but the host does not call it missing; a dangling link
// counts, as links are not followed. Create, CreateNew and Rename ask this after the host refused,
// to tell a listing that is behind from any other failure.
bool DosFiles::ListingLacks(const Resolved& resolved) {
    return !resolved.exists &&
           host_->Examine(resolved.HostPath(), LinkPolicy::NoFollow).kind != HostFileInfo::Kind::Missing;
}

// Splits the text without asking the host. "C:\A\B.DAT" gives fromDriveRoot, the folder "A" and
// the name "B.DAT"; "C:B.DAT" starts from the current directory. Empty parts between doubled
// separators are kept, and Walk skips them. "C:\A\" has an empty name, which stands for the folder
// A itself.
std::uint16_t DosFiles::Parse(std::string_view path, ParsedPath& parsed) {
    if (path.size() >= 2 && path[1] == ':') {
        const char drive = path[0];
        if (drive != 'C' && drive != 'c') return DosCode::PathNotFound;
        path.remove_prefix(2);
    }
    parsed.fromDriveRoot = !path.empty() && (path[0] == '\\' || path[0] == '/');
    if (parsed.fromDriveRoot) path.remove_prefix(1);
    std::size_t start = 0;
    // The loop runs one past the last character, so that the last part is pushed too. Even an
    // empty path pushes one empty part, without which folders.back() below would have nothing to
    // take.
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
        // Each folder is looked up on its own because the host may spell it otherwise than the DOS
        // path does. A part that is missing, or is a file, ends the walk with PathNotFound.
        if (const std::uint16_t code = LookUp(hostFolder, part, step)) return code;
        if (!step.exists || !step.isDirectory) return DosCode::PathNotFound;
        hostFolder = step.HostPath();
    }
    return DosCode::Ok;
}

// A name that is not there is no failure: the code is Ok, found.exists is false and hostName stays
// as given, ready for a file to be made under it. Only a folder whose listing cannot be had gives
// a code.
std::uint16_t DosFiles::LookUp(const std::string& hostFolder, const std::string& name, Resolved& found) {
    found.hostFolder = hostFolder;
    found.hostName = name;
    found.exists = false;
    found.isDirectory = false;
    FolderListing* listing = listings_->Of(hostFolder);
    if (listing == nullptr) return listings_->Failure();
    // Of several spellings the first in byte order, every time.
    auto entry = listing->entries.Find(name);
    // A name the listing lacks is absent only when the listing can vouch for it.
    if (entry == listing->entries.end()) {
        // The entry found so far belongs to the earlier listing, so the search is made again in
        // the one returned here.
        listing = listings_->Of(hostFolder, FolderListings::Freshness::Complete);
        if (listing == nullptr) return listings_->Failure();
        entry = listing->entries.Find(name);
    }
    if (entry != listing->entries.end()) {
        found.exists = true;
        found.hostName = entry->name;
        found.isDirectory = entry->isDirectory;
    }
    return DosCode::Ok;
}

std::uint16_t DosFiles::Resolve(std::string_view path, Resolved& resolved, FolderProof proof) {
    ParsedPath parsed;
    if (const std::uint16_t code = Parse(path, parsed)) return code;
    std::string folder;
    if (const std::uint16_t code = Walk(parsed, folder)) return code;
    if (parsed.name.empty()) {
        // The folder itself (the lock, a folder commit): it need not be read.
        resolved.hostFolder = folder;
        resolved.hostName.clear();
        // With ByHostCall the folder is not shown to exist here; the caller's own host call on it
        // has to find that out. Otherwise its stamp is the proof, which needs no listing.
        if (proof == FolderProof::ByHostCall) return DosCode::Ok;
        HostStamp stamp;
        return host_->FolderStamp(folder, stamp) ? DosCode::Ok : DosCode::PathNotFound;
    }
    return LookUp(folder, parsed.name, resolved);
}

// The host error is cleared first, so that a failure decided without the host does not carry the
// error of an earlier call. NoMoreFiles is the ordinary end of a search and is not recorded. A
// success leaves lastFailure_ as it was, so it means something only after a call that failed.
std::uint16_t DosFiles::Answer(std::string_view name, const std::function<std::uint16_t()>& operation) {
    hostError_ = 0;
    const std::uint16_t code = operation();
    if (code != DosCode::Ok && code != DosCode::NoMoreFiles) Record(code, hostError_, std::string(name));
    return code;
}

// Has to be wrapped directly around the host call: the host's last error is read at once, before a
// further call can replace it.
std::uint16_t DosFiles::FromHost(std::uint16_t code) {
    if (code != DosCode::Ok) hostError_ = host_->LastHostError();
    return code;
}

void DosFiles::Record(std::uint16_t code, int hostError, std::string name) {
    // A failure found without the host, such as TooManyOpenFiles, brings no error of its own; the
    // host is asked for one that fits the code, so that its message can be used.
    if (hostError == 0) hostError = host_->HostErrorFor(code);
    lastFailure_ = {code, hostError, host_->HostErrorMessage(hostError), std::move(name)};
}

const DosFailure& DosFiles::LastFailure() const { return lastFailure_; }

std::string DosFiles::FolderName(std::string_view path) const {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    const std::string_view last = LastPart(path);
    if (!last.empty()) return std::string(last);
    // "C:\" is cut down to "C:", which has no last part, so the folder that serves as the drive
    // gives the name. An empty path takes the name of the current directory.
    const std::string& folder = path.empty() ? currentDirectory_ : driveRoot_;
    const std::string_view hostLast = LastPart(folder);
    // A host folder that is a bare root has no last part either and is shown whole, as "/".
    return std::string(hostLast.empty() ? std::string_view(folder) : hostLast);
}

std::uint16_t DosFiles::Open(std::string_view path, FileHandle& handle) {
    return Open(path, handle, LinkPolicy::Follow);
}

std::uint16_t DosFiles::Open(std::string_view path, FileHandle& handle, LinkPolicy links) {
    // Set before anything can fail, so that a failed open leaves no old number behind; CheckedFile
    // closes any handle of 0 or more.
    handle = -1;
    return Answer(LastPart(path), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Open)) return fault;
        Resolved resolved;
        if (const std::uint16_t code = Resolve(path, resolved)) return code;
        if (!resolved.exists) return DosCode::FileNotFound;
        if (resolved.isDirectory) return DosCode::AccessDenied;
        // Checked before the host opens anything, so that a refusal leaves no host handle to give
        // back.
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
            // The listing held the name and the host did not, so the listing can no longer be
            // relied on for this folder.
            if (code == DosCode::FileNotFound) listings_->Distrust(resolved.hostFolder);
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
        // Only a name about to be made has to be a DOS name; a file that already exists is taken
        // under whatever name the look-up matched.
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
            if (ListingLacks(resolved)) listings_->Distrust(resolved.hostFolder);
            return code;
        }
        // A truncated file is in the listing already. A new one is added only once the host has
        // made it, so a refused create leaves no false entry.
        if (!resolved.exists) listings_->Remember(resolved.hostFolder, resolved.hostName, false);
        return Allocate(hostHandle, LastPart(path), handle);
    });
}

std::uint16_t DosFiles::CreateNew(std::string_view path, FileHandle& handle) {
    handle = -1;
    return Answer(LastPart(path), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::CreateNew)) return fault;
        Resolved resolved;
        if (const std::uint16_t code = Resolve(path, resolved)) return code;
        // The look-up also catches the same name in other letter case, which a host that tells
        // case apart would let through as a second file.
        if (resolved.exists || resolved.hostName.empty()) return DosCode::AccessDenied;
        if (!IsDosName(resolved.hostName)) return DosCode::PathNotFound;
        if (OpenFileCount() >= MaxHandles) return DosCode::TooManyOpenFiles;
        // The host refuses whatever has the name, a dangling link included,
        // also when the listing did not show it.
        HostHandle hostHandle = NoHostHandle;
        if (const std::uint16_t code =
                FromHost(host_->Open(resolved.HostPath(), HostOpenMode::CreateExclusive, hostHandle))) {
            if (ListingLacks(resolved)) listings_->Distrust(resolved.hostFolder);
            return code;
        }
        listings_->Remember(resolved.hostFolder, resolved.hostName, false);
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

DosEntry DosFiles::FindEntry(std::string_view path) {
    DosEntry entry;
    // The result can be dropped because the entry carries the failure in its own code field.
    static_cast<void>(FindEntry(path, entry));
    return entry;
}

// A name that is not there gives Ok with present false; only a path that cannot be resolved gives
// a code. The call runs outside Answer, hence clears the host error itself, and it is not counted
// as an operation.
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
            listings_->Distrust(resolved.hostFolder);
            continue;
        }
        entry.present = true;
        entry.symbolicLink = info.kind == HostFileInfo::Kind::SymbolicLink;
        entry.kind = info.kind;
        // Spellings that differ only in case can stand side by side on some hosts, and LookUp
        // takes the first; the count tells the caller that there are others. Without a listing it
        // keeps its initial value.
        if (const FolderListing* listing = listings_->Of(resolved.hostFolder)) {
            entry.spellings = listing->entries.Count(resolved.hostName);
        }
        return DosCode::Ok;
    }
    // Reached when both attempts found the name in a listing and not on the host: it counts as
    // absent.
    return DosCode::Ok;
}

bool DosFiles::SameFile(std::string_view path, std::string_view otherPath) {
    Resolved one;
    Resolved other;
    // Whatever cannot be resolved or examined counts as not the same, the answer on which
    // HealRename deletes nothing.
    if (Resolve(path, one) != DosCode::Ok || Resolve(otherPath, other) != DosCode::Ok) return false;
    if (!one.exists || !other.exists) return false;
    // Two DOS paths can lead to one host name, as "A.DAT" and "a.dat" may. That is a single name
    // and not a pair of links; were it taken for a pair, HealRename would delete the name it means
    // to keep.
    if (one.HostPath() == other.HostPath()) return false;
    const HostFileInfo oneInfo = host_->Examine(one.HostPath(), LinkPolicy::NoFollow);
    const HostFileInfo otherInfo = host_->Examine(other.HostPath(), LinkPolicy::NoFollow);
    if (oneInfo.kind == HostFileInfo::Kind::Missing || otherInfo.kind == HostFileInfo::Kind::Missing) return false;
    // Two links of one file count each other; a file system that makes up
    // its numbers (FAT through FUSE) has no second link to count.
    return oneInfo.links >= 2 && oneInfo.device == otherInfo.device && oneInfo.identity == otherInfo.identity;
}

std::uint16_t DosFiles::HostFolder(std::string_view path, std::string& folder, FolderProof proof) {
    // A folder path names its last part; resolve it as a file inside itself.
    std::string inside(path);
    // "C:\SAVE" becomes "C:\SAVE\", whose name is empty, so that Resolve stops at the folder
    // itself. "C:" and an empty path get no separator, since it would turn the current directory
    // into the root of the drive.
    if (!inside.empty() && inside.back() != '\\' && inside.back() != '/' && inside.back() != ':') inside += '\\';
    Resolved resolved;
    if (const std::uint16_t code = Resolve(inside, resolved, proof)) return code;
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
        // After a ShortRead the bytes that did arrive are in the buffer, but their number is not
        // told. A count of 0 is Ok without a host call.
        return done == count ? DosCode::Ok : DosCode::ShortRead;
    });
}

std::uint16_t DosFiles::Write(FileHandle handle, const void* buffer, std::size_t count) {
    return Answer(NameOf(handle), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Write)) return fault;
        OpenFile* file = OpenFileOf(handle);
        if (file == nullptr) return DosCode::InvalidHandle;
        // Marked even if the write then fails; CloseOnHost turns a failed close of a written file
        // into ShortWrite.
        file->written = true;
        std::size_t done = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        while (done < count) {
            std::size_t put = 0;
            if (const std::uint16_t code = FromHost(host_->Write(file->host, bytes + done, count - done, put)))
                return code;
            // A host that takes no bytes and names no error would otherwise keep this loop running
            // for ever.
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
        // The fault is kept and not returned at once, because the handle has to be given back
        // first.
        const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Close);
        OpenFile* file = OpenFileOf(handle);
        if (file == nullptr) return fault != DosCode::Ok ? fault : DosCode::InvalidHandle;
        const HostHandle hostHandle = file->host;
        // Cleared before the host closes the file, so that a close that fails is not tried again,
        // here or in the destructor, on a host handle that may by then stand for another file.
        file->host = NoHostHandle;
        return CloseOnHost(hostHandle, file->written, fault);
    });
}

std::uint16_t DosFiles::CloseOnHost(HostHandle host, bool written, std::uint16_t fault) {
    // A failed close still gives the handle back, as DOS does; the fault is what the caller hears.
    if (fault != DosCode::Ok) {
        static_cast<void>(host_->Close(host));
        return fault;
    }
    const std::uint16_t code = FromHost(host_->Close(host));
    // Some systems report a write's failure only at the close (NFS, a full quota).
    return code != DosCode::Ok && written ? DosCode::ShortWrite : code;
}

std::uint16_t DosFiles::Delete(std::string_view path) {
    return Answer(LastPart(path), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Delete)) return fault;
        Resolved resolved;
        if (const std::uint16_t code = Resolve(path, resolved)) return code;
        if (!resolved.exists) return DosCode::FileNotFound;
        if (resolved.isDirectory) return DosCode::AccessDenied;
        const std::string hostPath = resolved.HostPath();
        // A link is followed here, so the writability that counts is that of the file it leads to.
        // Missing is no refusal: the host's own delete then gives the answer.
        const HostFileInfo info = host_->Examine(hostPath, LinkPolicy::Follow);
        if (info.kind != HostFileInfo::Kind::Missing && !info.writable) return DosCode::AccessDenied;
        if (const std::uint16_t code = FromHost(host_->Delete(hostPath))) {
            if (code == DosCode::FileNotFound) listings_->Distrust(resolved.hostFolder);
            return code;
        }
        // The name leaves the listing only after the host has removed it; a refused delete keeps
        // it there.
        listings_->Forget(resolved.hostFolder, resolved.hostName);
        return DosCode::Ok;
    });
}

std::uint16_t DosFiles::Rename(std::string_view path, std::string_view newPath) {
    // A new name that is taken is the new name's failure; any other, the file's.
    bool newNameTaken = false;
    // The steps of Answer are made by hand, because which of the two names to record is known only
    // once the work is done.
    hostError_ = 0;
    const std::uint16_t result = [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::Rename)) return fault;
        Resolved from;
        if (const std::uint16_t code = Resolve(path, from)) return code;
        if (!from.exists) return DosCode::FileNotFound;
        Resolved to;
        if (const std::uint16_t code = Resolve(newPath, to)) return code;
        newNameTaken = to.exists;
        // An existing name is refused even when it is the file's own in other letter case:
        // "SAVE.DAT" to "save.dat" gives AccessDenied. An empty name comes from a new path that
        // ends in a separator.
        if (to.exists || to.hostName.empty() || !IsDosName(to.hostName)) return DosCode::AccessDenied;
        if (const std::uint16_t code = FromHost(host_->RenameNoReplace(from.HostPath(), to.HostPath()))) {
            // A name in the way that the listing lacked, or a file it held that is gone.
            newNameTaken = ListingLacks(to);
            if (code == DosCode::FileNotFound || newNameTaken) {
                // The refusal may come from the old name or the new one, so the listings of both
                // folders are distrusted.
                listings_->Distrust(from.hostFolder);
                listings_->Distrust(to.hostFolder);
            }
            return code;
        }
        listings_->Moved(from.hostFolder, from.hostName, to.hostFolder, to.hostName, from.isDirectory);
        return DosCode::Ok;
    }();
    if (result != DosCode::Ok) Record(result, hostError_, std::string(LastPart(newNameTaken ? newPath : path)));
    return result;
}

std::uint16_t DosFiles::FindFirst(std::string_view pattern, std::uint8_t attributes, std::string& name) {
    name.clear();
    // All matches are gathered in this call and FindNext only hands them out, so files made or
    // deleted meanwhile do not change a search under way. There is one set of results, and a new
    // FindFirst, even one that fails, ends the search before it.
    searchResults_.clear();
    searchNext_ = 0;
    const std::string_view folderPath = pattern.substr(0, pattern.size() - LastPart(pattern).size());
    return Answer(FolderName(folderPath), [&]() -> std::uint16_t {
        if (const std::uint16_t fault = CountAndAskFaultSeam(DosOperation::FindFirst)) return fault;
        Resolved resolved;
        // Only the folder is used from this. The pattern's last part is looked up as if it were a
        // name, and it does not matter that none such exists.
        if (const std::uint16_t code = Resolve(pattern, resolved)) return code;
        const std::string namePattern = ExpandedPattern(LastPart(pattern));
        const FolderListing* listing = listings_->Of(resolved.hostFolder, FolderListings::Freshness::Complete);
        if (listing == nullptr) return listings_->Failure();
        // The names are in their folded order, so the results come by name
        // without regard to case; of several spellings, the first stands.
        const ListedName* previous = nullptr;
        for (const ListedName& entry : listing->entries) {
            const bool twin = previous != nullptr && CompareFolded(previous->name, entry.name) == 0;
            // Moved on before the filters below, so a second spelling is passed over even when the
            // first was itself left out, for instance as a directory that was not asked for.
            previous = &entry;
            if (twin || !IsDosName(entry.name) || !MatchesExpanded(namePattern, entry.name)) continue;
            // Directories come only when the attribute asks for them; files come whatever the
            // attributes say.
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
    // No file belongs to this call, so a fault is recorded with an empty name. The end of the
    // results is returned without being recorded, as in Answer.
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
    const std::string under = JoinHostPath(driveRoot_, "");
    std::string inside;
    if (currentDirectory_ == driveRoot_) {
        inside = "";
    } else if (currentDirectory_.rfind(under, 0) == 0) {
        // With "/games" as the drive and "/games/s2/save" as the current folder, the prefix is
        // "/games/" and the result "C:\s2\save". The slash in the prefix keeps "/games2" from
        // passing for a folder inside the drive.
        inside = currentDirectory_.substr(under.size());
    } else {
        // A current folder outside the drive has no path on C:, so the root is given in its place.
        return "C:\\";
    }
    for (char& c : inside)
        if (c == '/') c = '\\';
    return "C:\\" + inside;
}

}  // namespace s2
