#include "platform/host/process_endings.hpp"

#include <windows.h>

namespace s2 {

// Without a handler of its own the process ignores Ctrl-C while this holds;
// closing the console still ends it, after the system's grace period.
EndingsHeld::EndingsHeld() { SetConsoleCtrlHandler(nullptr, TRUE); }

EndingsHeld::~EndingsHeld() { SetConsoleCtrlHandler(nullptr, FALSE); }

// Windows has no file-size limit that ends a process.
void TakeFileSizeLimitAsShortWrite() {}

}  // namespace s2
