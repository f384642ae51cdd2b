// Holds the folder named on the command line through the Windows host's
// files, says "held" on standard output, and waits to be killed: a holder in
// another process for the file tests.

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/host/host_files.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: hold_folder FOLDER\n", stderr);
        return 2;
    }
    const std::wstring wide = argv[1];
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string folder(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, folder.data(), size, nullptr, nullptr);
    folder.resize(folder.size() - 1);
    for (char& c : folder)
        if (c == '\\') c = '/';
    auto files = s2::MakeHostFiles();
    const std::uint16_t code = files->LockFolder(folder);
    std::fputs(code == 0 ? "held" : ("code " + std::to_string(code)).c_str(), stdout);
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
