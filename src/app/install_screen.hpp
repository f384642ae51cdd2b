#pragma once
// RETURN: the installation as the person sees it. The question, the
// completeness check and its report, the progress frame and the repaint of
// the right pane; the transaction itself runs below, with no screen in it.

#include "state/program_state.hpp"

namespace s2 {

// The handler: question, completeness check, the transaction, repaint.
void InstallSave(ProgramState& state);

// Asks "Soll ... durch ... ersetzt werden?" and waits for j or n; the screen is put back.
bool ConfirmInstall(ProgramState& state);
// Waits for the language's yes or no key (either case); true for yes.
bool AwaitYesOrNo(ProgramState& state);
// Probes the seven component files; reports the missing ones in the left pane.
bool CheckComponentFiles(ProgramState& state);
// Closes the report, waits for a key with a character and repaints the source list.
void AbortInstall(ProgramState& state);

}  // namespace s2
