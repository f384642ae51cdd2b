#pragma once
// The Windows console host: shows the PC's video memory in a console screen
// buffer of its own and fills the keyboard buffer from the console's input.

#include <memory>
#include <string>

#include "platform/pc/host.hpp"

namespace s2 {

class ConsoleHost final : public PcHost {
public:
    explicit ConsoleHost(HostColours colours = HostColours::AsTheTerminalCan);
    ~ConsoleHost() override;
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    // Takes the console over: a screen buffer of its own in front, raw keys
    // (Ctrl-C and Ctrl-Break are keys), the cursor hidden; false with a
    // message when standard input and output are no console. From here on,
    // closing the console, logging off and shutting down give the console
    // back and end the process with status 130, as SIGINT does on Linux,
    // in the next wait for a key; mouse presses and wheel turns go into the
    // PC's mouse queue.
    bool Start(HostStartFailure& failure) override;
    // Shows the whole of video memory at once.
    void Present(Pc& pc) override;
    // Shows the rows of video memory that changed; reads no input.
    void Refresh(Pc& pc) override;
    // Shows what changed, rings beeps, and moves the console's keys into the
    // keyboard buffer. With the buffer empty and no input waiting it waits
    // for input without a timeout: an idle program wakes up for nothing.
    void Service(Pc& pc) override;
    // Gives the console back as it was: its own screen buffer in front, its
    // input mode and its cursor. Safe to call more than once. An ending from
    // outside that comes now waits for the process to end.
    void Restore() override;
    // After a normal end, 130 when the console was closed meanwhile; otherwise status.
    int EndingStatus(int status) override;
    // The endings from outside wait while the save directory is changed.
    void HoldInterruptions() override;
    void ReleaseInterruptions() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace s2
