#pragma once
// DOS file services on the host's files: handle files with 8.3 names matched
// without regard to letter case, DOS result codes, and drive C: standing for
// a host folder (normally the root). They make no system call themselves:
// everything reaches the operating system through a HostFiles, and a batch
// (CommitAsTheyCome) runs there on the host's helper threads, which the
// first batch starts, while the calling thread makes the next item.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_failure.hpp"
#include "platform/dos/dos_names.hpp"
#include "platform/host/dos_codes.hpp"
#include "platform/host/host_files.hpp"

namespace s2 {

// Directory entry attributes of the search mask.
namespace DosAttribute {
inline constexpr std::uint8_t ReadOnly = 0x01;
inline constexpr std::uint8_t Directory = 0x10;
inline constexpr std::uint8_t All = 63;
}  // namespace DosAttribute

using FileHandle = int;

// One item of DosFiles::CommitAsTheyCome: a copy of count bytes from
// from's position to handle's (both move on), then a Commit of handle; or,
// with from -1, a Commit of handle alone. With closeOnceCommitted, the
// batch takes handle over as it is made: the handle is free at once for
// another open, and the batch closes the file once it is committed (a failed
// close is the item's failure, as Close's would be).
struct DosBatchItem {
    FileHandle from = -1;
    FileHandle handle = -1;
    std::uint64_t count = 0;
    bool closeOnceCommitted = false;
};
// Makes the next item and returns true, or returns false when there are no more.
using DosBatchSource = std::function<bool(DosBatchItem& item)>;

// What the folder holds under one name, without opening it.
struct DosEntry {
    bool present = false;       // some entry has this name (a file, a folder, a link, dangling or not)
    std::size_t spellings = 0;  // host names that differ from it only in case
    bool symbolicLink = false;  // the entry DOS sees is a symbolic link
    HostFileInfo::Kind kind = HostFileInfo::Kind::Missing;  // what the entry DOS sees is, not followed
    // Non-zero when the path could not be looked up (its folder missing, or
    // unreadable): then nothing is known, and present says nothing.
    std::uint16_t code = 0;
};

// The operations, as the fault-injection seam names them.
enum class DosOperation {
    Open,
    Create,
    Read,
    Write,
    Seek,
    Size,
    Close,
    Delete,
    Rename,
    FindFirst,
    FindNext,
    CreateNew,
    Commit,
    CommitFolder,
    Copy,
};

// Tests replace this to make one operation fail: it sees each operation and its
// running number and returns the code to fail with, or 0 to let it happen.
using DosFaultHook = std::function<std::uint16_t(DosOperation operation, std::uint64_t number)>;

// What tests and benchmarks set and count in the file services.
struct DosFilesSeams {
    // The fault-injection seam, and the operations it has seen so far.
    DosFaultHook faultHook;
    std::uint64_t operationCount = 0;
    // How many times a folder was read from the host.
    std::uint64_t directoryReads = 0;
};

class FolderListings;

class DosFiles {
public:
    // host: the operating system's files, which this DosFiles owns;
    // driveRoot: the host folder that C:\ stands for; currentDirectory: the
    // host folder relative paths start from (both absolute host paths).
    DosFiles(std::unique_ptr<HostFiles> host, std::string driveRoot, std::string currentDirectory);
    // The same on the files of this build's host system.
    DosFiles(std::string driveRoot, std::string currentDirectory);
    // Drive C: is the host's drive root, the current directory the process's.
    DosFiles();
    ~DosFiles();
    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    // While one lives, a folder's listing that was checked against the
    // folder once under it is used without another check: a series of
    // look-ups (a scan, the start's search for left-overs) sees the folder as
    // at that check, as one reading of it would, and not a stamp a name. The
    // program's own changes still enter the listing; others' are seen once
    // the view ends. One made inside another is part of it.
    class SteadyView {
    public:
        explicit SteadyView(DosFiles& files);
        ~SteadyView();
        SteadyView(const SteadyView&) = delete;
        SteadyView& operator=(const SteadyView&) = delete;

    private:
        DosFiles& files_;
        std::uint64_t outer_;
    };

    // Opens an existing file for reading and writing at position 0, through
    // a symbolic link to what it leads to.
    [[nodiscard]] std::uint16_t Open(std::string_view path, FileHandle& handle);
    // The same; with LinkPolicy::NoFollow a symbolic link, dangling or not,
    // is AccessDenied and nothing is opened, also one that appears between
    // the look-up and the open.
    [[nodiscard]] std::uint16_t Open(std::string_view path, FileHandle& handle, LinkPolicy links);
    // Creates an empty file, truncating an existing one; never through a
    // symbolic link: a link in the way, dangling or not, is AccessDenied and
    // stays as it is, and so does what it points to.
    [[nodiscard]] std::uint16_t Create(std::string_view path, FileHandle& handle);
    // Creates a file that must not exist yet (DOS function 5Bh): AccessDenied
    // when any entry, in any spelling, has the name, a link included.
    [[nodiscard]] std::uint16_t CreateNew(std::string_view path, FileHandle& handle);
    // Puts the open file's data and size on stable storage (DOS function 68h):
    // ShortWrite when they did not all get there.
    [[nodiscard]] std::uint16_t Commit(FileHandle handle);
    // Puts the folder's entries (creates, renames, deletes) on stable storage;
    // path names the folder ("" for the current one). Neither commit reads
    // the folder nor changes what the program knows of it.
    [[nodiscard]] std::uint16_t CommitFolder(std::string_view path);
    // Commit of every handle and, when a folder is given, CommitFolder of it,
    // all on their way at once: returns when all are done, with the first
    // failure's code in the order given (the folder last). The seam counts
    // each handle as one Commit and the folder as one CommitFolder, all asked
    // before anything reaches the host; what it fails is not committed, the
    // rest is.
    [[nodiscard]] std::uint16_t CommitTogether(std::span<const FileHandle> handles,
                                               std::optional<std::string_view> folder);
    // The same for items that next makes one at a time: each is on its way
    // as soon as it is made, while next makes the next one (next may use
    // these file services, but not the items' handles). A copy whose source
    // ends first is ShortRead and names the source; its target is not
    // committed. The seam counts a copy as one Copy and one Commit as it
    // comes, and the folder once next has made the last. When next throws,
    // the items made are still done before the exception goes on.
    // With beforeFolder, the folder waits until every item that is no copy
    // is committed: beforeFolder then runs (it may use these file services
    // and throw), and the folder's commit takes in what it changed; where
    // an item failed so far, it does not run and the folder is not committed.
    [[nodiscard]] std::uint16_t CommitAsTheyCome(const DosBatchSource& next, std::optional<std::string_view> folder,
                                                 const std::function<void()>& beforeFolder = nullptr);
    // Holds the folder until this DosFiles is destroyed (a killed process
    // leaves a lock file that the next holder takes over): LockViolation
    // when another holder, in another process, on another host system or
    // machine, or in another DosFiles of this one, has it or may have it;
    // another code when no hold can be made (LastFailure says why). Holding
    // it again is no change, and folders held before stay held. The
    // fault-injection seam does not see it.
    [[nodiscard]] std::uint16_t LockFolder(std::string_view path);
    // The holder that the last LockViolation of LockFolder found.
    FolderHolder FolderHolderSeen() const;
    // What the folder holds under the file name of path; nothing is opened,
    // and the fault-injection seam does not see it. The code is the look-up's:
    // a folder that could not be read is no answer that the name is absent.
    [[nodiscard]] std::uint16_t FindEntry(std::string_view path, DosEntry& entry);
    // The same, the code in entry.code.
    DosEntry FindEntry(std::string_view path);
    // True when both names are present and are one file of the host (two
    // hard links, as a rename cut off half-way may leave).
    bool SameFile(std::string_view path, std::string_view otherPath);
    // Reads exactly count bytes; fewer is ShortRead.
    [[nodiscard]] std::uint16_t Read(FileHandle handle, void* buffer, std::size_t count);
    // Writes exactly count bytes; fewer is ShortWrite.
    [[nodiscard]] std::uint16_t Write(FileHandle handle, const void* buffer, std::size_t count);
    // Moves to a byte position from the start.
    [[nodiscard]] std::uint16_t Seek(FileHandle handle, std::uint32_t position);
    // The open file's length in bytes; ShortRead when it does not fit 32 bits.
    [[nodiscard]] std::uint16_t Size(FileHandle handle, std::uint32_t& size);
    // A close that fails after the file was written is ShortWrite: its last
    // bytes may not have been stored.
    [[nodiscard]] std::uint16_t Close(FileHandle handle);
    // Removes a closed file.
    [[nodiscard]] std::uint16_t Delete(std::string_view path);
    // Gives a closed file a new name; AccessDenied when the new name exists in
    // any spelling, a symbolic link (dangling or not) included. Where the
    // file system can refuse an existing name only by a check before a plain
    // rename, that check is sound only while the caller holds the folder
    // (LockFolder).
    [[nodiscard]] std::uint16_t Rename(std::string_view path, std::string_view newPath);
    // Directory search: entries by name without regard to case; NoMoreFiles at the end.
    [[nodiscard]] std::uint16_t FindFirst(std::string_view pattern, std::uint8_t attributes, std::string& name);
    [[nodiscard]] std::uint16_t FindNext(std::string& name);
    // "C:\dir\sub" for the current directory; "C:\" when it lies outside drive C:.
    std::string CurrentDirectory() const;
    // The last operation that failed: its code, the host's own error and the
    // file's name. NoMoreFiles, a search's end, is no failure.
    const DosFailure& LastFailure() const;

    // Files open at this moment.
    std::size_t OpenFileCount() const;
    // The seams for tests and benchmarks: nothing the program itself reads.
    DosFilesSeams& Seams() { return seams_; }
    const DosFilesSeams& Seams() const { return seams_; }

private:
    struct Resolved;
    // A DOS handle's host file, the name it was opened by, and whether it was written.
    struct OpenFile {
        HostHandle host = NoHostHandle;
        std::string name;
        bool written = false;
    };

    // A DOS path taken apart: where it starts, the folders it passes through
    // (as written, "." and ".." among them) and the name at its end ("" when
    // the path ends in a folder, as "C:\" and "SAVE\" do).
    struct ParsedPath {
        bool fromDriveRoot = false;
        std::vector<std::string> folders;
        std::string name;
    };

    // Numbers the operation and asks the fault-injection seam whether it is to fail.
    [[nodiscard]] std::uint16_t CountAndAskFaultSeam(DosOperation operation);
    // Runs one operation on the file name and keeps its failure, if any.
    [[nodiscard]] std::uint16_t Answer(std::string_view name, const std::function<std::uint16_t()>& operation);
    // A host call's code, with the host's error kept for the failure it may become.
    [[nodiscard]] std::uint16_t FromHost(std::uint16_t code);
    // Closes a host file the DOS handles no longer hold: the seam's fault
    // (asked already) when there is one, else the host's answer, a write's
    // failure reported only now being ShortWrite.
    [[nodiscard]] std::uint16_t CloseOnHost(HostHandle host, bool written, std::uint16_t fault);
    // Keeps a failure: hostError 0 takes the host's error that stands for the code.
    void Record(std::uint16_t code, int hostError, std::string name);
    // The name of a DOS folder path as the user knows it ("" for the current folder).
    std::string FolderName(std::string_view path) const;
    // Takes a path apart; PathNotFound on a drive other than C:.
    [[nodiscard]] static std::uint16_t Parse(std::string_view path, ParsedPath& parsed);
    // The host folder that the parsed folders lead to, one listing at a time.
    [[nodiscard]] std::uint16_t Walk(const ParsedPath& parsed, std::string& hostFolder);
    // The host spelling of name in the folder, and whether anything has it.
    [[nodiscard]] std::uint16_t LookUp(const std::string& hostFolder, const std::string& name, Resolved& found);
    // Whether a path that names a folder itself is looked at to prove it one,
    // or left to the host call that comes next and refuses a non-folder as
    // PathNotFound itself.
    enum class FolderProof { Stamp, ByHostCall };
    // Parses, walks and looks up: the host folder and name that a DOS path stands for.
    [[nodiscard]] std::uint16_t Resolve(std::string_view path, Resolved& resolved,
                                        FolderProof proof = FolderProof::Stamp);
    // The host folder that a DOS folder path ("" for the current one) stands for.
    [[nodiscard]] std::uint16_t HostFolder(std::string_view path, std::string& folder,
                                           FolderProof proof = FolderProof::Stamp);
    // After a refusal to make a name: true when an entry the listing lacks has it.
    bool ListingLacks(const Resolved& resolved);
    // The lowest free DOS handle, given to the host's open file.
    [[nodiscard]] std::uint16_t Allocate(HostHandle hostHandle, std::string_view name, FileHandle& handle);
    // The open file behind a DOS handle; nullptr for none.
    OpenFile* OpenFileOf(FileHandle handle);
    // The host's file behind a DOS handle; NoHostHandle for none.
    HostHandle HostHandleOf(FileHandle handle) const;
    // The name a DOS handle's file was opened by; "" for none.
    std::string NameOf(FileHandle handle) const;

    std::unique_ptr<HostFiles> host_;
    std::string driveRoot_;
    std::string currentDirectory_;
    std::vector<OpenFile> handles_;  // by DOS handle; host NoHostHandle where free
    std::vector<std::string> searchResults_;
    std::size_t searchNext_ = 0;
    DosFailure lastFailure_;
    DosFilesSeams seams_;
    // The operations so far, which tell the listing read in the running one:
    // the program's own count, whatever a test does with the seam's.
    std::uint64_t operations_ = 0;
    // The steady view in force (see SteadyView), numbered from 1; 0 for none.
    std::uint64_t steadyView_ = 0;
    std::uint64_t steadyViews_ = 0;  // how many were ever opened
    int hostError_ = 0;              // the host's error behind the running operation's code
    // The folders' listings kept between look-ups.
    std::unique_ptr<FolderListings> listings_;
};

}  // namespace s2
