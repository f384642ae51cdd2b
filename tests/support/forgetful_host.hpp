#pragma once
// A crash double of the host's files: real files in one folder, and a record
// of what the program made durable there, so that a test can cut the power
// at any moment and see the folder as the disk would hold it afterwards.
//
// The disk keeps, for the one folder it watches:
// - each file's bytes as of its last Sync (or a batch that made it durable),
//   and for a file never synced none at all;
// - the folder's names, and the file each stands for, as of its last
//   SyncFolder (or a batch that made the folder durable).
// Cut() rewrites the real folder to that state: a name made or renamed
// since the last folder commit is undone (a new file gone, a renamed one
// back under its old name, a deleted one back), and every file under a
// durable name holds its durable bytes (empty where they were never synced).
// It is the worst a crash may leave on a file system that orders nothing
// between commits, as the crash tests of database journals assume.
//
// The changes of names since the last folder commit may also reach the disk
// in any order: nameReachesDisk picks those that did (numbered from 0 in the
// order they were made), and the cut applies them in that order, each as a
// whole and only where the disk holds what it needs: a rename whose file is
// still under its old name and whose new name is free, a deletion of the
// file the name still stands for, a new name that is free. (A file system
// cannot write a later change of an entry it never wrote the earlier one of.)
//
// Use: make the folder's starting files, then the disk (it takes them as
// durable), then DosFiles on disk.Host(); run the program and stop it at the
// moment to cut (a fault hook that throws, for instance); drop the DosFiles
// (its handles close), call disk.Cut(), and start again on the folder with
// a plain DosFiles. The disk must outlive every host it made.
//
//   test::ForgetfulDisk disk(dir.Path());
//   DosFiles files(disk.Host(), dir.Path().string(), dir.Path().string());
//   ... run until the cut ...
//   disk.Cut();
//
// A cut inside a batch (HostFiles::SyncTogether, or the host's own SyncAsTheyCome) leaves the items that
// durableInBatch lets through durable and the others not: DurableFirst(n)
// makes the first n items of a batch durable (the folder counts last).
// Files outside the folder, in folders under it, and names the disk never
// saw pass through untouched and are left as they are by the cut.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_files.hpp"

namespace s2::test {

class ForgetfulDisk {
public:
    // Watches folder, taking what it holds now as durable.
    explicit ForgetfulDisk(const std::filesystem::path& folder);
    ForgetfulDisk(const ForgetfulDisk&) = delete;
    ForgetfulDisk& operator=(const ForgetfulDisk&) = delete;

    // A host of the system's files that reports to this disk what it makes durable.
    std::unique_ptr<HostFiles> Host();
    // Rewrites the folder as the disk holds it, which is then all there is.
    void Cut();

    // Whether an item of a batch becomes durable: the batch's number (from 0,
    // in the order the batches came) and the item's place (the folder last).
    using BatchRule = std::function<bool(std::uint64_t batch, std::size_t item)>;
    // Null: every item of every batch becomes durable.
    BatchRule durableInBatch;
    // The rule that makes the first count items of the batch numbered batch
    // durable, and every item of the others.
    static BatchRule DurableFirst(std::uint64_t batch, std::size_t count);
    // Batches seen so far.
    std::uint64_t Batches() const { return batches_; }

    // Whether the change of names numbered change (from 0 since the last
    // folder commit) reaches the disk in the cut. Null: none does.
    using NameRule = std::function<bool(std::size_t change)>;
    NameRule nameReachesDisk;
    // Changes of names made since the last folder commit.
    std::size_t PendingNames() const { return pending_.size(); }

    // What the disk holds under each name (for tests of the disk itself).
    std::map<std::string, std::string> Durable() const;

private:
    friend class ForgetfulHost;
    using FileId = std::uint64_t;

    // The name of path when it lies in the watched folder; "" when not.
    std::string NameIn(const std::string& hostPath) const;
    // The file a name stands for now, one the disk had not seen taken as durable.
    FileId Known(const std::string& name);
    FileId NewFile(const std::string& name);
    void FileSynced(FileId file);
    void FolderSynced();
    void Renamed(const std::string& from, const std::string& to);
    void Deleted(const std::string& name);

    std::filesystem::path folder_;
    std::string folderKey_;                // the folder as NameIn compares it
    std::map<std::string, FileId> names_;  // now
    std::map<std::string, FileId> durableNames_;
    std::map<FileId, std::string> durableBytes_;  // files never synced have none
    // A change of names not yet committed: from "" for a new name, to "" for a deletion.
    struct NameChange {
        std::string from, to;
        FileId file;
    };
    std::vector<NameChange> pending_;
    FileId nextFile_ = 1;
    std::uint64_t batches_ = 0;
};

}  // namespace s2::test
