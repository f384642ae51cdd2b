#pragma once
// Folders for runs of the program from outside (end-to-end tests and
// benchmarks): a fresh temporary folder, optionally a copy of another, removed
// with everything in it afterwards; and the bytes of files and folders.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

namespace s2::drive {

class ScratchFolder {
public:
    // An empty folder whose name starts with tag; with a source, a copy of it.
    explicit ScratchFolder(const std::string& tag, const std::filesystem::path& source = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
        if (!source.empty()) std::filesystem::copy(source, path_, std::filesystem::copy_options::recursive);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder by name, with its bytes.
inline std::map<std::string, std::string> FolderBytes(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadBytes(entry.path());
    return files;
}

// Makes a file size bytes long, keeping what it had and filling the rest.
inline void GrowFile(const std::filesystem::path& path, std::size_t size, char filler) {
    std::string bytes = ReadBytes(path);
    if (bytes.size() < size) bytes.resize(size, filler);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace s2::drive
