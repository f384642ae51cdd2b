#pragma once
// The copy between two open files that every host can do: its own reads and
// writes through a buffer, for hosts or file systems that cannot copy inside
// the kernel.

#include <cstdint>

#include "platform/host_files.hpp"

namespace s2 {

// HostFiles::Copy through host's Read and Write, a buffer of at most 1 MiB at a time.
[[nodiscard]] std::uint16_t CopyByBuffer(HostFiles& host, HostHandle from, HostHandle to, std::uint64_t count,
                                         std::uint64_t& done);

}  // namespace s2
