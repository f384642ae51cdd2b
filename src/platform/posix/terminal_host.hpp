#pragma once
// The terminal host: shows the PC's video memory in a real terminal, through
// the terminfo entry of ncursesw and a painter of its own, and fills the
// keyboard buffer from the terminal's input.

#include <string>

#include "platform/pc/host.hpp"

namespace s2 {

class TerminalHost : public PcHost {
public:
    explicit TerminalHost(HostColours colours = HostColours::AsTheTerminalCan);
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // True when standard input and output are both terminals.
    static bool StandardStreamsAreTerminals();
    // Takes the terminal over (alternate screen, raw keys, no echo; kitty's
    // keyboard protocol, side margins and SGR mouse mode where the terminal
    // has them); false with a one-line message when it cannot, such as for a
    // terminal that cannot position the cursor, and then the terminal is
    // untouched. It does not wait for the terminal's answers to its queries.
    //
    // From here on the ending signals (TERM, HUP, INT, QUIT, USR1, USR2, PIPE,
    // ALRM) are held back everywhere except in the wait for a key, where they
    // give the terminal back and end the process with status 128 + signal;
    // so they never cut into the program's work. SIGTSTP gives the terminal
    // back and takes it again on SIGCONT. SIGXFSZ is ignored, so that a file
    // past the size limit fails to be written instead of ending the process.
    bool Start(HostStartFailure& failure) override;
    // Presents video memory if it changed and rings beeps; then, while the
    // keyboard buffer is empty, sleeps until a key arrives (or a signal, a
    // resize, or the end of the ESC wait) and puts it into the buffer. A
    // mouse event put into the mouse queue ends the wait as well.
    // While the screen does not fit the terminal, only q and ESC (status 0)
    // and Ctrl-C (130) and Ctrl-\ (131) act: they end the program.
    void Service(Pc& pc) override;
    // Presents video memory if it changed; reads no input and lets no signal in.
    void Refresh(Pc& pc) override;
    // While held, the ending signals and the notice's keys wait; they act in
    // the first wait for a key after the release.
    void HoldInterruptions() override;
    void ReleaseInterruptions() override;
    // Presents video memory at once if it changed.
    void Present(Pc& pc) override;
    // Gives the terminal back as it was; safe to call more than once. The
    // ending signals stay held until EndingStatus.
    void Restore() override;
    // After a normal end, 128 + an ending signal that came since the last
    // wait (or was held through its end); otherwise status. Lets the ending
    // signals in again when none came.
    int EndingStatus(int status) override;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace s2
