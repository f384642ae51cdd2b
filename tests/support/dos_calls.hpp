#pragma once
// Short ways for tests to ask the DOS file services what a person would:
// does the file open, what does it hold, what does a search list.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_files.hpp"
#include "support/temp_dir.hpp"

namespace s2::test {

// A temporary folder that is both drive C: and the current directory, with
// the file services on it.
struct DosFolder {
    TempDir dir;
    DosFiles files{dir.Path().string(), dir.Path().string()};
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
};

// The code of opening the file; an opened file is closed again.
inline std::uint16_t OpenAndClose(DosFiles& files, std::string_view path) {
    FileHandle handle = -1;
    const std::uint16_t code = files.Open(path, handle);
    if (code == DosCode::Ok) {
        EXPECT_EQ(files.Close(handle), DosCode::Ok);
    }
    return code;
}

// The file's bytes as the file services read them, or "<cannot open>".
inline std::string ContentVia(DosFiles& files, std::string_view path) {
    FileHandle handle = -1;
    if (files.Open(path, handle) != DosCode::Ok) return "<cannot open>";
    std::uint32_t size = 0;
    EXPECT_EQ(files.Size(handle, size), DosCode::Ok);
    std::string bytes(size, '\0');
    EXPECT_EQ(files.Read(handle, bytes.data(), size), DosCode::Ok);
    EXPECT_EQ(files.Close(handle), DosCode::Ok);
    return bytes;
}

// Every name the search returns for pattern, in its order.
inline std::vector<std::string> Search(DosFiles& files, std::string_view pattern) {
    std::vector<std::string> names;
    std::string name;
    for (std::uint16_t code = files.FindFirst(pattern, DosAttribute::All, name); code == DosCode::Ok;
         code = files.FindNext(name))
        names.push_back(name);
    return names;
}

}  // namespace s2::test
