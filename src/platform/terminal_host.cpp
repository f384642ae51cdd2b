#include "platform/terminal_host.hpp"

#include <unistd.h>

// Placeholder until the ncurses host lands.
namespace s2 {
struct TerminalHost::Impl {};
TerminalHost::TerminalHost() : impl_(nullptr) {}
TerminalHost::~TerminalHost() = default;
bool TerminalHost::StandardStreamsAreTerminals() { return isatty(0) && isatty(1); }
bool TerminalHost::Start(std::string&) { return true; }
void TerminalHost::Service(Pc&) {}
void TerminalHost::Present(Pc&) {}
void TerminalHost::Restore() {}
}  // namespace s2
