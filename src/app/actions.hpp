#pragma once
// The actions on the save directory that work without the screen, from a
// script as well as by hand: --list (--json), --install, --renumber, --check.
// Each holds the directory as the screen does and, but for --check, puts a
// change left unfinished right first, as the screen's start does.

#include "app/action_options.hpp"
#include "platform/dos/dos_files.hpp"
#include "screen/texts.hpp"

namespace s2 {

// Whether a person can answer a question: standard input and output are a terminal.
enum class Answerer : std::uint8_t { None, Terminal };

// Does the action in the current directory's save directory and returns the
// exit status: 0 when done (for --check: when nothing was found); 1 when
// --check found something, a question was answered no, or another s2slot
// holds the directory; 2 for a refusal (an unknown source, a question no
// one can answer without --yes, a component file missing); the DOS code
// after a run-time error, whose report goes to standard output.
int RunAction(const ActionOptions& options, DosFiles& files, const Texts& texts, Answerer answerer);

}  // namespace s2
