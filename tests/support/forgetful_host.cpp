/*
 * Passes file calls on to the system's own files and keeps beside them a model of what a power cut
 * would leave of one folder. The host tells the disk of changes once the real call has succeeded,
 * and the disk keeps what holds now apart from what is durable. Names lead to file numbers and
 * numbers to bytes, so a renamed file takes its durable bytes along. Syncing a file updates bytes
 * only, syncing the folder names only, and the cut rebuilds the folder from those two records.
 */
#include "support/forgetful_host.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

namespace s2::test {

namespace fs = std::filesystem;

namespace {

// A path as the disk compares it: '/' between its parts, none at the end.
std::string Key(std::string path) {
    // Only the separators are evened out, so "C:\a\" and "C:/a" compare equal, while case and "."
    // parts still count. The length test below keeps a lone "/" from shrinking to nothing.
    std::replace(path.begin(), path.end(), '\\', '/');
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string BytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::error_code ignored;
    // A read-only file would refuse the truncating open below. The error is dropped because a file
    // the cut brings back may not exist yet; the open then creates it.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// The system's files, with every change of names and every commit in the
// watched folder told to the disk after it succeeded.
class ForgetfulHost final : public HostFiles {
public:
    explicit ForgetfulHost(ForgetfulDisk& disk) : disk_(disk), real_(MakeHostFiles()) {}

    std::string CurrentFolder() override { return real_->CurrentFolder(); }
    std::string DefaultDriveRoot() override { return real_->DefaultDriveRoot(); }
    std::int64_t NowNanoseconds() override { return real_->NowNanoseconds(); }
    bool FolderStamp(const std::string& folder, HostStamp& stamp) override { return real_->FolderStamp(folder, stamp); }
    std::uint16_t ListFolder(const std::string& folder, std::vector<HostEntry>& entries) override {
        return real_->ListFolder(folder, entries);
    }
    HostFileInfo Examine(const std::string& path, LinkPolicy links) override { return real_->Examine(path, links); }

    std::uint16_t Open(const std::string& path, HostOpenMode mode, HostHandle& handle) override {
        const std::string name = disk_.NameIn(path);
        const bool existed = !name.empty() && disk_.names_.count(name) != 0;
        if (const std::uint16_t code = real_->Open(path, mode, handle)) return code;
        if (name.empty()) return 0;
        // Truncating a file the disk knows keeps its number and so its durable bytes: dir.dat with
        // "old dir", rewritten but not synced, is "old dir" again after the cut. A made file gets
        // a new number with no durable bytes.
        const bool made = mode == HostOpenMode::CreateExclusive || (mode == HostOpenMode::CreateTruncate && !existed);
        files_[handle] = made ? disk_.NewFile(name) : disk_.Known(name);
        return 0;
    }
    std::uint16_t Read(HostHandle handle, void* buffer, std::size_t count, std::size_t& done) override {
        return real_->Read(handle, buffer, count, done);
    }
    std::uint16_t Write(HostHandle handle, const void* buffer, std::size_t count, std::size_t& done) override {
        return real_->Write(handle, buffer, count, done);
    }
    std::uint16_t Seek(HostHandle handle, std::uint64_t position) override { return real_->Seek(handle, position); }
    std::uint16_t Size(HostHandle handle, std::uint64_t& size) override { return real_->Size(handle, size); }
    std::uint16_t Copy(HostHandle from, HostHandle to, std::uint64_t count, std::uint64_t& done) override {
        return real_->Copy(from, to, count, done);
    }
    std::uint16_t Sync(HostHandle handle) override {
        const std::uint16_t code = real_->Sync(handle);
        if (code == 0) Synced(handle);
        return code;
    }
    std::vector<std::uint16_t> SyncTogether(const std::vector<HostHandle>& handles,
                                            const std::string* folder) override {
        const std::vector<std::uint16_t> codes = real_->SyncTogether(handles, folder);
        const std::uint64_t batch = disk_.batches_++;
        for (std::size_t item = 0; item < codes.size(); ++item) {
            if (codes[item] != 0) continue;
            if (disk_.durableInBatch && !disk_.durableInBatch(batch, item)) continue;
            // The folder's answer comes after those of the handles: with two handles, items 0 and
            // 1 are files and item 2 is the folder.
            if (item < handles.size())
                Synced(handles[item]);
            else if (Key(*folder) == disk_.folderKey_)
                disk_.FolderSynced();
        }
        return codes;
    }
    // The host's own batch, as the program runs it; what it made durable is
    // told to the disk once it is done, item by item in the order given.
    std::vector<HostAnswer> SyncAsTheyCome(const HostBatchSource& next) override {
        // Copies of the items, so that answers can be matched to them by place. What their awaited
        // pointers lead to must still exist when the catch block reads it.
        std::vector<HostBatchItem> given;
        std::vector<HostAnswer> answers;
        try {
            answers = real_->SyncAsTheyCome([&](HostBatchItem& item) {
                if (!next(item)) return false;
                given.push_back(item);
                return true;
            });
        } catch (...) {
            // Cut off while the items came: only what an Await saw done is sure.
            std::size_t awaited = 0;
            // Given Sync, Sync, Await with code 0, Sync and then a throw, awaited becomes 2: the
            // files at 0 and 1 count as durable, the one at 3 does not. With no such Await nothing
            // does. A batch that throws takes no number.
            for (std::size_t place = 0; place < given.size(); ++place)
                if (given[place].kind == HostBatchItem::Kind::Await && given[place].awaited->code == 0) awaited = place;
            for (std::size_t place = 0; place < awaited; ++place)
                if (given[place].kind == HostBatchItem::Kind::Sync) Synced(given[place].handle);
            throw;
        }
        const std::uint64_t batch = disk_.batches_++;
        // The Sync items before an Await were done before the program went on.
        std::size_t awaited = 0;
        for (std::size_t place = 0; place < given.size(); ++place)
            if (given[place].kind == HostBatchItem::Kind::Await) awaited = place;
        for (std::size_t place = 0; place < given.size() && place < answers.size(); ++place) {
            const HostBatchItem& item = given[place];
            if (answers[place].code != 0 || item.kind == HostBatchItem::Kind::Await) continue;
            // A file before the last Await is durable whatever the rule says. For Sync a, Await,
            // Sync b, Folder and a rule for the first 0 items, a is kept, b and the folder are
            // not. Await items take up places too, so letting b through needs a count of 3.
            const bool waitedFor = place < awaited && item.kind == HostBatchItem::Kind::Sync;
            if (!waitedFor && disk_.durableInBatch && !disk_.durableInBatch(batch, place)) continue;
            if (item.kind == HostBatchItem::Kind::Folder) {
                if (Key(item.folder) == disk_.folderKey_) disk_.FolderSynced();
            } else {
                Synced(item.handle);
            }
        }
        return answers;
    }
    std::uint16_t Close(HostHandle handle) override {
        // Forgotten whatever Close answers: Open adds no entry for a file outside the folder, so
        // if such a file got this handle next, a stale entry would credit its sync to the wrong
        // file.
        files_.erase(handle);
        return real_->Close(handle);
    }
    std::uint16_t Delete(const std::string& path) override {
        const std::uint16_t code = real_->Delete(path);
        if (code == 0 && !disk_.NameIn(path).empty()) disk_.Deleted(disk_.NameIn(path));
        return code;
    }
    std::uint16_t RenameNoReplace(const std::string& from, const std::string& to) override {
        const std::string fromName = disk_.NameIn(from);
        const std::string toName = disk_.NameIn(to);
        // Must come before the real rename: a file the disk has not seen is read here under its
        // old name, and Renamed throws for a name without an entry.
        if (!fromName.empty()) disk_.Known(fromName);
        const std::uint16_t code = real_->RenameNoReplace(from, to);
        if (code != 0) return code;
        // A move out of the folder counts as a deletion, which the cut can undo; a file moved in
        // is taken as durable at once.
        if (!fromName.empty() && !toName.empty())
            disk_.Renamed(fromName, toName);
        else if (!fromName.empty())
            disk_.Deleted(fromName);
        else if (!toName.empty())
            disk_.Known(toName);
        return code;
    }
    std::uint16_t SyncFolder(const std::string& folder) override {
        const std::uint16_t code = real_->SyncFolder(folder);
        if (code == 0 && Key(folder) == disk_.folderKey_) disk_.FolderSynced();
        return code;
    }
    std::uint16_t LockFolder(const std::string& folder) override { return real_->LockFolder(folder); }
    FolderHolder LastHolder() const override { return real_->LastHolder(); }
    int LastHostError() const override { return real_->LastHostError(); }
    int HostErrorFor(std::uint16_t code) const override { return real_->HostErrorFor(code); }
    std::string HostErrorMessage(int error) const override { return real_->HostErrorMessage(error); }

private:
    void Synced(HostHandle handle) {
        const auto found = files_.find(handle);
        if (found != files_.end()) disk_.FileSynced(found->second);
    }

    ForgetfulDisk& disk_;
    std::unique_ptr<HostFiles> real_;
    std::map<HostHandle, ForgetfulDisk::FileId> files_;  // open files of the watched folder
};

ForgetfulDisk::ForgetfulDisk(const fs::path& folder) : folder_(folder), folderKey_(Key(folder.generic_string())) {
    for (const auto& entry : fs::directory_iterator(folder_)) {
        // is_regular_file follows links, so they need the second test. Links and subfolders get no
        // entry here.
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const std::string name = entry.path().filename().string();
        const FileId file = nextFile_++;
        names_[name] = file;
        durableBytes_[file] = BytesOf(entry.path());
    }
    durableNames_ = names_;
}

std::unique_ptr<HostFiles> ForgetfulDisk::Host() { return std::make_unique<ForgetfulHost>(*this); }

ForgetfulDisk::BatchRule ForgetfulDisk::DurableFirst(std::uint64_t batch, std::size_t count) {
    // With batch 1 and count 2, items 0 and 1 of batch 1 pass and its later ones do not; batches 0
    // and 2 pass whole.
    return [batch, count](std::uint64_t number, std::size_t item) { return number != batch || item < count; };
}

std::string ForgetfulDisk::NameIn(const std::string& hostPath) const {
    const std::string path = Key(hostPath);
    const std::size_t slash = path.find_last_of('/');
    // The whole parent must match: when "/t/a" is watched, "/t/a/x" gives "x", but "/t/a/sub/x"
    // has the parent "/t/a/sub" and gives an empty name.
    if (slash == std::string::npos || path.substr(0, slash) != folderKey_) return {};
    return path.substr(slash + 1);
}

ForgetfulDisk::FileId ForgetfulDisk::Known(const std::string& name) {
    const auto found = names_.find(name);
    if (found != names_.end()) return found->second;
    // Made by someone else, where the disk did not look: as if it had always been there.
    const FileId file = nextFile_++;
    // Both name records get the entry and no pending change is noted, so the cut has nothing to
    // undo. The bytes are read now, so the file must already be under this name.
    names_[name] = file;
    durableNames_[name] = file;
    durableBytes_[file] = BytesOf(folder_ / name);
    return file;
}

ForgetfulDisk::FileId ForgetfulDisk::NewFile(const std::string& name) {
    const FileId file = nextFile_++;
    names_[name] = file;
    pending_.push_back({"", name, file});
    return file;
}

void ForgetfulDisk::FileSynced(FileId file) {
    // The bytes are read by the file's name now; a file no name leads to keeps what it had.
    for (const auto& [name, id] : names_) {
        if (id != file) continue;
        durableBytes_[file] = BytesOf(folder_ / name);
        return;
    }
}

void ForgetfulDisk::FolderSynced() {
    // Names alone become durable; bytes wait for their own sync. Later changes are numbered from 0
    // again.
    durableNames_ = names_;
    pending_.clear();
}

void ForgetfulDisk::Renamed(const std::string& from, const std::string& to) {
    // The number moves to the new name, so bytes synced before the rename are found under it.
    const FileId file = names_.at(from);
    names_.erase(from);
    names_[to] = file;
    pending_.push_back({from, to, file});
}

void ForgetfulDisk::Deleted(const std::string& name) {
    const auto found = names_.find(name);
    if (found == names_.end()) return;
    // The durable name and bytes are left alone, so the file can come back until the folder is
    // synced.
    pending_.push_back({name, "", found->second});
    names_.erase(found);
}

std::map<std::string, std::string> ForgetfulDisk::Durable() const {
    std::map<std::string, std::string> held;
    for (const auto& [name, file] : durableNames_) {
        const auto bytes = durableBytes_.find(file);
        held[name] = bytes == durableBytes_.end() ? std::string() : bytes->second;
    }
    return held;
}

void ForgetfulDisk::Cut() {
    for (std::size_t change = 0; change < pending_.size(); ++change) {
        if (!nameReachesDisk || !nameReachesDisk(change)) continue;
        const NameChange& made = pending_[change];
        if (!made.from.empty()) {
            // The disk must still have this very file under the old name. If a rename to
            // cntrl900.bak did not reach it, a later deletion of cntrl900.bak finds no entry and
            // is skipped.
            const auto found = durableNames_.find(made.from);
            if (found == durableNames_.end() || found->second != made.file) continue;
        }
        if (!made.to.empty() && durableNames_.count(made.to) != 0) continue;
        // Both tests come before either name is touched, so a rename is not applied by half.
        if (!made.from.empty()) durableNames_.erase(made.from);
        if (!made.to.empty()) durableNames_[made.to] = made.file;
    }
    pending_.clear();
    std::error_code ignored;
    // Goes by the disk's own names and not by a listing of the folder, so files it never saw
    // survive.
    for (const auto& [name, file] : names_)
        if (durableNames_.count(name) == 0) fs::remove(folder_ / name, ignored);
    for (const auto& [name, bytes] : Durable()) WriteBytes(folder_ / name, bytes);
    names_ = durableNames_;
}

}  // namespace s2::test
