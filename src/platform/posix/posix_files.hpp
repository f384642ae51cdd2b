#pragma once
// The host's files on a POSIX system: the system calls behind DosFiles, with
// their errors turned into DOS result codes here and nowhere else. The hold
// of a folder, its lock file's calls, stands in posix_hold.cpp.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/folder_hold.hpp"
#include "platform/host/host_files.hpp"
#include "platform/posix/space_release.hpp"

namespace s2 {

// The ways of renaming without replacing an existing name, in the order they
// are tried: each later one serves file systems that lack the one before
// (FAT through FUSE and SMB/CIFS shares know neither of the first two).
enum class RenameStrategy : std::uint8_t {
    NoReplace,        // renameat2 with RENAME_NOREPLACE: the host refuses an existing name
    LinkThenUnlink,   // a hard link under the new name, then the old name removed
    CheckThenRename,  // a plain rename once lstat finds the new name free
};

// What a folder's file system was found to do, learned from the first call
// that could tell and kept for the folder: a later rename goes straight to
// the way that works there, and a lock that cannot be had is not asked again.
enum class Ability : std::uint8_t { Unknown, Yes, No };
struct FolderAbilities {
    Ability noReplace = Ability::Unknown;  // renameat2 with RENAME_NOREPLACE
    Ability links = Ability::Unknown;      // hard links
    Ability locks = Ability::Unknown;      // byte-range locks
};

// What tests and benchmarks set and count in the POSIX host's files.
struct PosixHostFilesSeams {
    // Rename strategies to pass over, as on a file system without them.
    std::set<RenameStrategy> renameStrategiesSkipped;
    // The strategy that made the last rename that succeeded.
    RenameStrategy lastRenameStrategy = RenameStrategy::NoReplace;
    // The calls that renames made so far (renameat2, link and rename; not
    // the check before a plain rename).
    std::uint64_t renameCalls = 0;
    // The error the byte-range lock fails with, as on a file system without
    // locks (ENOLCK); 0 for the real call.
    int lockCallFailsWith = 0;
    // Called with a lock file's path as it is about to be deleted: a test
    // runs another start there, between the check that a stale hold is in
    // place and its deletion.
    std::function<void(const std::string& path)> beforeLockFileDeleted;
};

class PosixHostFiles final : public HostFiles, private FolderHoldSystem {
public:
    PosixHostFiles() = default;
    // Gives every hold back.
    ~PosixHostFiles() override;
    PosixHostFiles(const PosixHostFiles&) = delete;
    PosixHostFiles& operator=(const PosixHostFiles&) = delete;

    std::string CurrentFolder() override;
    std::string DefaultDriveRoot() override;
    std::int64_t NowNanoseconds() override;

    bool FolderStamp(const std::string& folder, HostStamp& stamp) override;
    [[nodiscard]] std::uint16_t ListFolder(const std::string& folder, std::vector<HostEntry>& entries) override;
    HostFileInfo Examine(const std::string& path, LinkPolicy links) override;

    [[nodiscard]] std::uint16_t Open(const std::string& path, HostOpenMode mode, HostHandle& handle) override;
    [[nodiscard]] std::uint16_t Read(HostHandle handle, void* buffer, std::size_t count, std::size_t& done) override;
    [[nodiscard]] std::uint16_t Write(HostHandle handle, const void* buffer, std::size_t count,
                                      std::size_t& done) override;
    [[nodiscard]] std::uint16_t Seek(HostHandle handle, std::uint64_t position) override;
    [[nodiscard]] std::uint16_t Size(HostHandle handle, std::uint64_t& size) override;
    [[nodiscard]] std::uint16_t Copy(HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) override;
    [[nodiscard]] std::uint16_t Sync(HostHandle handle) override;
    std::vector<std::uint16_t> SyncTogether(const std::vector<HostHandle>& handles, const std::string* folder) override;
    std::vector<HostAnswer> SyncAsTheyCome(const HostBatchSource& next) override;
    [[nodiscard]] std::uint16_t Close(HostHandle handle) override;

    [[nodiscard]] std::uint16_t Delete(const std::string& path) override;
    [[nodiscard]] std::uint16_t RenameNoReplace(const std::string& from, const std::string& to) override;
    [[nodiscard]] std::uint16_t SyncFolder(const std::string& folder) override;

    int LastHostError() const override { return lastError_; }
    int HostErrorFor(std::uint16_t code) const override;
    std::string HostErrorMessage(int error) const override;

    // The hold of a folder, in posix_hold.cpp with the calls below.
    [[nodiscard]] std::uint16_t LockFolder(const std::string& folder) override;
    FolderHolder LastHolder() const override { return lastHolder_; }
    // The seams for tests and benchmarks: nothing the program itself reads.
    PosixHostFilesSeams& Seams() { return seams_; }
    const PosixHostFilesSeams& Seams() const { return seams_; }

private:
    // Tries the strategies in their order; 0 or the error number.
    int Rename(const std::string& from, const std::string& to);
    // Keeps the error behind a failure and answers with its code.
    std::uint16_t Failed(int error, std::uint16_t code);
    // The answer's code, its error kept where it failed.
    std::uint16_t Answered(const HostAnswer& answer);

    // The hold's calls (see platform/host/folder_hold.hpp), in posix_hold.cpp.
    Made MakeLockFile(const std::string& path, HostHandle& handle, int& error) override;
    std::uint16_t OpenLockFile(const std::string& path, HostHandle& handle, int& error) override;
    Range LockRange(HostHandle handle, int& error) override;
    bool IsAtPath(HostHandle handle, const std::string& path) override;
    bool IsPlainFile(HostHandle handle) override;
    bool PlainFileAt(const std::string& path) override;
    bool ProcessGone(std::uint64_t processId) override;
    FolderHolder Myself() override;
    bool WriteRecord(HostHandle handle, const std::string& record, bool durable) override;
    std::string ReadRecord(HostHandle handle) override;
    void CloseLockFile(HostHandle handle) override;
    void DeleteLockFile(const std::string& path) override;

    // One held folder: which it is, and its open lock file.
    struct Hold {
        std::uint64_t device = 0;
        std::uint64_t identity = 0;
        std::string folder;
        HostHandle handle = NoHostHandle;
    };
    std::vector<Hold> holds_;
    std::string lockingFolder_;  // the folder whose hold LockFolder is taking
    FolderHolder lastHolder_;

    std::unordered_map<std::string, FolderAbilities> abilities_;  // by the folder's path
    int lastError_ = 0;
    SpaceRelease spaceRelease_;
    PosixHostFilesSeams seams_;
};

}  // namespace s2
