#pragma once
// Putting a change of the save directory right: its undo at once when it
// fails on the way, and at start-up, before anything is read, the finish or
// undo of a change a previous run left unfinished.

#include <cstdint>
#include <string_view>

#include "install/journal.hpp"
#include "install/notices.hpp"
#include "platform/dos/dos_files.hpp"
#include "platform/pc/pc.hpp"

namespace s2 {

// Reads where the change stands and puts everything back; the code of the
// first failure on the way, or 0 (then the journal is gone too). While the
// journal is pending, none of the slot's names has changed: the new copies,
// whole or not, and the journal go. A change that has given up an older
// backup cannot be put back without losing it: it stays for the next start
// to finish, and the code is cause's.
[[nodiscard]] std::uint16_t UndoChange(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                       std::string_view journal, std::uint16_t cause, Heap& heap);

// At start-up, before anything is read: finishes or undoes a change that a
// previous run left unfinished. Where a file is not the one the change left
// there, or the journal cannot be read, nothing is touched, the journal is
// kept under a name of its own, and a notice says so. The copy buffer it
// reads through comes from heap.
void RecoverSaveDirectory(DosFiles& files, const DosPath& prefix, Notices& notices, Heap& heap);

}  // namespace s2
