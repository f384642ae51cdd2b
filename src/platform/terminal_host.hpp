#pragma once
// The terminal host: shows the PC's video memory in a real terminal through
// ncursesw and fills the keyboard buffer from the terminal's input.

#include <string>

#include "platform/pc.hpp"

namespace s2 {

class TerminalHost : public PcHost {
public:
    TerminalHost();
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // True when standard input and output are both terminals.
    static bool StandardStreamsAreTerminals();
    // Takes the terminal over (alternate screen, raw keys, no echo); false
    // with a message when it cannot. From here on SIGTERM, SIGHUP and SIGINT
    // give the terminal back and end the process with status 128 + signal.
    bool Start(std::string& error);
    // Presents video memory if it changed, rings beeps, and moves waiting
    // terminal input into the keyboard buffer (waiting at most about 10 ms
    // when the buffer is empty).
    void Service(Pc& pc) override;
    // SIGTERM, SIGHUP and SIGINT wait while the save directory is changed.
    void HoldInterruptions() override;
    void ReleaseInterruptions() override;
    // Shows the current video memory at once.
    void Present(Pc& pc);
    // Gives the terminal back as it was; safe to call more than once.
    void Restore();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace s2
