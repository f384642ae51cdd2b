#pragma once
// b: the restore of the slot selected on the right from its backups, as the
// person sees it. The plan, the question or the notice of missing backups,
// and the repaint of the slot's row; the transaction runs below.

#include "state/program_state.hpp"

namespace s2 {

// The handler: plan, question (or the notice), the restore, repaint.
void RestoreSlot(ProgramState& state);

}  // namespace s2
