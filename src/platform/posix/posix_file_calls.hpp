#pragma once
// What the POSIX host's files and its hold of a folder both use: a system
// error as a DOS code, the commit of a file's data, a handle's descriptor.

#include <cstdint>

#include "platform/host/dos_codes.hpp"
#include "platform/host/host_answer.hpp"
#include "platform/host/host_files.hpp"

namespace s2 {

// The DOS code for an errno; missing is the one for a name that is not there.
std::uint16_t FromErrno(int error, std::uint16_t missing = DosCode::FileNotFound);
// The commit of a file's data and size to stable storage.
HostAnswer SyncData(int descriptor);

inline int Descriptor(HostHandle handle) { return static_cast<int>(handle); }

}  // namespace s2
