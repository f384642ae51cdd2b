#pragma once
// A file of the checked calls that is closed on every way out: a stop in the
// middle of its use leaves no handle open behind it.

#include <source_location>
#include <string_view>

#include "platform/dos/dos_files.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {

class CheckedFile {
public:
    explicit CheckedFile(DosFiles& files) : files_(files) {}
    ~CheckedFile() {
        if (handle_ >= 0) static_cast<void>(files_.Close(handle_));
    }
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    // Each stops the program on failure, at the caller's location.
    void Open(std::string_view path, std::source_location where = std::source_location::current()) {
        Check(files_.Open(path, handle_), where);
    }
    void CreateNew(std::string_view path, std::source_location where = std::source_location::current()) {
        Check(files_.CreateNew(path, handle_), where);
    }
    // Closes it; the handle is given back even when the close fails.
    void Close(std::source_location where = std::source_location::current()) {
        const FileHandle handle = handle_;
        handle_ = -1;
        Check(files_.Close(handle), where);
    }
    FileHandle Handle() const { return handle_; }

private:
    DosFiles& files_;
    FileHandle handle_ = -1;
};

}  // namespace s2
