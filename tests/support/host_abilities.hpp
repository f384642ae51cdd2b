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
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/temp_dir.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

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

// The rows of a table that this host cannot set up, each left out and said
// why. A table of which every row was left out has tested nothing, and then
// reports itself skipped:
//   if (leftOut.Every(std::size(cases))) GTEST_SKIP() << leftOut.Why();
class LeftOutRows {
public:
    void LeaveOut(const char* what, const char* why) {
        std::cout << "[ LEFT OUT ] row \"" << what << "\": " << why << '\n';
        ++count_;
        why_ = why;
    }
    bool Every(std::size_t rows) const { return rows > 0 && count_ == rows; }
    std::string Why() const { return std::string("every row of the table was left out: ") + why_; }

private:
    std::size_t count_ = 0;
    const char* why_ = "";
};

// Sets the folder's stamp to a fixed time long past, so that a change made
// between two such calls leaves the stamp as it was. (The library's
// last_write_time cannot set a folder's on Windows: it opens no folders.)
inline void SetStampLongPast(const std::filesystem::path& folder) {
#ifdef _WIN32
    HANDLE handle =
        CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("the folder's stamp cannot be set");
    FILETIME past{};
    past.dwHighDateTime = 0x01C0'0000u;  // early in the year 2000
    const BOOL set = SetFileTime(handle, nullptr, nullptr, &past);
    CloseHandle(handle);
    if (!set) throw std::runtime_error("the folder's stamp cannot be set");
#else
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    static const auto fixed = std::chrono::floor<std::chrono::seconds>(past);
    std::filesystem::last_write_time(folder, fixed);
#endif
}

}  // namespace s2::test
