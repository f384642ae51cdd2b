// How the source scan and name lookups scale with the size of the save
// directory. Prints a table; asserts nothing.
//
//   cmake -S . -B build && make -C build -j4 scan_bench && build/bench/scan_bench
//
// For each size it fills a temporary save directory with that many entries:
// source savegames (cntrl*.das of 600 bytes, at most 201 of them) among other
// files of assorted names, some of them not 8.3, and a few folders. A "cold"
// scan starts from fresh file services, so it includes listing the folder; a
// "warm" scan repeats it on the same services. The lookup rows open 1,000
// files by name, spelled in another letter case than on disk.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/source_scan.hpp"
#include "platform/dos/dos_files.hpp"
#include "scratch_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Repetitions = 15;

// A fresh temporary folder, removed afterwards.
class ScratchFolder : public s2::drive::ScratchFolder {
public:
    ScratchFolder() : s2::drive::ScratchFolder("s2slot-bench") {}
};

void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Numbered(const char* format, int n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

std::string CntrlFile(int n) {
    std::string bytes(600, '\x11');
    const auto playTime = static_cast<std::uint32_t>(n * 29'280);
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(playTime >> (8 * i));
    const std::string name = Numbered("Insel %d", n);
    std::fill_n(bytes.begin() + 557, 20, '\0');
    std::copy(name.begin(), name.end(), bytes.begin() + 557);
    return bytes;
}

// The other entries of a lived-in save directory: siblings of the sources,
// slot files and backups, notes, long names that DOS does not list.
std::string OtherName(int n) {
    static const char* const formats[] = {
        "conti%04d.das",      "MAILS%03d.DAS", "world%03d.dat",
        "cntrl%03d.bak",      "NOTIZ%03d.TXT", "Spielstand vom Montag %d.txt",
        "readme-%d.markdown", "x%07d",         "deskt%03d.Das",
        ".hidden%d",
    };
    return Numbered(formats[n % 10], n / 10);
}

struct Directory {
    ScratchFolder folder;
    int entries = 0;
    int sources = 0;
    std::vector<std::string> otherDosNames;  // other files DOS can list, for the lookups
};

void Fill(Directory& directory, int entries) {
    directory.entries = entries;
    directory.sources = std::min(201, entries / 2);
    for (int i = 0; i < directory.sources; ++i)
        Write(directory.folder.Path() / Numbered("cntrl%03d.das", i), CntrlFile(i));
    const int folders = entries / 500;
    for (int i = 0; i < folders; ++i)
        std::filesystem::create_directory(directory.folder.Path() / Numbered("ordner%02d", i));
    for (int i = 0; directory.sources + folders + i < entries; ++i) {
        const std::string name = OtherName(i);
        Write(directory.folder.Path() / name, "sixteen bytes...");
        if (s2::IsDosName(name)) directory.otherDosNames.push_back(name);
    }
}

// A save directory nobody has touched for a while, as when the program starts.
void AgeFolder(const std::filesystem::path& folder) {
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct ScanFigures {
    double firstMs = 0, coldMs = 0, warmMs = 0;
    std::uint64_t coldReads = 0, warmReads = 0;
    int listed = 0;
};

ScanFigures MeasureScan(const Directory& directory) {
    const std::string root = directory.folder.Path().string();
    ScanFigures figures;
    std::vector<double> cold, warm;
    for (int r = 0; r < Repetitions; ++r) {
        s2::DosFiles files(root, root);
        s2::SourceTables tables;
        const auto start = Clock::now();
        s2::ScanSourceSaves(files, s2::DosPath(), tables);
        cold.push_back(Milliseconds(Clock::now() - start));
        figures.coldReads = std::max(figures.coldReads, files.Seams().directoryReads);
        figures.listed = tables.SourceLastIndex + 1;

        const std::uint64_t readsBefore = files.Seams().directoryReads;
        const auto again = Clock::now();
        s2::ScanSourceSaves(files, s2::DosPath(), tables);
        warm.push_back(Milliseconds(Clock::now() - again));
        figures.warmReads = std::max(figures.warmReads, files.Seams().directoryReads - readsBefore);
    }
    figures.firstMs = cold.front();
    figures.coldMs = Median(cold);
    figures.warmMs = Median(warm);
    return figures;
}

struct LookupFigures {
    int opens = 0;
    double ms = 0;
    std::uint64_t reads = 0;
};

// Opens up to 1,000 of the other files by their upper-case spelling, after
// one search has listed the folder.
LookupFigures MeasureLookups(const Directory& directory) {
    const std::string root = directory.folder.Path().string();
    LookupFigures figures;
    std::vector<double> times;
    for (int r = 0; r < Repetitions; ++r) {
        s2::DosFiles files(root, root);
        std::string name;
        if (files.FindFirst("*.*", s2::DosAttribute::All, name) != s2::DosCode::Ok)
            throw std::runtime_error("the folder cannot be searched: " + root);
        const std::uint64_t readsBefore = files.Seams().directoryReads;
        int opens = 0;
        const auto start = Clock::now();
        for (std::size_t i = 0; i < directory.otherDosNames.size() && opens < 1000; ++i, ++opens) {
            std::string upper = directory.otherDosNames[i];
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            s2::FileHandle handle = -1;
            if (files.Open(upper, handle) != s2::DosCode::Ok || files.Close(handle) != s2::DosCode::Ok)
                throw std::runtime_error("cannot open " + upper);
        }
        times.push_back(Milliseconds(Clock::now() - start));
        figures.opens = opens;
        figures.reads = std::max(figures.reads, files.Seams().directoryReads - readsBefore);
    }
    figures.ms = Median(times);
    return figures;
}

}  // namespace

int main() {
    const int sizes[] = {100, 1'000, 10'000};
    std::printf("scan_bench: ScanSourceSaves and name lookups, median of %d runs\n\n", Repetitions);
    std::printf("%8s %8s %7s | %8s %8s %8s %9s | %8s %9s | %6s %10s %9s\n", "entries", "sources", "listed", "1st ms",
                "cold ms", "us/entry", "dir reads", "warm ms", "dir reads", "opens", "lookups ms", "dir reads");
    for (const bool aged : {true, false}) {
        if (!aged) std::printf("-- folder changed just before the run (no aging of its time stamp):\n");
        for (int size : sizes) {
            Directory directory;
            Fill(directory, size);
            if (aged) AgeFolder(directory.folder.Path());
            const ScanFigures scan = MeasureScan(directory);
            const LookupFigures lookups = MeasureLookups(directory);
            std::printf("%8d %8d %7d | %8.3f %8.3f %8.3f %9llu | %8.3f %9llu | %6d %10.3f %9llu\n", size,
                        directory.sources, scan.listed, scan.firstMs, scan.coldMs, 1000.0 * scan.coldMs / size,
                        static_cast<unsigned long long>(scan.coldReads), scan.warmMs,
                        static_cast<unsigned long long>(scan.warmReads), lookups.opens, lookups.ms,
                        static_cast<unsigned long long>(lookups.reads));
        }
    }
    std::printf(
        "\n1st ms: the first cold scan; cold ms: median of cold scans (fresh file services, so\n"
        "the folder is listed); warm ms: the same services scanning again. dir reads: the most\n"
        "folder listings seen in one scan, and during all the opens of one lookup row.\n");
    return 0;
}
