#pragma once
// One run of the program on a host that has been started: the program, then
// the host given back on every way out, then what the user must read.

#include "platform/dos/dos_files.hpp"
#include "platform/pc/pc.hpp"
#include "screen/texts.hpp"

namespace s2 {

// Runs the program on the started host and returns the exit status: 0 after
// q or ESC; the DOS code after a run-time error, whose report goes to
// standard output; 1 (203 when out of memory) after anything else, said in
// one line on standard error in the texts' language. The host is restored
// before anything is written, and an ending from outside (a signal) that came
// meanwhile waits until everything is: it turns a normal end into 128 +
// signal, while an error keeps its own status.
int RunSession(PcHost& host, DosFiles& files, const Texts& texts);

}  // namespace s2
