/*
 * Protects a change to the save directory with a journal file. BeginJournal stores the plan and
 * the old dir.dat bytes, CommitJournal marks the change complete, and EndJournal removes the file.
 * At start-up RecoverSaveDirectory acts on what it finds: an open journal is rolled back, a
 * committed one rolled forward, a torn one just removed. This relies on order: the journal reaches
 * the disk before the changes, the changes before the mark, and the journal goes last.
 */
#include "catalogue/slot_journal.hpp"

#include <algorithm>
#include <cstring>

#include "catalogue/checked_file.hpp"
#include "catalogue/runtime_error.hpp"

namespace s2 {
namespace {

DosPath InFolder(const DosPath& prefix, std::string_view name) {
    DosPath path = prefix;
    path.Append(name);
    return path;
}

DosPath JournalPath(const DosPath& prefix) { return InFolder(prefix, JournalFileName); }
DosPath DirDatPath(const DosPath& prefix) { return InFolder(prefix, "dir.dat"); }

// The standard CRC-32, worked out bit by bit with the low bit first. Encode and Decode share it,
// so any change here makes journals already on disk read as torn.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// PlanOf unpacks the same bits: a slot file that moves, with no backup, gives 1 + 2 = 3; with a
// backup to park as well it is 3 + 4 + 8 = 15.
std::uint8_t PlanBits(const ComponentPlan& plan) {
    return static_cast<std::uint8_t>((plan.slotFilePresent ? 1 : 0) | (plan.slotFileMoves ? 2 : 0) |
                                     (plan.backupPresent ? 4 : 0) | (plan.backupParked ? 8 : 0));
}

ComponentPlan PlanOf(std::uint8_t bits) {
    return ComponentPlan{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
}

std::array<std::uint8_t, JournalLayout::CommittedSize> Encode(const SlotJournal& journal) {
    std::array<std::uint8_t, JournalLayout::CommittedSize> record{};
    std::copy(JournalLayout::Magic.begin(), JournalLayout::Magic.end(), record.begin());
    record[JournalLayout::KindOffset] = static_cast<std::uint8_t>(journal.kind);
    record[JournalLayout::SlotOffset] = static_cast<std::uint8_t>(journal.slot);
    for (std::size_t k = 0; k < journal.plan.size(); ++k) record[JournalLayout::PlanOffset + k] = PlanBits(journal.plan[k]);
    std::copy(journal.directoryBefore.begin(), journal.directoryBefore.end(),
              record.begin() + JournalLayout::DirectoryOffset);
    // Comes last because the CRC covers all the bytes filled above; the eight bytes after it stay
    // zero until CommitJournal.
    WriteInt32(record.data() + JournalLayout::CrcOffset,
               static_cast<std::int32_t>(Crc32(record.data(), JournalLayout::CrcOffset)));
    return record;
}

// Fills journal only after all checks have passed, so a refused record leaves it as it was.
bool Decode(const std::uint8_t* record, SlotJournal& journal) {
    if (std::memcmp(record, JournalLayout::Magic.data(), JournalLayout::Magic.size()) != 0) return false;
    const auto crc = static_cast<std::uint32_t>(ReadInt32(record + JournalLayout::CrcOffset));
    if (crc != Crc32(record, JournalLayout::CrcOffset)) return false;
    const std::uint8_t kind = record[JournalLayout::KindOffset];
    const std::uint8_t slot = record[JournalLayout::SlotOffset];
    if (kind != static_cast<std::uint8_t>(JournalKind::Installation) &&
        kind != static_cast<std::uint8_t>(JournalKind::Renumbering))
        return false;
    // The slot later indexes SlotFileNumbers, which ends at 10.
    if (slot >= SlotCount) return false;
    journal.kind = static_cast<JournalKind>(kind);
    journal.slot = slot;
    for (std::size_t k = 0; k < journal.plan.size(); ++k) journal.plan[k] = PlanOf(record[JournalLayout::PlanOffset + k]);
    std::copy_n(record + JournalLayout::DirectoryOffset, DirDat::Size, journal.directoryBefore.begin());
    return true;
}

// Keeps the first failure and goes on: a roll-back does all it can.
class FirstFailure {
public:
    // Noting 0, 5, 0, 2 in turn leaves 5.
    void Note(std::uint16_t code) {
        if (first_ == DosCode::Ok) first_ = code;
    }
    [[nodiscard]] std::uint16_t Code() const { return first_; }

private:
    std::uint16_t first_ = DosCode::Ok;
};

[[nodiscard]] std::uint16_t RestoreDirectory(DosFiles& files, const DosPath& prefix,
                                             const std::array<std::uint8_t, DirDat::Size>& before) {
    FileHandle handle = -1;
    if (const std::uint16_t code = files.Open(DirDatPath(prefix).View(), handle)) return code;
    std::array<std::uint8_t, DirDat::Size> now{};
    std::uint16_t code = files.Read(handle, now.data(), now.size());
    // A dir.dat cut short is written back whole as well.
    if (code == DosCode::Ok && now == before) return files.Close(handle);
    // A failed read gets here too, and its code gives way to the seek's, so it does not prevent
    // the restoring.
    code = files.Seek(handle, 0);
    if (code == DosCode::Ok) code = files.Write(handle, before.data(), before.size());
    if (code == DosCode::Ok) code = files.Commit(handle);
    const std::uint16_t closed = files.Close(handle);
    return code != DosCode::Ok ? code : closed;
}

// A rename that fell back to link and unlink can be cut off between the two,
// leaving one file under both names; dropping the name it was going to gives
// the state before the rename.
[[nodiscard]] std::uint16_t HealHalfRename(DosFiles& files, const DosPath& from, const DosPath& to) {
    if (!files.SameFile(from.View(), to.View())) return DosCode::Ok;
    return files.Delete(to.View());
}

// One component back as it was. The plan says what existed and what was to
// move; what is found now says how far the installation got:
//   parked:   the older backup stands under the .s2o name,
//   moved:    the slot file stands under the backup name (its old place held
//             the older backup, now parked, or nothing),
//   new file: a slot file that the installation created.
[[nodiscard]] std::uint16_t RollBackComponent(DosFiles& files, const DosPath& prefix, int component, int slot,
                                              const ComponentPlan& plan) {
    const DosPath slotFile = InFolder(prefix, SlotComponentName(component, slot).View());
    const DosPath backup = InFolder(prefix, BackupComponentName(component, slot).View());
    const DosPath parked = InFolder(prefix, ParkedComponentName(component, slot).View());
    FirstFailure failure;
    failure.Note(HealHalfRename(files, slotFile, backup));
    failure.Note(HealHalfRename(files, backup, parked));
    // While one file may still stand under two names, the presence tests below could misjudge how
    // far the installation got, so nothing more is touched.
    if (failure.Code() != DosCode::Ok) return failure.Code();

    const bool parkedPresent = plan.backupParked && files.FindEntry(parked.View()).present;
    // With a backup to park, a file under the backup name may still be that older backup, so only
    // the .s2o file shows that the slot file could have moved. With no backup beforehand, a file
    // there now is the moved slot file. A backup present but not parked rules the move out.
    const bool moved = plan.slotFileMoves && files.FindEntry(backup.View()).present &&
                       (plan.backupParked ? parkedPresent : !plan.backupPresent);
    // A slot file is new only if the old one moved away or never existed; otherwise it is the
    // original and must not be deleted.
    const bool newFile =
        files.FindEntry(slotFile.View()).present && (plan.slotFileMoves ? moved : !plan.slotFilePresent);
    if (newFile) failure.Note(files.Delete(slotFile.View()));
    // Each name is freed before it is taken: the new slot file goes, the backup returns to the
    // slot name, then the parked file to the backup name. A failed step holds back those after it.
    if (moved && failure.Code() == DosCode::Ok) failure.Note(files.Rename(backup.View(), slotFile.View()));
    if (parkedPresent && failure.Code() == DosCode::Ok) failure.Note(files.Rename(parked.View(), backup.View()));
    return failure.Code();
}

}  // namespace

FileName ParkedComponentName(int component, int slot) {
    FileName name(ComponentPrefixes[static_cast<std::size_t>(component)]);
    name.Append(SlotFileNumbers[static_cast<std::size_t>(slot)]).Append(".s2o");
    return name;
}

void ReadDirectoryImage(DosFiles& files, const DosPath& prefix, std::array<std::uint8_t, DirDat::Size>& image) {
    CheckedFile file(files);
    file.Open(DirDatPath(prefix).View());
    Check(files.Read(file.Handle(), image.data(), image.size()));
    file.Close();
}

void BeginJournal(DosFiles& files, const DosPath& prefix, const SlotJournal& journal) {
    const auto record = Encode(journal);
    CheckedFile file(files);
    file.CreateNew(JournalPath(prefix).View());
    Check(files.Write(file.Handle(), record.data(), record.size()));
    Check(files.Commit(file.Handle()));
    file.Close();
    Check(files.CommitFolder(prefix.View()));
}

// The mark lies outside the CRC, so the record stays valid while it is written. Until all eight
// bytes are there ReadJournal reports Open and the change would be undone.
void CommitJournal(DosFiles& files, const DosPath& prefix) {
    CheckedFile file(files);
    file.Open(JournalPath(prefix).View());
    Check(files.Seek(file.Handle(), JournalLayout::RecordSize));
    Check(files.Write(file.Handle(), JournalLayout::CommitMark.data(), JournalLayout::CommitMark.size()));
    Check(files.Commit(file.Handle()));
    file.Close();
}

std::uint16_t EndJournal(DosFiles& files, const DosPath& prefix) {
    const std::uint16_t code = files.Delete(JournalPath(prefix).View());
    return code == DosCode::FileNotFound ? DosCode::Ok : code;
}

JournalState ReadJournal(DosFiles& files, const DosPath& prefix, SlotJournal& journal) {
    if (!files.FindEntry(JournalPath(prefix).View()).present) return JournalState::Absent;
    CheckedFile file(files);
    file.Open(JournalPath(prefix).View());
    std::uint32_t size = 0;
    Check(files.Size(file.Handle(), size));
    std::array<std::uint8_t, JournalLayout::CommittedSize> bytes{};
    // Asking for no more than the file holds lets a cut record be judged as torn below.
    const std::size_t wanted = std::min<std::size_t>(size, bytes.size());
    Check(files.Read(file.Handle(), bytes.data(), wanted));
    file.Close();
    // The size is tested first: 300 bytes cannot hold a record and are Torn, while 652 with a good
    // CRC suffice for Open.
    if (wanted < JournalLayout::RecordSize || !Decode(bytes.data(), journal)) return JournalState::Torn;
    const bool committed =
        wanted == JournalLayout::CommittedSize &&
        std::memcmp(bytes.data() + JournalLayout::RecordSize, JournalLayout::CommitMark.data(),
                    JournalLayout::CommitMark.size()) == 0;
    return committed ? JournalState::Committed : JournalState::Open;
}

// A renumbering has no component files to restore. dir.dat is put back even if a component failed,
// and the caller still gets the first code.
std::uint16_t RollBack(DosFiles& files, const DosPath& prefix, const SlotJournal& journal) {
    FirstFailure failure;
    if (journal.kind == JournalKind::Installation) {
        for (int k = ComponentCount; k >= 1; --k)
            failure.Note(RollBackComponent(files, prefix, k, journal.slot, journal.plan[static_cast<std::size_t>(k - 1)]));
        // The components' files come back for good before dir.dat is put back.
        failure.Note(files.CommitFolder(prefix.View()));
    }
    failure.Note(RestoreDirectory(files, prefix, journal.directoryBefore));
    return failure.Code();
}

std::uint16_t RollForward(DosFiles& files, const DosPath& prefix, const SlotJournal& journal) {
    FirstFailure failure;
    if (journal.kind != JournalKind::Installation) return DosCode::Ok;
    for (int k = 1; k <= ComponentCount; ++k) {
        const DosPath parked = InFolder(prefix, ParkedComponentName(k, journal.slot).View());
        // The plan bit limits the deletion to backups this installation parked; the presence test
        // lets an interrupted run be repeated.
        if (journal.plan[static_cast<std::size_t>(k - 1)].backupParked && files.FindEntry(parked.View()).present)
            failure.Note(files.Delete(parked.View()));
    }
    return failure.Code();
}

void RecoverSaveDirectory(DosFiles& files, const DosPath& prefix) {
    SlotJournal journal;
    switch (ReadJournal(files, prefix, journal)) {
        case JournalState::Absent: return;
        case JournalState::Torn: break;
        case JournalState::Open: Check(RollBack(files, prefix, journal)); break;
        case JournalState::Committed: Check(RollForward(files, prefix, journal)); break;
    }
    // Comes after the checked roll-back or roll-forward, so that a failure there keeps the journal
    // for the next start.
    Check(EndJournal(files, prefix));
    Check(files.CommitFolder(prefix.View()));
}

}  // namespace s2
