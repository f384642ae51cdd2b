#pragma once
// s2slot.jnl: the record of a change to the save directory that is under way,
// so that a change cut off at any moment (a crash, a kill, a power cut) is
// put right at the next start: rolled back to the files as they were, or,
// once complete, finished.

#include <array>
#include <cstdint>
#include <string_view>

#include "catalogue/component_files.hpp"
#include "catalogue/slot_directory.hpp"
#include "platform/dos_files.hpp"

namespace s2 {

inline constexpr std::string_view JournalFileName = "s2slot.jnl";

// Layout of the journal file:
//   offset   0,   8 bytes: Magic "S2SLOTJ1"
//   offset   8,   1 byte:  Kind, 1 installation, 2 renumbering
//   offset   9,   1 byte:  Slot, 0 to 10 (0 for a renumbering)
//   offset  10,   7 bytes: Plan of components 1 to 7, bits as ComponentPlan
//   offset  17, 631 bytes: dir.dat's first 631 bytes as they were before the change
//   offset 648,   4 bytes: CRC-32 of bytes 0 to 647, little-endian
//   offset 652,   8 bytes: zero bytes, overwritten with CommitMark once the
//                          change is complete (written over, never appended,
//                          as some file systems cannot extend a file reopened)
namespace JournalLayout {
inline constexpr std::string_view Magic = "S2SLOTJ1";
inline constexpr std::string_view CommitMark = "COMMITTD";
inline constexpr std::size_t KindOffset = 8;
inline constexpr std::size_t SlotOffset = 9;
inline constexpr std::size_t PlanOffset = 10;
inline constexpr std::size_t DirectoryOffset = 17;
inline constexpr std::size_t CrcOffset = DirectoryOffset + DirDat::Size;  // 648
inline constexpr std::size_t RecordSize = CrcOffset + 4;                  // 652
inline constexpr std::size_t CommittedSize = RecordSize + 8;              // 660
}  // namespace JournalLayout

enum class JournalKind : std::uint8_t { Installation = 1, Renumbering = 2 };

// What an installation found for one component before it changed anything,
// and so what it does: the older backup is parked under the ".s2o" name
// until the new savegame is complete, the slot file becomes the backup.
struct ComponentPlan {
    bool slotFilePresent = false;  // bit 0: some entry has the slot file's name
    bool slotFileMoves = false;    // bit 1: it opens, so it is moved to the backup name
    bool backupPresent = false;    // bit 2: some entry has the backup's name
    bool backupParked = false;     // bit 3: it opens, so it is parked as the older backup
};

struct SlotJournal {
    JournalKind kind = JournalKind::Installation;
    int slot = 0;
    std::array<ComponentPlan, ComponentCount> plan{};  // index 0 is component 1
    std::array<std::uint8_t, DirDat::Size> directoryBefore{};
};

enum class JournalState { Absent, Torn, Open, Committed };

// The older backup of component j of slot k while an installation runs, e.g. cntrl900.s2o.
FileName ParkedComponentName(int component, int slot);

// dir.dat's first 631 bytes.
void ReadDirectoryImage(DosFiles& files, const DosPath& prefix, std::array<std::uint8_t, DirDat::Size>& image);

// Writes the journal and puts it on stable storage, folder entry included,
// before the first change; a journal already there is an error (005).
void BeginJournal(DosFiles& files, const DosPath& prefix, const SlotJournal& journal);
// Marks the change as complete, on stable storage.
void CommitJournal(DosFiles& files, const DosPath& prefix);
// Removes the journal once nothing is left to put right.
[[nodiscard]] std::uint16_t EndJournal(DosFiles& files, const DosPath& prefix);
// Reads the journal; a torn one (a record cut short or failing its CRC) was
// never complete on disk, so no change had begun under it.
JournalState ReadJournal(DosFiles& files, const DosPath& prefix, SlotJournal& journal);

// Puts the files a journal names back as they were before the change:
// dir.dat's 631 bytes where they differ and, for an installation, each
// component's slot file, backup and older backup. It acts only on what it
// finds, so it can run again after being cut off itself. Returns the first
// code that failed, or 0.
[[nodiscard]] std::uint16_t RollBack(DosFiles& files, const DosPath& prefix, const SlotJournal& journal);
// Finishes a complete installation: the parked older backups are given up.
[[nodiscard]] std::uint16_t RollForward(DosFiles& files, const DosPath& prefix, const SlotJournal& journal);

// At start-up, before anything is read: puts right a change that a previous
// run left unfinished, and removes its journal.
void RecoverSaveDirectory(DosFiles& files, const DosPath& prefix);

}  // namespace s2
