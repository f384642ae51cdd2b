#pragma once
// The installation and the renumbering as transactions on the save
// directory: each is planned once, before anything changes; it runs under a
// journal that names every file it creates or moves by what identifies it;
// a failure on the way puts the slot and dir.dat back; and a start after a
// crash finishes or undoes it, touching only files it can show are the ones
// the transaction left there. Nothing here draws: the steps a person is
// shown are reported through InstallProgress.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/component_files.hpp"
#include "catalogue/slot_directory.hpp"
#include "install/file_evidence.hpp"
#include "install/journal.hpp"
#include "install/kept_records.hpp"
#include "install/notices.hpp"
#include "install/transaction_recovery.hpp"  // RecoverSaveDirectory, the start's recovery
#include "platform/dos/dos_files.hpp"

namespace s2 {

// The steps a person is shown, as the installation comes to them: the
// backup's line is replaced at once by the slot file's, as both are made
// from the one copy, whose renames come once every copy is on its way.
enum class InstallStep : std::uint8_t { MakingBackup, MakingSlotFile, UpdatingDirectory };

class InstallProgress {
public:
    virtual ~InstallProgress() = default;
    // name: the file the step is about, without the save directory's prefix; "" for dir.dat.
    virtual void Show(InstallStep step, std::string_view name) = 0;
};

// What the person chose.
struct InstallRequest {
    int slot = 0;
    FileName sourceCntrlName;                             // the source savegame's cntrl file
    std::array<std::uint8_t, DirDat::TitleSize> title{};  // the slot's new title, zero-ended
    SlotState slotState = SlotState::Filled;              // as the right pane shows the slot
    std::int32_t lastSaveNumber = 0;                      // as last read or renumbered: an empty slot gets the next
    Players playerMode = Players::One;
};

// An installation as planned: the request and the journal's record, which
// says what each of the slot's names holds now and what each will hold.
struct InstallPlan {
    InstallRequest request;
    JournalRecord journal;
    KeptRecordsChange kept;  // the slot's record as it was, kept with its new backups
};

// Looks at the slot's names, the source's files and dir.dat; changes
// nothing. Stops with AccessDenied for what would make a file change without
// a backup or write through a link (a case twin, a leftover ".s2o" or ".s2n"
// name, a slot file that cannot be opened, dir.dat a link), and with
// ShortRead for a source of 4 GiB or more.
InstallPlan PlanInstallation(DosFiles& files, const DosPath& prefix, const InstallRequest& request, CopyBlock buffer);

// Carries the plan out: the seven new copies are written and put on stable
// storage together, then the slot's names change, dir.dat names the new
// savegame and the older backups are given up, and all of that reaches
// stable storage together. A failure before the older backups go puts
// everything back before the RuntimeError leaves (its undoCode says when
// that failed too); one after leaves the change for the next start to
// finish (undoCode is the failure's code then). An older backup that will
// not go, or a journal that stays, only becomes a notice. The undo takes a
// copy buffer of its own from heap.
void RunInstallation(DosFiles& files, const DosPath& prefix, const InstallPlan& plan, CopyBlock buffer,
                     InstallProgress& progress, Notices& notices, Heap& heap);

// Gives the eleven records the save numbers 1 to 11 and LastSaveNumber 11,
// in the file and in directory, under a journal; the pane's lines are not
// rebuilt. An undo takes its copy buffer from heap.
void RenumberSlots(DosFiles& files, const DosPath& prefix, DirDatContents& directory, Heap& heap);

}  // namespace s2
