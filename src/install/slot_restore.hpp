#pragma once
// The restore of a slot from its backups, as a transaction like the
// installation's: the slot's files and its backups change places, and so
// do the slot's record in dir.dat and the record kept with the backups, so
// that a second restore brings back what the first replaced. Nothing is
// deleted. Planned once, before anything changes; nothing here draws.

#include <cstdint>
#include <vector>

#include "catalogue/component_files.hpp"
#include "catalogue/slot_directory.hpp"
#include "install/file_evidence.hpp"
#include "install/journal.hpp"
#include "install/kept_records.hpp"
#include "install/notices.hpp"
#include "platform/dos/dos_files.hpp"

namespace s2 {

// Where the restored record comes from.
enum class RestoredTitle : std::uint8_t {
    Kept,        // the record kept with these very backups
    FromBackup,  // none is: the slot keeps its number, the title is the backup cntrl file's line
};

// A restore as planned. With missingBackups not empty there is nothing to
// restore: the slot lacks those backups and no kept record says it had none.
struct RestorePlan {
    int slot = 0;
    std::vector<FileName> missingBackups;
    RestoredTitle title = RestoredTitle::Kept;
    JournalRecord journal;  // kind Restore: the slot's files and backups, dir.dat before and after
    KeptRecordsChange kept;
    bool Possible() const { return missingBackups.empty(); }
    // The slot's record as the restore leaves it.
    SlotRecord RestoredRecord() const;
};

// Looks at the slot's names, dir.dat and the kept records; changes nothing.
// Stops with AccessDenied where the installation would (a case twin, a
// leftover name, a file that cannot be moved, dir.dat a link, a journal
// left standing) and where s2slot.bkr is not the program's.
RestorePlan PlanRestore(DosFiles& files, const DosPath& prefix, int slot, CopyBlock buffer);

// Carries a possible plan out: the journal and the kept records' new copy
// on stable storage, then the seven exchanges of names, then dir.dat with
// the kept records settled, all on stable storage together. A failure puts
// everything back before the RuntimeError leaves (its undoCode says when
// that failed too); a journal that will not go only becomes a notice. The
// undo's copy buffer comes from heap.
void RunRestore(DosFiles& files, const DosPath& prefix, const RestorePlan& plan, Notices& notices, Heap& heap);

// At start-up, for a restore's journal: finishes the restore when every
// exchange is made, else puts every file back, touching only files that
// show they are the ones the restore left; a stranger keeps the journal
// and becomes a notice.
void RecoverRestore(DosFiles& files, const DosPath& prefix, const JournalRecord& record, Notices& notices, Heap& heap);

}  // namespace s2
