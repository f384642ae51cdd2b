#pragma once
// The signals the terminal host handles. The handlers only take note. Every
// signal they handle is blocked except inside the one wait for input (ppoll
// lets them in and blocks them again atomically), so a signal lands nowhere
// else: never between two bytes of an escape sequence, never in a file
// operation, and the host acts on it as the wait returns, with no further
// system call on any pass. The masks are the calling thread's: the host's
// thread is the program's, and helper threads start with every signal blocked.

#include <signal.h>

#include <array>

namespace s2 {

// The signals a user or the system sends to end a program.
inline constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM};

// What the handlers noted since the host last looked.
struct SignalNotes {
    // The ending signal that came, 0 when none.
    static int Ending();
    static bool WindowChanged();
    static void SetWindowChanged(bool changed);
    static bool StopAsked();
    static void ForgetStop();
};

class TerminalSignals {
public:
    // Blocks the handled signals from here on, installs the handlers and
    // ignores SIGXFSZ; the notes start empty.
    void Take();
    // The handlers as they were. The ending signals stay blocked: one that is
    // pending, or comes now, must not cut into what the program still writes;
    // LetInAsAtStart lets them in again.
    void GiveBack();
    // The mask for the wait for input: every handled signal let in, or while
    // held only resizes.
    const sigset_t* WaitMask(bool held) const { return held ? &heldWaitMask_ : &waitMask_; }
    // An ending signal pending that was not blocked at start: 128 + its
    // number, or -1.
    int PendingEnding() const;
    // The signal mask as it was found at start.
    void LetInAsAtStart() const;
    // Stops the process as SIGTSTP's default action does, until SIGCONT,
    // with the host's own handler back afterwards.
    static void StopUntilContinued();
    // Takes a resize from the pending signals without letting it in, which
    // leaves the mask as it is; true when one came.
    static bool TakePendingResize();

private:
    sigset_t maskAtStart_{};
    sigset_t waitMask_{};
    sigset_t heldWaitMask_{};
    std::array<struct sigaction, std::size(EndingSignals)> previousEnding_{};
    struct sigaction previousWindow_ {};
    struct sigaction previousStop_ {};
    struct sigaction previousFileSize_ {};
};

}  // namespace s2
