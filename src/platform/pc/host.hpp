#pragma once
// The host a person meets: the terminal on POSIX systems, the console on
// Windows. Each host folder implements these for its system.

#include <memory>

#include "platform/pc/pc.hpp"

namespace s2 {

// True when the program can talk to a person: standard input and output are
// a terminal (or the console), not files or pipes.
bool HostHasTerminal();
// The host of this build, not yet started.
std::unique_ptr<PcHost> MakeHost();

}  // namespace s2
