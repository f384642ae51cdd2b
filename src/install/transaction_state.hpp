#pragma once
// Where a change under way stands, read off its journal and the files and
// dir.dat it names, for the start's recovery and for the undo of a run that
// failed on the way.

#include <array>
#include <cstdint>
#include <string>

#include "catalogue/component_files.hpp"
#include "catalogue/slot_directory.hpp"
#include "install/file_evidence.hpp"
#include "install/journal.hpp"
#include "install/transaction_steps.hpp"
#include "platform/dos/dos_files.hpp"

namespace s2 {

// How far one component got, read off its names: the older backup parked,
// the slot file moved to the backup's name, the new copy in the slot file's
// place. Each name's file must be the one that step leaves there, and a file
// the plan found must still be somewhere; the first name for which that
// fails is the component's stranger.
struct ComponentProgress {
    bool parked = false, moved = false, placed = false, newCopyWaiting = false;
    bool backupStillOlder = false;  // the older backup, never parked, still under its name
    std::string stranger;           // a name holding a file the change did not leave there
    // With stranger: the source that is gone, so that the file may be the
    // new copy but cannot be shown to be.
    bool sourceGone = false;
};

// The whole picture of a change that is under way: every component's
// progress and dir.dat's, and the first stranger found.
struct TransactionProgress {
    std::array<ComponentProgress, ComponentCount> components{};
    DirectoryStand directory = DirectoryStand::AsBefore;
    DirDatImage directoryNow{};
    std::string stranger;
    std::string strangerSourceGone;  // the source, gone, that would show the stranger to be the new copy
    bool strangerGone = false;       // the stranger's name holds nothing: the file the change left there is gone
    // An older backup given up: the change can only go forward, the
    // renames a cut lost first, and dir.dat too if it is not yet all new.
    bool olderGivenUp = false;
    bool Complete() const {
        return (directory == DirectoryStand::AsAfter || olderGivenUp) &&
               std::all_of(components.begin(), components.end(), [](const ComponentProgress& c) { return c.placed; });
    }
};

// Reads every component's names (healing a rename cut off half-way) and
// dir.dat against the journal's record: 0, or the code of the first failure.
[[nodiscard]] std::uint16_t ReadTransaction(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                            CopyBlock buffer, TransactionProgress& progress);

}  // namespace s2
