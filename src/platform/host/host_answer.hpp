#pragma once
// What one call of a host's that may run on a thread of its own answered.

#include <cstdint>

namespace s2 {

// Its DOS code and the system's error number behind it (0 when the host
// decided without one).
struct HostAnswer {
    std::uint16_t code = 0;
    int error = 0;
};

}  // namespace s2
