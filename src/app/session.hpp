#pragma once
// One run of the program on a host that has been started: the program, then
// the host given back on every way out, then what the user must read.

#include "install/notices.hpp"
#include "platform/dos/dos_files.hpp"
#include "platform/dos/runtime_error.hpp"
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

// How far a run has come, which decides what a failure's report adds.
enum class Stage : std::uint8_t { StartingUp, Running };

// After a run-time error's report, the file call's failure behind it in the
// system's words ("s2slot: 'conti903.dat': Permission denied", or what is
// wrong where the system has no words, such as a file too short), or a
// refusal's reason in the program's; at start-up a missing dir.dat adds how
// to start s2slot in a save directory.
void ReportFailureCause(const RuntimeError& failure, const DosFiles& files, const Texts& texts, Stage stage);
// What the run found worth saying, one line each on standard error.
void WriteNotices(const Notices& notices, const Texts& texts);

}  // namespace s2
