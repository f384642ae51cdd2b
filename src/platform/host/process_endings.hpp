#pragma once
// For a run without the screen, which has no host to hold back what ends the
// process from outside: the same guard around a change to the save
// directory, so that the change runs to its end (or its undo) first.

namespace s2 {

// While it lives, the signals that end a program (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM) wait; one that came acts
// as it is destroyed, as the signal's own. On Windows, Ctrl-C in the
// console is dropped meanwhile.
class EndingsHeld {
public:
    EndingsHeld();
    ~EndingsHeld();
    EndingsHeld(const EndingsHeld&) = delete;
    EndingsHeld& operator=(const EndingsHeld&) = delete;
};

// A file that would grow past the file-size limit (ulimit -f) is a short
// write that the file services report, not the end of the process.
void TakeFileSizeLimitAsShortWrite();

}  // namespace s2
