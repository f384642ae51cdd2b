#include "platform/host/process_endings.hpp"

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace s2 {
namespace {

sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM})
        sigaddset(&set, signal);
    return set;
}

}  // namespace

// The mask is the thread's: the batches' helper threads start with every
// signal blocked, so a signal for the process waits for this one.
EndingsHeld::EndingsHeld() {
    const sigset_t endings = EndingSignalSet();
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
}

EndingsHeld::~EndingsHeld() {
    const sigset_t endings = EndingSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &endings, nullptr);
}

void TakeFileSizeLimitAsShortWrite() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace s2
