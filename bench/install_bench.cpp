// Installation against a plain copy: one installation into a filled slot
// through the program (RETURN, j, then q, on a scripted PC and the real DOS
// file stand-in), against `cp` of the same seven files followed by an fsync
// of each copy, in one run and on the same freshly written files. Three cases:
// seven files of 100 to 500 KB, seven of 20 MiB, and the small seven in a
// folder that also holds 10,000 other files.
//
//   cmake --build build --target install_bench && build/bench/install_bench [rounds]
//
// rounds (default 5) repeats each case, every round in fresh folders under
// $TMPDIR (default /tmp), so put TMPDIR on the disk to be measured. The two
// sides take turns at going first. Printed per case: the median times, their
// ratio (the goal is at most 1.2), a copy through one 64000-byte buffer with
// read, write and fsync in this process (what cp's own start costs shows in
// the difference), and how many times an installation read the folder
// (DosFiles::directoryReads) and asked for its files and the folder to be put
// on stable storage (Commit, CommitFolder). Nothing is asserted.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include <vector>

#include "app/shell.hpp"
#include "catalogue/runtime_error.hpp"
#include "catalogue/slot_directory.hpp"
#include "platform/dos_files.hpp"
#include "platform/pc.hpp"
#include "state/program_state.hpp"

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

struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // of the seven components
    int otherFiles;                  // in the save folder and in the copies' folder
};

struct Figures {
    double install = 0, cp = 0, readWrite = 0;
    std::uint64_t startReads = 0, installReads = 0, commits = 0, folderCommits = 0;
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

fs::path MakeFolder(const char* what) {
    std::string pattern = (fs::temp_directory_path() / (std::string("s2slot-bench-") + what + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void FsyncFile(const fs::path& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || fsync(descriptor) != 0) throw std::runtime_error("cannot fsync " + path.string());
    close(descriptor);
}

// One `cp` of the seven sources into target, then an fsync of each copy.
double CopyWithCp(const fs::path& from, const fs::path& target) {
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
    return Seconds(Clock::now() - start);
}

// The same copy in this process through one 64000-byte buffer, each copy synced.
double CopyWithReadWrite(const fs::path& from, const fs::path& target) {
    std::vector<char> buffer(64000);
    const auto start = Clock::now();
    for (int k = 0; k < 7; ++k) {
        const int input = open((from / Source(k)).c_str(), O_RDONLY | O_CLOEXEC);
        const int output = open((target / Source(k)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (input < 0 || output < 0) throw std::runtime_error("cannot open for the copy");
        for (ssize_t got; (got = read(input, buffer.data(), buffer.size())) > 0;)
            if (write(output, buffer.data(), static_cast<std::size_t>(got)) != got)
                throw std::runtime_error("short write");
        if (fsync(output) != 0) throw std::runtime_error("fsync failed");
        close(input);
        close(output);
    }
    return Seconds(Clock::now() - start);
}

// RETURN, j, q into slot 0 of folder; checks that the slot and its backups came out right.
Figures Install(const fs::path& folder, const Case& c) {
    Figures figures;
    ScriptHost host;
    s2::Pc pc;
    pc.host = &host;
    s2::DosFiles files(folder.string(), folder.string());
    bool installing = false;
    files.faultHook = [&](s2::DosOperation operation, std::uint64_t) -> std::uint16_t {
        if (installing && operation == s2::DosOperation::Commit) ++figures.commits;
        if (installing && operation == s2::DosOperation::CommitFolder) ++figures.folderCommits;
        return s2::DosCode::Ok;
    };
    auto state = std::make_unique<s2::ProgramState>(pc, files);
    s2::StartUp(*state);
    figures.startReads = files.directoryReads;
    state->selection.SlotCursor = 0;
    host.keys = {{0x0D, 0x1C}, {'j', 0x24}, {'q', 0x10}};
    installing = true;
    const auto start = Clock::now();
    s2::MainLoop(*state);
    figures.install = Seconds(Clock::now() - start);
    installing = false;
    figures.installReads = files.directoryReads - figures.startReads;
    for (int k = 0; k < 7; ++k) {
        if (fs::file_size(folder / SlotFile(k)) != c.sizes[static_cast<std::size_t>(k)])
            throw std::runtime_error(SlotFile(k) + " has the wrong size");
        if (fs::file_size(folder / Backup(k)) != 2009)
            throw std::runtime_error(Backup(k) + " is not the previous file");
    }
    return figures;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prints the case's line; false when its installations made nothing durable.
bool RunCase(const Case& c, int rounds) {
    std::vector<double> install, cp, readWrite;
    Figures most;  // of the counts, the highest of any round
    for (int round = 0; round < rounds; ++round) {
        const fs::path saveFolder = MakeFolder("save"), cpFolder = MakeFolder("cp"), rwFolder = MakeFolder("rw");
        PrepareSaveFolder(saveFolder, c);
        WriteOtherFiles(cpFolder, c.otherFiles);
        WriteOtherFiles(rwFolder, c.otherFiles);
        // What the preparation left to write back must not land on either side.
        sync();
        Figures figures;
        double cpTime = 0;
        if (round % 2 == 0) {
            figures = Install(saveFolder, c);
            cpTime = CopyWithCp(saveFolder, cpFolder);
        } else {
            cpTime = CopyWithCp(saveFolder, cpFolder);
            figures = Install(saveFolder, c);
        }
        readWrite.push_back(CopyWithReadWrite(saveFolder, rwFolder));
        install.push_back(figures.install);
        cp.push_back(cpTime);
        most.startReads = std::max(most.startReads, figures.startReads);
        most.installReads = std::max(most.installReads, figures.installReads);
        most.commits = std::max(most.commits, figures.commits);
        most.folderCommits = std::max(most.folderCommits, figures.folderCommits);
        for (const fs::path& folder : {saveFolder, cpFolder, rwFolder}) fs::remove_all(folder);
    }
    const double medianInstall = Median(install), medianCp = Median(cp);
    std::printf("%-26s %11.4f %11.4f %7.2f %11.4f %7llu %7llu %8llu/%llu\n", c.name, medianInstall, medianCp,
                medianInstall / medianCp, Median(readWrite), static_cast<unsigned long long>(most.startReads),
                static_cast<unsigned long long>(most.installReads), static_cast<unsigned long long>(most.commits),
                static_cast<unsigned long long>(most.folderCommits));
    return most.commits != 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr std::size_t MiB = 1024 * 1024;
    const std::vector<std::size_t> small{100'000, 160'000, 230'000, 300'000, 370'000, 440'000, 500'000};
    const Case cases[] = {
        {"7 files of 100-500 KB", small, 0},
        {"7 files of 20 MiB", std::vector<std::size_t>(7, 20 * MiB), 0},
        {"100-500 KB, 10000 others", small, 10'000},
    };
    try {
        std::printf("install_bench: installation into a filled slot against cp + fsync of each copy, "
                    "median of %d round(s), in %s\n",
                    rounds, fs::temp_directory_path().c_str());
        std::printf("%-26s %11s %11s %7s %11s %7s %7s %10s\n", "case", "install [s]", "cp+fsync", "ratio",
                    "rw+fsync", "reads@0", "reads", "commits");
        bool durable = true;
        for (const Case& c : cases) durable = RunCase(c, rounds) && durable;
        std::printf("ratio = install / (cp + fsync), goal <= 1.20; reads@0 = folder reads at start-up, reads = "
                    "during the installation (the most of any round); commits = its Commit/CommitFolder calls\n");
        if (!durable)
            std::printf("note: an installation called Commit not once, so its time holds no fsync and the ratio "
                        "does not yet compare like with like\n");
    } catch (const s2::RuntimeError& error) {
        std::fprintf(stderr, "install_bench: the program stopped: %s", s2::ErrorReport(error).c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "install_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
