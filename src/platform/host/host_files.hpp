#pragma once
// What the DOS file services need of the operating system's files: a small
// interface with one implementation per host system (posix/, windows/).
// Paths are the host's, absolute, with '/' between their parts ("/home/a/b"
// on POSIX, "C:/SIEDLER2/SAVE" on Windows); names are the host's spellings.
// Every call answers with a DOS result code (0 for success) and never throws.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/dos_codes.hpp"
#include "platform/host/host_answer.hpp"
#include "platform/host/host_batch.hpp"
#include "platform/host/host_handle.hpp"

namespace s2 {

// A folder's modification time and identity, which DosFiles compares to know
// whether a listing it keeps is still the folder's.
struct HostStamp {
    std::int64_t modifiedNanoseconds = 0;  // since the epoch; 0 where the host has no such stamp
    std::uint64_t identity = 0;            // the folder's file number (inode, file index)
    std::uint64_t device = 0;              // with identity: the file system it is on (device, volume)
    friend bool operator==(const HostStamp&, const HostStamp&) = default;
};

// One entry of a folder listing.
struct HostEntry {
    std::string name;
    bool isDirectory = false;  // a link that leads to a folder counts as one
};

// What the host knows of one path, without opening it.
struct HostFileInfo {
    enum class Kind { Missing, Regular, Directory, SymbolicLink, Other };
    Kind kind = Kind::Missing;
    bool writable = false;     // not read-only
    std::uint64_t links = 0;   // hard links to the file
    std::uint64_t device = 0;  // with identity: the same file under two names
    std::uint64_t identity = 0;
};

// Whether a call looks at (or opens) a symbolic link itself or what it leads to.
enum class LinkPolicy { Follow, NoFollow };

enum class HostOpenMode {
    ExistingReadWrite,  // an existing regular file, for reading and writing
    ExistingNoLink,     // the same, refused (AccessDenied) when the name is a symbolic link
    CreateTruncate,     // create or truncate; never through a symbolic link
    CreateExclusive,    // create a file whose name is free; a link in the way counts as taken
};

// Who holds a folder (see LockFolder), as the holder's lock file names it.
struct FolderHolder {
    bool known = false;  // false when the file names no one (made but not yet written, or damaged)
    std::string system;  // "posix" or "windows"
    std::string hostName;
    std::uint64_t processId = 0;
    std::int64_t sinceNanoseconds = 0;  // when the hold was taken, as HostStamp
    // The lock file's name holds no hold of s2slot's: a link, a folder, a
    // device, a file with more names than one, or a file with other bytes.
    bool notAHold = false;
    // What stopped the start is a takeover token (s2slot.lct) beside a stale
    // hold: another start taking it over, or one killed while it did, which
    // the fields above name as far as the token does.
    bool takeoverToken = false;
};

class HostFiles {
public:
    virtual ~HostFiles() = default;

    // The process's current folder.
    virtual std::string CurrentFolder() = 0;
    // The folder that drive C: stands for unless told otherwise: "/" on
    // POSIX, the drive itself ("C:/") on Windows.
    virtual std::string DefaultDriveRoot() = 0;
    // The wall clock, in the same terms as HostStamp::modifiedNanoseconds.
    virtual std::int64_t NowNanoseconds() = 0;

    // False when the path is no folder.
    virtual bool FolderStamp(const std::string& folder, HostStamp& stamp) = 0;
    // Every entry but "." and ".."; PathNotFound when the path is no folder,
    // and another code when it could not be read to its end: entries then
    // holds only part of the folder.
    [[nodiscard]] virtual std::uint16_t ListFolder(const std::string& folder, std::vector<HostEntry>& entries) = 0;
    virtual HostFileInfo Examine(const std::string& path, LinkPolicy links) = 0;

    // Files are binary: no byte is ever translated.
    [[nodiscard]] virtual std::uint16_t Open(const std::string& path, HostOpenMode mode, HostHandle& handle) = 0;
    // Fewer bytes than asked is no error here: done says how many.
    [[nodiscard]] virtual std::uint16_t Read(HostHandle handle, void* buffer, std::size_t count, std::size_t& done) = 0;
    [[nodiscard]] virtual std::uint16_t Write(HostHandle handle, const void* buffer, std::size_t count,
                                              std::size_t& done) = 0;
    [[nodiscard]] virtual std::uint16_t Seek(HostHandle handle, std::uint64_t position) = 0;
    [[nodiscard]] virtual std::uint16_t Size(HostHandle handle, std::uint64_t& size) = 0;
    // Copies up to count bytes from from's position to to's, both moving on;
    // done says how many were stored. A source that ends first is no error
    // here (done is then short); a write that stores fewer is ShortWrite.
    [[nodiscard]] virtual std::uint16_t Copy(HostHandle from, HostHandle to, std::uint64_t count,
                                             std::uint64_t& done) = 0;
    // Data and size on stable storage; ShortWrite when they did not all get there.
    [[nodiscard]] virtual std::uint16_t Sync(HostHandle handle) = 0;
    // Sync of every handle, and SyncFolder of the folder unless it is null,
    // all under way at once: returns when all are done, with one code per
    // handle in their order and the folder's last. LastHostError then tells
    // the error of the first that failed.
    virtual std::vector<std::uint16_t> SyncTogether(const std::vector<HostHandle>& handles,
                                                    const std::string* folder) = 0;
    // The items next gives, in the order given, each answered as Copy,
    // Sync and SyncFolder answer (a copy whose source ends before count
    // bytes answers ShortRead, and its target is then not synced); returns
    // when all are done. A host may begin each as soon as it has it, while
    // next makes the next one, and run them all at once. When next throws,
    // the items given are still done before the exception goes on. This
    // one runs the shared batch code (RunItemsAsTheyCome) over Copy, Sync
    // and SyncFolder, on the caller's thread only.
    virtual std::vector<HostAnswer> SyncAsTheyCome(const HostBatchSource& next);
    [[nodiscard]] virtual std::uint16_t Close(HostHandle handle) = 0;

    [[nodiscard]] virtual std::uint16_t Delete(const std::string& path) = 0;
    // Renames; AccessDenied when the new name is taken (a link, dangling or
    // not, included). Where the host can refuse an existing name only by
    // checking first, the check is sound while the caller holds the folder.
    [[nodiscard]] virtual std::uint16_t RenameNoReplace(const std::string& from, const std::string& to) = 0;
    // The folder's entries (creates, renames, deletes) on stable storage.
    [[nodiscard]] virtual std::uint16_t SyncFolder(const std::string& folder) = 0;
    // Holds the folder for this HostFiles until it is destroyed or the
    // process ends, by a lock file in it that both host systems see (see
    // platform/folder_hold.hpp): LockViolation when another live holder, or
    // one that may be live, has it (LastHolder then names it); another code
    // when no hold can be made (a folder this user cannot write). Folders
    // held before stay held.
    [[nodiscard]] virtual std::uint16_t LockFolder(const std::string& folder) = 0;
    // The holder that the last LockViolation of LockFolder found.
    virtual FolderHolder LastHolder() const = 0;

    // The system's error number (errno, GetLastError()) behind the code the
    // last failing call returned; 0 when the host decided without one.
    virtual int LastHostError() const = 0;
    // The system's error number that stands for a DOS code the caller decided
    // on its own (a name its listing lacks, a fault a test injected); 0 for none.
    virtual int HostErrorFor(std::uint16_t code) const = 0;
    // The system's own words for an error number, in UTF-8, with no line end.
    virtual std::string HostErrorMessage(int error) const = 0;
};

// The host system's files, as this build's host folder implements them.
std::unique_ptr<HostFiles> MakeHostFiles();

// Removes the lock files of every folder this process holds, for a way out
// that runs no destructors (the hosts' ends on a signal or a closed console).
void ReleaseFolderHolds();

}  // namespace s2
