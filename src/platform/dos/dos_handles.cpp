#include <string>

#include "platform/dos/dos_files.hpp"

namespace s2 {

std::uint16_t DosFiles::Allocate(HostHandle hostHandle, std::string_view name, FileHandle& handle) {
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (handles_[i].host == NoHostHandle) {
            handles_[i] = {hostHandle, std::string(name), false};
            handle = static_cast<FileHandle>(i);
            return DosCode::Ok;
        }
    }
    handles_.push_back({hostHandle, std::string(name), false});
    handle = static_cast<FileHandle>(handles_.size() - 1);
    return DosCode::Ok;
}

DosFiles::OpenFile* DosFiles::OpenFileOf(FileHandle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
    OpenFile& file = handles_[static_cast<std::size_t>(handle)];
    return file.host == NoHostHandle ? nullptr : &file;
}

HostHandle DosFiles::HostHandleOf(FileHandle handle) const {
    if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return NoHostHandle;
    return handles_[static_cast<std::size_t>(handle)].host;
}

std::string DosFiles::NameOf(FileHandle handle) const {
    if (HostHandleOf(handle) == NoHostHandle) return {};
    return handles_[static_cast<std::size_t>(handle)].name;
}

std::size_t DosFiles::OpenFileCount() const {
    std::size_t count = 0;
    for (const OpenFile& file : handles_)
        if (file.host != NoHostHandle) ++count;
    return count;
}

}  // namespace s2
