#pragma once
// s2slot.bkr: the dir.dat records of the slots as they were before their
// last change, kept beside the backups that change left, so that a restore
// gives a slot back its title and number as well as its files. Each record
// names the evidence of the backups it belongs to: a record whose backups
// the folder no longer holds (the game saved since, or an older version of
// the program made them) is never used.
//
// The file holds its records twice, and a change writes the new records
// into the first copy while the second still holds the ones before: the
// first copy reaches stable storage with the change's journal, the second
// with dir.dat. So a change cut off anywhere leaves one whole copy of each,
// and the journal's recovery keeps the one that agrees with the slot: the
// first when it finishes the change, the second when it puts it back.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "catalogue/component_files.hpp"
#include "catalogue/slot_directory.hpp"
#include "install/journal.hpp"
#include "platform/dos/dos_files.hpp"

namespace s2 {

inline constexpr std::string_view KeptRecordsFileName = "s2slot.bkr";

// The evidence of a slot's seven backups, index 0 component 1; a backup
// that did not exist is evidence not present.
using BackupEvidence = std::array<FileEvidence, ComponentCount>;

// One slot's record as it was before a change, and the backups the change left.
struct KeptRecord {
    int slot = 0;
    SlotRecord record{};
    BackupEvidence backups{};
    friend bool operator==(const KeptRecord&, const KeptRecord&) = default;
};

// At most two records a slot: the one that belongs to its backups now and
// the one the change under way makes.
inline constexpr std::size_t KeptRecordCapacity = 2 * SlotCount;

// What one copy holds. made: false only in the second copy while the change
// that created the file is under way; the file did not exist before it.
struct KeptRecords {
    bool made = true;
    std::vector<KeptRecord> records;
    friend bool operator==(const KeptRecords&, const KeptRecords&) = default;
};

// Layout of s2slot.bkr: two copies, one after the other; each copy is
//   offset    0,    8 bytes: Magic "S2SLOTB1"
//   offset    8,    1 byte:  Made, 1 the records stand, 0 the file is being
//                            created (no records before it); only copy 2 is 0
//   offset    9,    1 byte:  Count of records, 0 to 22
//   offset   10, 2684 bytes: 22 places of 122 bytes, the first Count used,
//                            the others zero; each place is
//     offset   0,  1 byte:   Slot, 0 to 10
//     offset   1, 57 bytes:  the slot's dir.dat record (flags, save number,
//                            title) as it was before the change
//     offset  58, 63 bytes:  the backups of components 1 to 7 as the change
//                            left them, 9 bytes each, as the journal keeps
//                            evidence: present (0 or 1), size and CRC-32 of
//                            the first block, both 32-bit little-endian
//     offset 121,  1 byte:   zero
//   offset 2694,    4 bytes: CRC-32 of bytes 0 to 2693, little-endian
namespace KeptRecordsLayout {
inline constexpr std::string_view Magic = "S2SLOTB1";
inline constexpr std::size_t MadeOffset = 8;
inline constexpr std::size_t CountOffset = 9;
inline constexpr std::size_t RecordsOffset = 10;
inline constexpr std::size_t PlaceSlotOffset = 0;
inline constexpr std::size_t PlaceRecordOffset = 1;
inline constexpr std::size_t PlaceBackupsOffset = PlaceRecordOffset + DirDat::RecordSize;  // 58
inline constexpr std::size_t PlaceSize = PlaceBackupsOffset + JournalLayout::EvidenceSize * ComponentCount + 1;
inline constexpr std::size_t CrcOffset = RecordsOffset + PlaceSize * KeptRecordCapacity;
inline constexpr std::size_t CopySize = CrcOffset + 4;
inline constexpr std::size_t FileSize = 2 * CopySize;
}  // namespace KeptRecordsLayout

// What the folder holds under the file's name.
enum class KeptRecordsState {
    Absent,
    Readable,  // a whole copy, or an empty file that a cut left before its first write
    NotOurs,   // a folder, a link, or a file the program did not write
};

// The records of the first whole copy; none for an absent or empty file.
KeptRecordsState ReadKeptRecords(DosFiles& files, const DosPath& prefix, KeptRecords& records);

// The record kept for the slot whose backups are the ones the folder holds
// now; nullptr when none is.
const KeptRecord* RecordForBackups(const KeptRecords& records, int slot, const BackupEvidence& backupsNow);

// A change to the file, planned with the change to the slot.
struct KeptRecordsChange {
    bool fileExists = false;
    KeptRecords before;
    KeptRecords after;
};

// The file as it is and with added, the slot's record the change keeps; of
// the slot's other records only the one for backupsNow stays, so that a
// change put back still finds it. Stops with AccessDenied when the name
// holds something the program did not write.
KeptRecordsChange PlanKeptRecords(DosFiles& files, const DosPath& prefix, const BackupEvidence& backupsNow,
                                  const KeptRecord& added);

// The same for the change the journal's record describes: the backups it
// finds and the ones it leaves (the slot's files as they were), and the
// slot's record in dir.dat before it.
KeptRecordsChange PlanKeptRecordsFor(DosFiles& files, const DosPath& prefix, const JournalRecord& record);

// Writes the first copy (and, when the change creates the file, the second
// as "being created") and returns the open handle, for the caller to commit
// together with the change's journal; a new file's name goes to stable
// storage with the folder.
FileHandle WriteChangedRecords(DosFiles& files, const DosPath& prefix, const KeptRecordsChange& change);
// Writes the second copy as the first and returns the open handle, for the
// caller to commit together with dir.dat.
FileHandle WriteSettledRecords(DosFiles& files, const DosPath& prefix, const KeptRecordsChange& change);

// Guards the commit of the second copy: unless the commit went through,
// the second copy is written back as it was before the change (best
// effort), so that an undo puts the first one back to it.
class SecondCopyGuard {
public:
    SecondCopyGuard(DosFiles& files, const DosPath& prefix, const KeptRecordsChange& change)
        : files_(files), prefix_(prefix), change_(change) {}
    ~SecondCopyGuard();
    SecondCopyGuard(const SecondCopyGuard&) = delete;
    SecondCopyGuard& operator=(const SecondCopyGuard&) = delete;
    void Committed() { committed_ = true; }

private:
    DosFiles& files_;
    const DosPath& prefix_;
    const KeptRecordsChange& change_;
    bool committed_ = false;
};

// Which copy a recovery keeps.
enum class KeptSettle : std::uint8_t {
    Forward,  // the change is finished: the second copy becomes the first
    Back,     // the change is put back: the first becomes the second, or a file the change created goes
};
// Makes the two copies agree, on stable storage: 0, or the failure's code.
// A file that is not the program's, or has no whole copy, is left as it is.
[[nodiscard]] std::uint16_t SettleKeptRecords(DosFiles& files, const DosPath& prefix, KeptSettle settle);

}  // namespace s2
