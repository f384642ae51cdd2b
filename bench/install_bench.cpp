// Installation against a plain durable copy: one installation into a filled
// slot through the program (RETURN, j, then q, on a scripted PC and the real
// DOS file stand-in), against `cp` of the same seven files followed by an
// fsync of each copy, and against the same with an fsync of the folder too
// (the fair durable baseline: the copies' names on stable storage as well).
// Beside them the limit: the project's own scratch copy of the seven files
// with the installation's guarantee (each file copied on a thread of its own
// with copy_file_range and started to the disk with sync_file_range, then
// the files' and the folder's syncs all at once), so that each run shows the gap
// to what the system allows, not only the ratio to cp.
// Four cases: seven files of 100 to 500 KB, seven of 20 MiB, the small
// seven in a folder that also holds 10,000 other files, and the small seven
// on a FAT image through FUSE (mkfs.vfat and fusefat; skipped, with the
// reason, where the machine cannot mount one).
//
//   cmake --build build --target install_bench && build/bench/install_bench [rounds [case]]
//
// rounds (default 15) repeats each case; case (1 to 4) runs only that one.
// Every round works in fresh folders under $TMPDIR (default /tmp), so put
// TMPDIR on the disk to be measured; the program holds the save folder and
// starts in it before the clock, as its own start does;
// everything the preparation wrote is synced before the clock starts, the
// folders are left alone a moment first (as a save folder is when a person
// installs into it, its last change long past), and the three contenders
// take turns at going first. Printed per case: each
// contender's median with the lowest and highest round, the ratios of the
// installation to both (medians of the ratios round by round; the goal is at
// most 0.8 against cp + fsync of files and folder), how many files and
// folders the installation committed (also inside a batch) and in how many
// serial steps (each call to the host that waits for stable storage, a
// batch included, is one), and how often it read the folder. Deleted files
// give their space back on a thread of the host's a moment later; what of
// that is still to do when the program ends is waited for then, and is
// printed on its own line: the installation's time ends with the main loop,
// after q. Nothing is asserted.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.hpp"
#include "catalogue/slot_directory.hpp"
#include "platform/dos/dos_files.hpp"
#include "platform/dos/runtime_error.hpp"
#include "platform/pc/pc.hpp"
#include "state/program_state.hpp"
#include "support/fat_volume.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Hands the program its keys one at a time, whenever the buffer is empty.
class ScriptHost : public s2::PcHost {
public:
    void Service(s2::Pc& pc) override {
        if (!pc.keyboard.Empty() || keys.empty()) return;
        pc.keyboard.Push(keys.front().character, keys.front().scan);
        keys.pop_front();
    }
    std::deque<s2::KeyboardBuffer::Key> keys;
};

// The system's files, counting the waits for stable storage: each call that
// commits (one file, the folder, or a batch of them) is one serial step, and
// each file or folder it commits one sync.
class CountingHost final : public s2::HostFiles {
public:
    bool counting = false;
    std::uint64_t syncs = 0, serialSteps = 0;

    std::string CurrentFolder() override { return real_->CurrentFolder(); }
    std::string DefaultDriveRoot() override { return real_->DefaultDriveRoot(); }
    std::int64_t NowNanoseconds() override { return real_->NowNanoseconds(); }
    bool FolderStamp(const std::string& folder, s2::HostStamp& stamp) override {
        return real_->FolderStamp(folder, stamp);
    }
    std::uint16_t ListFolder(const std::string& folder, std::vector<s2::HostEntry>& entries) override {
        return real_->ListFolder(folder, entries);
    }
    s2::HostFileInfo Examine(const std::string& path, s2::LinkPolicy links) override {
        return real_->Examine(path, links);
    }
    std::uint16_t Open(const std::string& path, s2::HostOpenMode mode, s2::HostHandle& handle) override {
        return real_->Open(path, mode, handle);
    }
    std::uint16_t Read(s2::HostHandle handle, void* buffer, std::size_t count, std::size_t& done) override {
        return real_->Read(handle, buffer, count, done);
    }
    std::uint16_t Write(s2::HostHandle handle, const void* buffer, std::size_t count, std::size_t& done) override {
        return real_->Write(handle, buffer, count, done);
    }
    std::uint16_t Seek(s2::HostHandle handle, std::uint64_t position) override { return real_->Seek(handle, position); }
    std::uint16_t Size(s2::HostHandle handle, std::uint64_t& size) override { return real_->Size(handle, size); }
    std::uint16_t Copy(s2::HostHandle from, s2::HostHandle to, std::uint64_t count, std::uint64_t& done) override {
        return real_->Copy(from, to, count, done);
    }
    std::uint16_t Sync(s2::HostHandle handle) override {
        Count(1);
        return real_->Sync(handle);
    }
    std::vector<std::uint16_t> SyncTogether(const std::vector<s2::HostHandle>& handles,
                                            const std::string* folder) override {
        Count(handles.size() + (folder != nullptr ? 1 : 0));
        return real_->SyncTogether(handles, folder);
    }
    std::vector<s2::HostAnswer> SyncAsTheyCome(const s2::HostBatchSource& next) override {
        std::size_t items = 0;
        std::vector<s2::HostAnswer> answers = real_->SyncAsTheyCome([&](s2::HostBatchItem& item) {
            const bool more = next(item);
            items += more && item.kind != s2::HostBatchItem::Kind::Await ? 1 : 0;
            return more;
        });
        Count(items);
        return answers;
    }
    std::uint16_t Close(s2::HostHandle handle) override { return real_->Close(handle); }
    std::uint16_t Delete(const std::string& path) override { return real_->Delete(path); }
    std::uint16_t RenameNoReplace(const std::string& from, const std::string& to) override {
        return real_->RenameNoReplace(from, to);
    }
    std::uint16_t SyncFolder(const std::string& folder) override {
        Count(1);
        return real_->SyncFolder(folder);
    }
    std::uint16_t LockFolder(const std::string& folder) override { return real_->LockFolder(folder); }
    s2::FolderHolder LastHolder() const override { return real_->LastHolder(); }
    int LastHostError() const override { return real_->LastHostError(); }
    int HostErrorFor(std::uint16_t code) const override { return real_->HostErrorFor(code); }
    std::string HostErrorMessage(int error) const override { return real_->HostErrorMessage(error); }

private:
    void Count(std::size_t items) {
        if (!counting || items == 0) return;
        syncs += items;
        ++serialSteps;
    }
    std::unique_ptr<s2::HostFiles> real_ = s2::MakeHostFiles();
};

struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // of the seven components
    int otherFiles;                  // in the save folder and in the copies' folder
};

struct Figures {
    double install = 0;
    double release = 0;  // the program's end: the host gives the deleted files' space back
    std::uint64_t startReads = 0, installReads = 0, syncs = 0, serialSteps = 0;
};

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 17) >> 3);
    return bytes;
}

std::string Source(int k) { return s2::SourceComponentName("cntrl001.das", k + 1).Str(); }
std::string SlotFile(int k) { return s2::SlotComponentName(k + 1, 0).Str(); }
std::string Backup(int k) { return s2::BackupComponentName(k + 1, 0).Str(); }
// The installation's own names beside them: the new copy and the older backup set aside.
std::string NewCopy(int k) { return SlotFile(k).substr(0, 8) + ".s2n"; }
std::string Parked(int k) { return SlotFile(k).substr(0, 8) + ".s2o"; }

// dir.dat with slot 0 filled (save number 5, "Alt"), the rest empty.
std::string FilledDirDat() {
    std::string bytes(s2::DirDat::Size, '\0');
    bytes[0] = 5;
    const std::size_t record = s2::DirDat::RecordOffset(0);
    bytes[record + s2::DirDat::SaveNumberOffset] = 5;
    std::memcpy(&bytes[record + s2::DirDat::TitleOffset], "Alt", 3);
    return bytes;
}

void WriteOtherFiles(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "x%07d.tmp", i);
        std::ofstream(folder / name).put('x');
    }
}

// The source savegame 001 ("Bench"), slot 0 filled with its files and an older
// generation of backups, and the other files.
void PrepareSaveFolder(const fs::path& folder, const Case& c) {
    for (int k = 0; k < 7; ++k) {
        std::string bytes = Pattern(c.sizes[static_cast<std::size_t>(k)], k);
        if (k == 0) {
            std::fill(bytes.begin(), bytes.begin() + 4, '\0');
            std::fill(bytes.begin() + 557, bytes.begin() + 577, '\0');
            std::memcpy(&bytes[557], "Bench", 5);
        }
        WriteBytes(folder / Source(k), bytes);
        WriteBytes(folder / SlotFile(k), "previous " + std::string(2000, static_cast<char>('a' + k)));
        WriteBytes(folder / Backup(k), "older " + std::string(2000, static_cast<char>('A' + k)));
    }
    WriteBytes(folder / "dir.dat", FilledDirDat());
    WriteOtherFiles(folder, c.otherFiles);
}

// Under the temporary folder a name that says whose it is; elsewhere (on
// FAT) a plain 8.3 name in capitals, which fusefat keeps without a long
// name: folders with long names it sometimes refused to remove again.
fs::path MakeFolder(const fs::path& base, const char* what) {
    static int made = 0;
    if (base != fs::temp_directory_path()) {
        const fs::path folder = base / ("B" + std::to_string(++made));
        fs::create_directory(folder);
        return folder;
    }
    std::string pattern = (base / (std::string("s2slot-bench-") + what + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void FsyncFile(const fs::path& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || fsync(descriptor) != 0) throw std::runtime_error("cannot fsync " + path.string());
    close(descriptor);
}

// One `cp` of the seven sources into target, then an fsync of each copy and,
// with folderToo, of target.
double CopyWithCp(const fs::path& from, const fs::path& target, bool folderToo) {
    std::vector<std::string> words{"cp"};
    for (int k = 0; k < 7; ++k) words.push_back((from / Source(k)).string());
    words.push_back(target.string() + "/");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, "cp", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot run cp");
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cp failed");
    for (int k = 0; k < 7; ++k) FsyncFile(target / Source(k));
    if (folderToo) FsyncFile(target);
    return Seconds(Clock::now() - start);
}

// The limit: the project's own scratch copy of the seven sources into
// target with the installation's guarantee, in the fewest waits the system
// allows: each file made here and copied by the kernel (copy_file_range) on
// a thread of its own, its data started on the way to the disk
// (sync_file_range) as soon as it is copied; once all are copied, every
// file's data sync and the folder's sync at once.
void CopyOneAtTheLimit(int in, int out) {
    struct stat info {};
    if (fstat(in, &info) != 0) return;
    for (off_t left = info.st_size; left > 0;) {
        const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
        if (copied <= 0) {
            // A file system that does not copy itself (FAT through FUSE): through a buffer.
            std::vector<char> buffer(1 << 20);
            for (ssize_t got = 0; (got = read(in, buffer.data(), buffer.size())) > 0;)
                if (write(out, buffer.data(), static_cast<std::size_t>(got)) != got) return;
            break;
        }
        left -= copied;
    }
    sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// The seven sources in from, each made anew in target under the name copyName
// gives it and copied on a thread of its own; the threads are returned.
std::vector<std::thread> StartCopiesAtTheLimit(const fs::path& from, const fs::path& target,
                                               std::string (*copyName)(int), std::vector<int>& sources,
                                               std::vector<int>& copies) {
    std::vector<std::thread> threads;
    for (int k = 0; k < 7; ++k) {
        const int in = open((from / Source(k)).c_str(), O_RDONLY | O_CLOEXEC);
        const int out = open((target / copyName(k)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (in < 0 || out < 0) throw std::runtime_error("cannot open " + Source(k));
        sources.push_back(in);
        copies.push_back(out);
        threads.emplace_back([in, out] { CopyOneAtTheLimit(in, out); });
    }
    return threads;
}

double CopyAtTheLimit(const fs::path& from, const fs::path& target) {
    const auto start = Clock::now();
    std::vector<int> sources, copies;
    std::vector<std::thread> threads = StartCopiesAtTheLimit(from, target, Source, sources, copies);
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    const int folder = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int out : copies) threads.emplace_back([out] { static_cast<void>(fdatasync(out)); });
    threads.emplace_back([folder] { static_cast<void>(fsync(folder)); });
    for (std::thread& thread : threads) thread.join();
    for (int descriptor : sources) close(descriptor);
    for (int descriptor : copies) close(descriptor);
    close(folder);
    return Seconds(Clock::now() - start);
}

// The limit in the installation's order: what any installation that keeps
// the slot whole at every moment must wait for at least, with the same
// three renames a component. In a folder prepared as the save folder: the
// seven copies under names of their own (as the limit copies them) and a
// journal-sized file, their data and the folder's names synced all at once;
// then every rename (older backup aside, slot file to backup, copy into
// place); then dir.dat's record rewritten, the older backups deleted, and
// dir.dat's and the folder's syncs at once; the journal deleted last.
double InstallInOrderAtTheLimit(const fs::path& folder) {
    const auto start = Clock::now();
    std::vector<int> sources, copies;
    std::vector<std::thread> threads = StartCopiesAtTheLimit(folder, folder, NewCopy, sources, copies);
    const int journal = open((folder / "s2slot.jnl").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const std::string record(2956, 'j');
    if (journal < 0 || write(journal, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
        throw std::runtime_error("cannot write the journal");
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    copies.push_back(journal);
    for (int out : copies) threads.emplace_back([out] { static_cast<void>(fdatasync(out)); });
    threads.emplace_back([directory] { static_cast<void>(fsync(directory)); });
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    for (int k = 0; k < 7; ++k) {
        const fs::path slot = folder / SlotFile(k), backup = folder / Backup(k), parked = folder / Parked(k);
        if (rename(backup.c_str(), parked.c_str()) != 0 || rename(slot.c_str(), backup.c_str()) != 0 ||
            rename((folder / NewCopy(k)).c_str(), slot.c_str()) != 0)
            throw std::runtime_error("cannot rename " + SlotFile(k));
    }
    const int dirDat = open((folder / "dir.dat").c_str(), O_WRONLY | O_CLOEXEC);
    if (dirDat < 0 || pwrite(dirDat, "Bench        ", 13, 11) != 13) throw std::runtime_error("cannot write dir.dat");
    for (int k = 0; k < 7; ++k) unlink((folder / Parked(k)).c_str());
    threads.emplace_back([dirDat] { static_cast<void>(fdatasync(dirDat)); });
    threads.emplace_back([directory] { static_cast<void>(fsync(directory)); });
    for (std::thread& thread : threads) thread.join();
    unlink((folder / "s2slot.jnl").c_str());
    for (int descriptor : sources) close(descriptor);
    for (int descriptor : copies) close(descriptor);
    close(dirDat);
    close(directory);
    return Seconds(Clock::now() - start);
}

// Holds folder and starts the program there, as the program's own start
// does; RETURN, j, q into slot 0; checks that the slot and its backups came out right.
Figures Install(const fs::path& folder, const Case& c) {
    Figures figures;
    ScriptHost keys;
    s2::Pc pc;
    pc.host = &keys;
    auto counting = std::make_unique<CountingHost>();
    CountingHost& host = *counting;
    auto files = std::make_unique<s2::DosFiles>(std::move(counting), folder.string(), folder.string());
    // As the program does before it starts: the save folder is held. The
    // batches' helper threads start with the first batch and are kept for
    // the process's life, so that only the first round pays their start.
    const s2::DosPath saveDirectory = s2::SaveDirectoryPrefix(s2::DosPath(files->CurrentDirectory()));
    if (files->LockFolder(saveDirectory.View()) != s2::DosCode::Ok) throw std::runtime_error("cannot hold the folder");
    auto state = std::make_unique<s2::ProgramState>(pc, *files);
    s2::StartUp(*state);
    figures.startReads = files->Seams().directoryReads;
    state->selection.SlotCursor = 0;
    keys.keys = {{0x0D, 0x1C}, {'j', 0x24}, {'q', 0x10}};
    host.counting = true;
    const auto start = Clock::now();
    s2::MainLoop(*state);
    figures.install = Seconds(Clock::now() - start);
    host.counting = false;
    figures.syncs = host.syncs;
    figures.serialSteps = host.serialSteps;
    figures.installReads = files->Seams().directoryReads - figures.startReads;
    const auto end = Clock::now();
    state.reset();
    files.reset();
    figures.release = Seconds(Clock::now() - end);
    for (int k = 0; k < 7; ++k) {
        if (fs::file_size(folder / SlotFile(k)) != c.sizes[static_cast<std::size_t>(k)])
            throw std::runtime_error(SlotFile(k) + " has the wrong size");
        if (fs::file_size(folder / Backup(k)) != 2009)
            throw std::runtime_error(Backup(k) + " is not the previous file");
    }
    return figures;
}

// The median, lowest and highest of a contender's rounds.
struct Spread {
    double median = 0, lowest = 0, highest = 0;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

void PrintSpread(const char* what, const Spread& spread) {
    std::printf("  %-34s %9.4f s  (%.4f to %.4f)\n", what, spread.median, spread.lowest, spread.highest);
}

// Prints the case's lines; false when its installations made nothing durable.
bool RunCase(const Case& c, int rounds, const fs::path& base) {
    std::vector<double> install, release, cpFiles, cpFolder, limit, toFiles, toFolder, toLimit, limitToFolder, ordered,
        toOrdered;
    Figures most;  // of the counts, the highest of any round
    for (int round = 0; round < rounds; ++round) {
        const fs::path saveFolder = MakeFolder(base, "save"), filesFolder = MakeFolder(base, "cp"),
                       folderFolder = MakeFolder(base, "cpf"), limitFolder = MakeFolder(base, "limit"),
                       orderFolder = MakeFolder(base, "order");
        PrepareSaveFolder(saveFolder, c);
        PrepareSaveFolder(orderFolder, c);
        WriteOtherFiles(filesFolder, c.otherFiles);
        WriteOtherFiles(folderFolder, c.otherFiles);
        WriteOtherFiles(limitFolder, c.otherFiles);
        // As when a person installs, the folder's last change lies further
        // back than the file layer needs to trust its listing of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Figures figures;
        double files = 0, folder = 0, atLimit = 0, inOrder = 0;
        // Each contender starts with nothing of the preparation left to write back.
        for (int turn = 0; turn < 5; ++turn) {
            sync();
            switch ((round + turn) % 5) {
                case 0: figures = Install(saveFolder, c); break;
                case 1: files = CopyWithCp(saveFolder, filesFolder, false); break;
                case 2: folder = CopyWithCp(saveFolder, folderFolder, true); break;
                case 3: atLimit = CopyAtTheLimit(saveFolder, limitFolder); break;
                case 4: inOrder = InstallInOrderAtTheLimit(orderFolder); break;
            }
        }
        install.push_back(figures.install);
        release.push_back(figures.release);
        cpFiles.push_back(files);
        cpFolder.push_back(folder);
        toFiles.push_back(figures.install / files);
        toFolder.push_back(figures.install / folder);
        limit.push_back(atLimit);
        toLimit.push_back(figures.install / atLimit);
        limitToFolder.push_back(atLimit / folder);
        ordered.push_back(inOrder);
        toOrdered.push_back(figures.install / inOrder);
        most.startReads = std::max(most.startReads, figures.startReads);
        most.installReads = std::max(most.installReads, figures.installReads);
        most.syncs = std::max(most.syncs, figures.syncs);
        most.serialSteps = std::max(most.serialSteps, figures.serialSteps);
        // fusefat at times lists a folder that cp wrote as empty and then
        // refuses to remove it: what stays is left to the volume's end.
        std::error_code ignored;
        for (const fs::path& path : {saveFolder, filesFolder, folderFolder, limitFolder, orderFolder})
            fs::remove_all(path, ignored);
    }
    std::printf("%s\n", c.name);
    PrintSpread("installation", SpreadOf(install));
    PrintSpread("cp + fsync of the files", SpreadOf(cpFiles));
    PrintSpread("cp + fsync of the files and folder", SpreadOf(cpFolder));
    PrintSpread("limit: scratch copy, same guarantee", SpreadOf(limit));
    PrintSpread("limit in the installation's order", SpreadOf(ordered));
    PrintSpread("then, at the end: space given back", SpreadOf(release));
    const Spread files = SpreadOf(toFiles), folder = SpreadOf(toFolder);
    std::printf("  ratio to cp + fsync of the files:           %5.2f  (%.2f to %.2f)\n", files.median, files.lowest,
                files.highest);
    const Spread bound = SpreadOf(limitToFolder), gap = SpreadOf(toLimit);
    std::printf(
        "  ratio to cp + fsync of the files and folder: %5.2f  (%.2f to %.2f); the limit's: %.2f (%.2f to %.2f)\n",
        folder.median, folder.lowest, folder.highest, bound.median, bound.lowest, bound.highest);
    std::printf("  ratio to the limit:                          %5.2f  (%.2f to %.2f)\n", gap.median, gap.lowest,
                gap.highest);
    const Spread order = SpreadOf(toOrdered);
    std::printf("  ratio to the limit in the installation's order: %5.2f  (%.2f to %.2f)\n", order.median, order.lowest,
                order.highest);
    std::printf("  syncs %llu in %llu serial steps; folder reads %llu at start, %llu during the installation\n",
                static_cast<unsigned long long>(most.syncs), static_cast<unsigned long long>(most.serialSteps),
                static_cast<unsigned long long>(most.startReads), static_cast<unsigned long long>(most.installReads));
    return most.syncs != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;  // one case, 1 to 4; 0 for all
    constexpr std::size_t MiB = 1024 * 1024;
    const std::vector<std::size_t> small{100'000, 160'000, 230'000, 300'000, 370'000, 440'000, 500'000};
    const Case cases[] = {
        {"7 files of 100-500 KB", small, 0},
        {"7 files of 20 MiB", std::vector<std::size_t>(7, 20 * MiB), 0},
        {"100-500 KB, 10000 others", small, 10'000},
    };
    try {
        std::printf("install_bench: installation into a filled slot against cp + fsync, median of %d round(s), in %s\n",
                    rounds, fs::temp_directory_path().c_str());
        bool durable = true;
        for (int i = 0; i < 3; ++i)
            if (only == 0 || only == i + 1) durable = RunCase(cases[i], rounds, fs::temp_directory_path()) && durable;
        if (only == 0 || only == 4) {
            const fs::path mountPoint = MakeFolder(fs::temp_directory_path(), "fat");
            {
                const s2::test::FatVolume fat(mountPoint, 512 * MiB);
                if (fat.Mounted())
                    durable = RunCase({"100-500 KB on FAT through FUSE", small, 0}, rounds, fat.Path()) && durable;
                else
                    std::printf("100-500 KB on FAT through FUSE: skipped: %s\n", fat.WhyNot().c_str());
            }
            std::error_code ignored;
            fs::remove(mountPoint, ignored);
        }
        std::printf(
            "goal: a ratio of at most 0.80 to cp + fsync of the files and folder, and of at most 1.05 to the limit, in "
            "every case\n"
            "(the limit copies in one wait for the disk and renames nothing; the limit in the installation's order\n"
            "is the least any installation needs that keeps the slot whole at every moment: two waits and the "
            "renames)\n");
        if (!durable)
            std::printf(
                "note: an installation asked for no sync, so its time holds none and the ratios do not "
                "compare like with like\n");
    } catch (const s2::RuntimeError& error) {
        std::fprintf(stderr, "install_bench: the program stopped: %s", s2::ErrorReport(error).c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "install_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
