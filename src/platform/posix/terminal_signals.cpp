/*
 * Installs handlers that only set three file-wide flags, which SignalNotes reads and clears from
 * ordinary code. Take saves the old handlers and signal mask and derives the two wait masks from
 * that mask. GiveBack and LetInAsAtStart undo this in two steps, so they rely on Take having run
 * first.
 */
#include "platform/posix/terminal_signals.hpp"

#include <pthread.h>
#include <time.h>

namespace s2 {
namespace {

volatile sig_atomic_t endingSignal = 0;
volatile sig_atomic_t windowChanged = 0;
volatile sig_atomic_t stopAsked = 0;

void OnEndingSignal(int signal) {
    // The first ending signal wins: SIGINT followed by SIGTERM leaves SIGINT noted. The handlers'
    // sa_mask keeps a second one from cutting in between test and assignment.
    if (endingSignal == 0) endingSignal = signal;
}
void OnWindowChange(int) { windowChanged = 1; }
void OnStop(int) { stopAsked = 1; }

}  // namespace

int SignalNotes::Ending() { return endingSignal; }
bool SignalNotes::WindowChanged() { return windowChanged != 0; }
void SignalNotes::SetWindowChanged(bool changed) { windowChanged = changed ? 1 : 0; }
bool SignalNotes::StopAsked() { return stopAsked != 0; }
void SignalNotes::ForgetStop() { stopAsked = 0; }

void TerminalSignals::Take() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : EndingSignals) sigaddset(&handled, signal);
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGWINCH);
    // Blocking comes before the handlers go in, so a signal arriving during setup stays pending
    // and its note is not lost when the flags are cleared below.
    pthread_sigmask(SIG_BLOCK, &handled, &maskAtStart_);
    waitMask_ = maskAtStart_;
    for (int signal : EndingSignals) sigdelset(&waitMask_, signal);
    sigdelset(&waitMask_, SIGTSTP);
    sigdelset(&waitMask_, SIGWINCH);
    heldWaitMask_ = waitMask_;
    for (int signal : EndingSignals) sigaddset(&heldWaitMask_, signal);
    sigaddset(&heldWaitMask_, SIGTSTP);

    struct sigaction action {};
    action.sa_mask = handled;
    action.sa_handler = OnEndingSignal;
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &action, &previousEnding_[i]);
    action.sa_handler = OnWindowChange;
    sigaction(SIGWINCH, &action, &previousWindow_);
    action.sa_handler = OnStop;
    sigaction(SIGTSTP, &action, &previousStop_);
    // Past RLIMIT_FSIZE a write fails with EFBIG, and the file layer turns
    // that into its error and the installation's undo.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previousFileSize_);
    endingSignal = 0;
    windowChanged = 0;
    stopAsked = 0;
}

void TerminalSignals::GiveBack() {
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &previousEnding_[i], nullptr);
    sigaction(SIGWINCH, &previousWindow_, nullptr);
    sigaction(SIGTSTP, &previousStop_, nullptr);
    sigaction(SIGXFSZ, &previousFileSize_, nullptr);
    // SIGWINCH and SIGTSTP return to their state at start. One still pending may be delivered
    // here, so the old handlers must already be back.
    sigset_t mask = maskAtStart_;
    for (int signal : EndingSignals) sigaddset(&mask, signal);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

int TerminalSignals::PendingEnding() const {
    sigset_t pending;
    sigpending(&pending);
    // The order of EndingSignals decides, not that of arrival: with SIGINT and SIGTERM both
    // pending, the result is 128 + 15 = 143.
    for (int signal : EndingSignals)
        if (sigismember(&pending, signal) == 1 && sigismember(&maskAtStart_, signal) == 0) return 128 + signal;
    return -1;
}

void TerminalSignals::LetInAsAtStart() const { pthread_sigmask(SIG_SETMASK, &maskAtStart_, nullptr); }

void TerminalSignals::StopUntilContinued() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &standard, &mine);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    // With SIGTSTP blocked, this only makes it pending; the unblocking delivers it under the
    // default action.
    raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
}

bool TerminalSignals::TakePendingResize() {
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    // A zero timeout polls without waiting. SIGWINCH must be blocked; taken this way, it runs no
    // handler and leaves windowChanged alone.
    const timespec now{};
    return sigtimedwait(&resize, nullptr, &now) == SIGWINCH;
}

}  // namespace s2
