// Installation throughput: one installation of a savegame of seven 20 MB
// components through the program (RETURN, j, then q, on a scripted PC and the
// real DOS file stand-in), against copying the same seven files with one
// `cp` command run through std::system. Both run in the same process on the
// same freshly written files, so the ratio compares like with like.
//
//   cmake -S . -B build && make -C build install_bench && build/bench/install_bench [rounds] [MiB]
//
// rounds (default 3) repeats the pair, each round into a fresh empty slot and
// a fresh copy folder; MiB (default 20) is the size of each component. Prints
// each round's times and ratio, then the median ratio.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/shell.hpp"
#include "catalogue/runtime_error.hpp"
#include "platform/dos_files.hpp"
#include "platform/pc.hpp"
#include "state/program_state.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const Prefixes[] = {"cntrl", "conti", "compy", "deskt", "trans", "world", "mails"};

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

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Seven components of size bytes; the cntrl file carries a play time and a name.
void WriteSource(const fs::path& dir, std::size_t size) {
    for (int k = 0; k < 7; ++k) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(k) * 17) >> 3);
        if (k == 0) {
            std::fill(bytes.begin(), bytes.begin() + 4, '\0');
            const std::string name = "Bench";
            std::fill(bytes.begin() + 557, bytes.begin() + 577, '\0');
            std::copy(name.begin(), name.end(), bytes.begin() + 557);
        }
        WriteBytes(dir / (std::string(Prefixes[k]) + "001.das"), bytes);
    }
    WriteBytes(dir / "dir.dat", std::string(631, '\0'));
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::size_t mebibytes = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 20;
    const std::size_t size = mebibytes * 1024 * 1024;
    if (rounds > 11) {
        std::fprintf(stderr, "install_bench: at most 11 rounds, one slot each\n");
        return 1;
    }

    std::string pattern = (fs::temp_directory_path() / "s2slot-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("install_bench: mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    int status = 0;
    try {
        WriteSource(dir, size);

        ScriptHost host;
        s2::Pc pc;
        pc.host = &host;
        s2::DosFiles files(dir.string(), dir.string());
        auto state = std::make_unique<s2::ProgramState>(pc, files);
        s2::StartUp(*state);

        std::string sources;
        for (const char* prefix : Prefixes) sources += " '" + (dir / (std::string(prefix) + "001.das")).string() + "'";

        std::printf("install_bench: 7 components of %zu MiB (%zu bytes each), %d round(s), in %s\n", mebibytes, size,
                    rounds, dir.c_str());
        std::printf("%-6s %14s %14s %8s %12s\n", "round", "install [s]", "cp [s]", "ratio", "install MB/s");
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            const fs::path copies = dir / ("copy" + std::to_string(round));
            fs::create_directory(copies);
            const std::string command = "cp" + sources + " '" + copies.string() + "/'";
            const auto cpStart = Clock::now();
            if (std::system(command.c_str()) != 0) throw std::runtime_error("cp failed");
            const double cpTime = Seconds(Clock::now() - cpStart);

            state->selection.SlotCursor = static_cast<std::int16_t>(round);
            host.keys = {{0x0D, 0x1C}, {'j', 0x24}, {'q', 0x10}};
            const auto installStart = Clock::now();
            s2::MainLoop(*state);
            const double installTime = Seconds(Clock::now() - installStart);

            for (int k = 0; k < 7; ++k) {
                const fs::path slotFile = dir / (std::string(Prefixes[k]) + std::to_string(900 + round) + ".dat");
                if (fs::file_size(slotFile) != size) throw std::runtime_error(slotFile.string() + " has the wrong size");
            }
            const double ratio = installTime / cpTime;
            ratios.push_back(ratio);
            std::printf("%-6d %14.4f %14.4f %8.2f %12.1f\n", round + 1, installTime, cpTime, ratio,
                        7.0 * static_cast<double>(size) / 1e6 / installTime);
            // Keep the disk from filling up over many rounds.
            fs::remove_all(copies);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("median ratio (install / cp): %.2f\n", ratios[ratios.size() / 2]);
    } catch (const s2::RuntimeError& error) {
        std::fprintf(stderr, "install_bench: the program stopped: %s", s2::ErrorReport(error).c_str());
        status = 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "install_bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
