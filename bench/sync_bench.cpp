// Seven commits one after another against the same seven as one batch: each
// round writes seven fresh files of a given size into a new folder under
// $TMPDIR (default /tmp), syncs everything written so far, and then times
// either seven Commit calls and a CommitFolder, or one CommitTogether of the
// seven files and the folder. The two take turns at going first.
//
//   cmake --build build --target sync_bench && build/bench/sync_bench [rounds] [KiB]
//
// Printed: the median and the spread (fastest to slowest) of both, and their
// ratio. Put TMPDIR on the disk to be measured: on tmpfs a sync costs nothing.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_files.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Files = 7;

struct Figures {
    std::vector<double> milliseconds;
    double Median() {
        std::sort(milliseconds.begin(), milliseconds.end());
        return milliseconds[milliseconds.size() / 2];
    }
};

// One round: seven files written, everything synced, then the clock on one way of committing them.
double Round(bool together, std::size_t bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/s2slot-sync-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    double elapsed = 0;
    {
        s2::DosFiles files(pattern, pattern);
        std::array<s2::FileHandle, Files> handles{};
        const std::string data(bytes, 'x');
        for (int i = 0; i < Files; ++i) {
            const std::string name = "conti90" + std::to_string(i) + ".dat";
            if (files.CreateNew(name, handles[static_cast<std::size_t>(i)]) != 0 ||
                files.Write(handles[static_cast<std::size_t>(i)], data.data(), data.size()) != 0) {
                std::fprintf(stderr, "cannot write %s\n", name.c_str());
                std::exit(1);
            }
        }
        // The folder and whatever else is in flight on the disk settle before the clock starts.
        sync();
        // What the commits then put on the disk: fresh data in every file.
        for (s2::FileHandle handle : handles)
            if (files.Write(handle, data.data(), data.size()) != 0) std::exit(1);
        const auto start = Clock::now();
        std::uint16_t code = 0;
        if (together) {
            code = files.CommitTogether(handles, "");
        } else {
            for (s2::FileHandle handle : handles) code |= files.Commit(handle);
            code |= files.CommitFolder("");
        }
        elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (code != 0) std::fprintf(stderr, "a commit failed with %u\n", static_cast<unsigned>(code));
        for (s2::FileHandle handle : handles) static_cast<void>(files.Close(handle));
    }
    std::filesystem::remove_all(pattern);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::size_t kib = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 256;
    Figures serial;
    Figures together;
    for (int round = 0; round < rounds; ++round) {
        const bool batchFirst = round % 2 == 1;
        for (int turn = 0; turn < 2; ++turn) {
            const bool batch = (turn == 0) == batchFirst;
            (batch ? together : serial).milliseconds.push_back(Round(batch, kib * 1024));
        }
    }
    const auto line = [](const char* what, Figures& figures) {
        const double median = figures.Median();
        std::printf("%-34s median %8.2f ms   spread %8.2f .. %8.2f ms\n", what, median, figures.milliseconds.front(),
                    figures.milliseconds.back());
        return median;
    };
    std::printf("%d files of %zu KiB rewritten, then committed with the folder; %d rounds\n", Files, kib, rounds);
    const double one = line("7 Commit + CommitFolder, in turn", serial);
    const double all = line("CommitTogether of 7 and the folder", together);
    std::printf("ratio together / in turn: %.2f\n", one > 0 ? all / one : 0.0);
    return 0;
}
