#pragma once
// s2slot.jnl: the record of a change to the save directory that is under way.
// It names the slot and says, for every file the change creates or moves,
// what identifies it, so that the next start can tell each file the change
// left from one that was written since, and dir.dat as it was before and as
// the change makes it. It is written as s2slot.jnt and put on stable storage
// with the change's new files; only then does it take its name s2slot.jnl,
// which is on stable storage before the first of the slot's names changes.
// So a journal under its own name was once whole, and one that no longer
// reads whole was damaged; a pending one means nothing had changed yet.

#include <array>
#include <cstdint>
#include <string_view>

#include "catalogue/component_files.hpp"
#include "catalogue/slot_directory.hpp"
#include "platform/dos/dos_files.hpp"

namespace s2 {

inline constexpr std::string_view JournalFileName = "s2slot.jnl";
inline constexpr std::string_view PendingJournalFileName = "s2slot.jnt";

// What identifies one file: its size and the CRC-32 of its first block (up to
// 64000 bytes), which every savegame's header lies in. Neither depends on a
// time stamp, which some file systems keep to two seconds, nor on a file
// number, which some give anew at every mount.
struct FileEvidence {
    bool present = false;
    std::uint32_t size = 0;
    std::uint32_t firstBlockCrc = 0;
    friend bool operator==(const FileEvidence&, const FileEvidence&) = default;
};

// The three files one component of the slot deals in: the slot file as it
// was, the older backup as it was, and the new copy the change puts in.
struct ComponentEvidence {
    FileEvidence slotFile;
    FileEvidence backup;
    FileEvidence newCopy;
};

enum class JournalKind : std::uint8_t { Installation = 1, Renumbering = 2, Restore = 3 };

struct JournalRecord {
    JournalKind kind = JournalKind::Installation;
    int slot = 0;  // 0 for a renumbering
    // index 0 is component 1; a restore names the slot file and the backup
    // that change places, and no new copy
    std::array<ComponentEvidence, ComponentCount> components{};
    DirDatImage directoryBefore{};
    DirDatImage directoryAfter{};
};

// Layout of the journal: the record twice, one copy after the other, so that
// a byte changed anywhere leaves one copy whole; each copy is
//   offset    0,   8 bytes: Magic "S2SLOTJ2"
//   offset    8,   1 byte:  Kind, 1 installation, 2 renumbering, 3 restore
//   offset    9,   1 byte:  Slot, 0 to 10
//   offset   10, 189 bytes: components 1 to 7, 27 bytes each: the slot file,
//                           the older backup and the new copy, 9 bytes each:
//                           present (0 or 1), size and CRC-32 of the first
//                           block, both 32-bit little-endian
//   offset  199, 631 bytes: dir.dat's first 631 bytes before the change
//   offset  830, 631 bytes: the same as the change leaves them
//   offset 1461,   4 bytes: CRC-32 of bytes 0 to 1460, little-endian
namespace JournalLayout {
inline constexpr std::string_view Magic = "S2SLOTJ2";
// The journal of the previous format, which named no evidence.
inline constexpr std::string_view PreviousMagic = "S2SLOTJ1";
inline constexpr std::size_t KindOffset = 8;
inline constexpr std::size_t SlotOffset = 9;
inline constexpr std::size_t ComponentsOffset = 10;
inline constexpr std::size_t EvidenceSize = 9;
inline constexpr std::size_t ComponentSize = 3 * EvidenceSize;
inline constexpr std::size_t BeforeOffset = ComponentsOffset + ComponentSize * ComponentCount;  // 199
inline constexpr std::size_t AfterOffset = BeforeOffset + DirDat::Size;                         // 830
inline constexpr std::size_t CrcOffset = AfterOffset + DirDat::Size;                            // 1461
inline constexpr std::size_t CopySize = CrcOffset + 4;                                          // 1465
inline constexpr std::size_t FileSize = 2 * CopySize;                                           // 2930
}  // namespace JournalLayout

// What the start finds under the journal's name.
enum class JournalState {
    Absent,
    NotAFile,    // a folder, a device, a link: nothing s2slot wrote
    Unreadable,  // no copy of the record is whole: cut short or damaged
    Previous,    // a journal of the previous format
    Readable,
};

// What the folder holds under the path's name. A folder that cannot be read
// tells nothing of it, not even that it is absent: that stops the program.
DosEntry LookUp(DosFiles& files, const DosPath& path);

// One file's evidence as the journal keeps it, JournalLayout::EvidenceSize
// bytes; the kept records of the backups keep it the same way.
void EncodeEvidence(std::uint8_t* at, const FileEvidence& evidence);
// False when the bytes are no evidence the program wrote.
bool DecodeEvidence(const std::uint8_t* at, FileEvidence& evidence);

// CRC-32 (the polynomial of zip and PNG) of count bytes.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count);

// The journal's bytes: both copies.
std::array<std::uint8_t, JournalLayout::FileSize> EncodeJournal(const JournalRecord& record);
// Writes the pending journal, s2slot.jnt, under a name nothing else has
// (AccessDenied when anything has it), and returns its open handle, for the
// caller to commit together with the change's new files.
FileHandle WritePendingJournal(DosFiles& files, const DosPath& prefix, const JournalRecord& record);
// Gives the committed pending journal its name s2slot.jnl; the caller puts
// the name on stable storage with the folder.
void NameJournal(DosFiles& files, const DosPath& prefix);
// The same, and the folder committed.
void ActivateJournal(DosFiles& files, const DosPath& prefix);
// Reads the journal of that name; a record is taken from the first whole copy.
JournalState ReadJournal(DosFiles& files, const DosPath& prefix, std::string_view name, JournalRecord& record);
// Removes the journal of that name: 0, or the code of the failed delete.
[[nodiscard]] std::uint16_t RemoveJournal(DosFiles& files, const DosPath& prefix, std::string_view name);
// Gives the journal a name of its own, s2slot01.jnl to s2slot99.jnl, so that
// a record the start could not use is kept; the name, or "" when none was free.
std::string KeepJournal(DosFiles& files, const DosPath& prefix);

}  // namespace s2
