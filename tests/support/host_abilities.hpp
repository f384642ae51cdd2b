#pragma once
// What the host system lets a test make, found out once by trying it in a
// temporary folder: symbolic links (which Windows keeps from users without
// the right, and wine's files have not), and names that differ only in case
// (which a folder of Windows or of wine takes for one name). And a folder's
// stamp set to a fixed time long past, as the same call on both hosts.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "support/temp_dir.hpp"

namespace s2::test {

inline bool HostMakesSymbolicLinks() {
    static const bool makes = [] {
        TempDir dir;
        std::error_code error;
        std::filesystem::create_symlink("nowhere.dat", dir / "link.dat", error);
        return !error && std::filesystem::is_symlink(dir / "link.dat", error);
    }();
    return makes;
}

inline bool HostKeepsCaseTwins() {
    static const bool keeps = [] {
        TempDir dir;
        std::ofstream(dir / "twin.dat") << "lower";
        std::ofstream(dir / "TWIN.DAT") << "upper";
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++entries;
        return entries == 2;
    }();
    return keeps;
}

constexpr const char* NoSymbolicLinks = "this host system makes no symbolic links here";
constexpr const char* NoCaseTwins = "this host system's folders take names that differ only in case for one name";

// A row of a table that this host cannot set up, left out and said why.
inline void SkipRow(const char* what, const char* why) {
    std::cout << "[  SKIPPED ] row \"" << what << "\": " << why << '\n';
}

// Sets the folder's stamp to a fixed time long past, so that a change made
// between two such calls leaves the stamp as it was.
inline void SetStampLongPast(const std::filesystem::path& folder) {
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    static const auto fixed = std::chrono::floor<std::chrono::seconds>(past);
    std::filesystem::last_write_time(folder, fixed);
}

}  // namespace s2::test
