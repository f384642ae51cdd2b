#pragma once
// A file the host has open, as the host's calls name it.

#include <cstdint>

namespace s2 {

using HostHandle = std::intptr_t;
inline constexpr HostHandle NoHostHandle = -1;

}  // namespace s2
