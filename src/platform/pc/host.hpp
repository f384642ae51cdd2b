#pragma once
// The host a person meets: the terminal on POSIX systems, the console on
// Windows. Each host folder implements these for its system.

#include <cstdint>
#include <memory>

#include "platform/pc/pc.hpp"

namespace s2 {

// True when the program can talk to a person: standard input and output are
// a terminal (or the console), not files or pipes.
bool HostHasTerminal();
// How the host shows the PC's colours: as well as the terminal (or the
// console) can, or in two tones, the colours' meaning kept as bold,
// underline and reverse video, as on a terminal without colours.
enum class HostColours : std::uint8_t { AsTheTerminalCan, Monochrome };

// The host of this build, not yet started.
std::unique_ptr<PcHost> MakeHost(HostColours colours = HostColours::AsTheTerminalCan);

}  // namespace s2
