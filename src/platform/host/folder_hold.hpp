#pragma once
// The hold on a save folder that every s2slot sees, on either host system
// and on either side of a network share: a lock file in the folder, made
// only if it is not there, that names its holder, with a byte-range lock on
// it for as long as the holder lives. Another s2slot that finds the file
// takes the lock: if it gets it, the holder is gone and the file is stale.
// Where the file system keeps no byte-range locks, the file alone holds the
// folder, and it is stale only when its holder is provably gone: a process
// of this same host system and host name that no longer exists. A stale
// file is then deleted only under a takeover token, s2slot.lct, made only if
// it is not there and holding its maker's record: the maker checks that the
// lock file's name still holds the very file it found stale, deletes it,
// then its token. The token's exclusive create is the one step that two
// starts cannot both win; between the check and the deletion no other start
// may delete the stale file, and none that comes later can delete a hold
// made meanwhile. A token that a start killed while it took over leaves
// stays: it is refused, never deleted by anyone but its maker, as that would
// be the check and the deletion by name again.
//
// An existing lock file is used only when it is a plain file with one name
// and holds a record (or nothing but zeros and blanks, as a hold whose
// record never reached the disk leaves it); anything else under its name is
// no hold, and nothing is written to it. A record is on stable storage
// before the hold counts.
//
// s2slot.lck holds one record of text, blanks after it up to RecordSize so
// that a new holder overwrites an old record whole without cutting the file:
//   line 1  "s2slot folder hold"
//   line 2  "system " and "posix" or "windows": the host system of the holder
//   line 3  "host " and the holder's host name
//   line 4  "process " and the holder's process id, in decimal
//   line 5  "since " and when the hold was taken, in nanoseconds since 1970, in decimal
// each ended by a line feed. The byte-range lock covers the one byte at
// LockOffset, past the record: on Windows a lock keeps others from reading
// what it covers, and the record must stay readable.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/host_files.hpp"

namespace s2 {

inline constexpr const char* FolderHoldName = "s2slot.lck";
inline constexpr const char* FolderHoldTokenName = "s2slot.lct";
inline constexpr std::size_t FolderHoldRecordSize = 512;
inline constexpr std::uint64_t FolderHoldLockOffset = std::uint64_t{1} << 30;

// The record's text for a holder, padded to the record's size.
std::string FolderHoldRecord(const FolderHolder& holder);
// The holder a record names; known false when the text is no record.
FolderHolder ParseFolderHoldRecord(std::string_view text);
// True when the text holds no byte but zeros and blanks: a record that never
// reached the disk, or none yet.
bool BlankFolderHoldRecord(std::string_view text);

// What the hold needs of a host system, beside its files' ordinary calls.
class FolderHoldSystem {
public:
    enum class Made { Made, Exists, Failed };
    enum class Range { Locked, Held, NoLocks, Failed };
    virtual ~FolderHoldSystem() = default;

    // Makes the lock file (or the takeover token), which must not exist;
    // never through a link.
    virtual Made MakeLockFile(const std::string& path, HostHandle& handle, int& error) = 0;
    // Opens the lock file that exists, for reading and writing, never
    // through a link and never waiting (a FIFO); a link is AccessDenied.
    [[nodiscard]] virtual std::uint16_t OpenLockFile(const std::string& path, HostHandle& handle, int& error) = 0;
    // True when the open file is a regular file with one name.
    virtual bool IsPlainFile(HostHandle handle) = 0;
    // True when the path, not followed, names a regular file with one name.
    virtual bool PlainFileAt(const std::string& path) = 0;
    // Takes the byte-range lock at FolderHoldLockOffset without waiting.
    virtual Range LockRange(HostHandle handle, int& error) = 0;
    // True when the open file is still the one the path names.
    virtual bool IsAtPath(HostHandle handle, const std::string& path) = 0;
    // True when no process of this id runs on this host.
    virtual bool ProcessGone(std::uint64_t processId) = 0;
    // This process as a holder.
    virtual FolderHolder Myself() = 0;
    // Writes the record; with durable, puts it on stable storage too.
    virtual bool WriteRecord(HostHandle handle, const std::string& record, bool durable) = 0;
    virtual std::string ReadRecord(HostHandle handle) = 0;
    virtual void CloseLockFile(HostHandle handle) = 0;
    virtual void DeleteLockFile(const std::string& path) = 0;
};

// What TakeFolderHold found.
struct FolderHoldResult {
    std::uint16_t code = 0;            // Ok, LockViolation, or why no hold was possible
    int error = 0;                     // the system's error behind a code other than LockViolation
    HostHandle handle = NoHostHandle;  // the open lock file, held, when code is Ok
    FolderHolder holder;               // the other holder (or takeover token), when code is LockViolation
};

// Takes the hold of the folder (a host path) by the protocol above.
FolderHoldResult TakeFolderHold(FolderHoldSystem& system, const std::string& folder);
// Gives a hold back: the file goes first, then the lock with the handle, so
// that no one can lock the file and find it still named.
void GiveFolderHoldBack(FolderHoldSystem& system, const std::string& folder, HostHandle handle);
// The lock file's path in a folder.
std::string FolderHoldPath(const std::string& folder);
// The takeover token's path in a folder.
std::string FolderHoldTokenPath(const std::string& folder);

}  // namespace s2
