/*
 * Stores the directory records of changed slots in two checksummed copies and makes the copies
 * agree again after a change or a cut. A change is planned first, without writing; then the new
 * list goes into the first copy and later into the second, through open handles the caller
 * commits. SecondCopyGuard puts the old list back into the second copy unless that commit is
 * reported to it. Settling picks the copy its direction calls for, then rewrites the other where
 * it differs or deletes the file.
 */
#include "install/kept_records.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "install/notices.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {
namespace {

using namespace KeptRecordsLayout;
using CopyBytes = std::array<std::uint8_t, CopySize>;
using FileBytes = std::array<std::uint8_t, FileSize>;

// 1 + 57 + 63 + 1 = 122, and 10 + 122 * 22 = 2694. The sizes derive from constants in other
// headers, and a change to one would alter the file's format; this stops the build instead.
static_assert(PlaceSize == 122 && CrcOffset == 2694);

// A handle closed on every way out unless it is handed on.
class HeldHandle {
public:
    HeldHandle(DosFiles& files, FileHandle handle) : files_(files), handle_(handle) {}
    ~HeldHandle() {
        if (handle_ >= 0) static_cast<void>(files_.Close(handle_));
    }
    HeldHandle(const HeldHandle&) = delete;
    HeldHandle& operator=(const HeldHandle&) = delete;
    FileHandle Release() { return std::exchange(handle_, -1); }
    // Released first, so that a failing close is not tried again by the destructor.
    void Close() { Check(files_.Close(Release())); }

private:
    DosFiles& files_;
    FileHandle handle_;
};

DosPath KeptPath(const DosPath& prefix) { return InSaveDirectory(prefix, KeptRecordsFileName); }

CopyBytes EncodeCopy(const KeptRecords& records) {
    // Starts as zeros, so unused places are zero under the checksum. The list must not exceed
    // KeptRecordCapacity: a 23rd place would begin at 2694, on the checksum itself.
    CopyBytes copy{};
    std::copy(Magic.begin(), Magic.end(), copy.begin());
    copy[MadeOffset] = records.made ? 1 : 0;
    copy[CountOffset] = static_cast<std::uint8_t>(records.records.size());
    for (std::size_t i = 0; i < records.records.size(); ++i) {
        const KeptRecord& kept = records.records[i];
        std::uint8_t* place = copy.data() + RecordsOffset + PlaceSize * i;
        place[PlaceSlotOffset] = static_cast<std::uint8_t>(kept.slot);
        std::copy(kept.record.begin(), kept.record.end(), place + PlaceRecordOffset);
        for (std::size_t k = 0; k < kept.backups.size(); ++k)
            EncodeEvidence(place + PlaceBackupsOffset + JournalLayout::EvidenceSize * k, kept.backups[k]);
    }
    WriteInt32(copy.data() + CrcOffset, static_cast<std::int32_t>(Crc32(copy.data(), CrcOffset)));
    return copy;
}

std::optional<KeptRecords> DecodeCopy(const std::uint8_t* copy) {
    if (std::memcmp(copy, Magic.data(), Magic.size()) != 0) return std::nullopt;
    if (static_cast<std::uint32_t>(ReadInt32(copy + CrcOffset)) != Crc32(copy, CrcOffset)) return std::nullopt;
    // Bounds the loop below: with a count of at most 22 the last place ends at byte 2693, just
    // before the checksum.
    if (copy[MadeOffset] > 1 || copy[CountOffset] > KeptRecordCapacity) return std::nullopt;
    KeptRecords records;
    records.made = copy[MadeOffset] == 1;
    for (std::size_t i = 0; i < copy[CountOffset]; ++i) {
        const std::uint8_t* place = copy + RecordsOffset + PlaceSize * i;
        KeptRecord kept;
        if (place[PlaceSlotOffset] >= SlotCount) return std::nullopt;
        kept.slot = place[PlaceSlotOffset];
        std::copy_n(place + PlaceRecordOffset, kept.record.size(), kept.record.begin());
        for (std::size_t k = 0; k < kept.backups.size(); ++k)
            if (!DecodeEvidence(place + PlaceBackupsOffset + JournalLayout::EvidenceSize * k, kept.backups[k]))
                return std::nullopt;
        records.records.push_back(kept);
    }
    return records;
}

// The file's bytes and its two copies as they read; nothing when the name
// holds no file the program wrote. A file shorter than both copies was cut
// off while it was made: its first copy may still be whole.
struct RawFile {
    KeptRecordsState state = KeptRecordsState::Absent;
    std::uint32_t size = 0;
    std::optional<KeptRecords> first, second;
};

RawFile ReadRaw(DosFiles& files, const DosPath& prefix) {
    RawFile raw;
    const DosPath path = KeptPath(prefix);
    const DosEntry entry = LookUp(files, path);
    if (!entry.present) return raw;
    // From here an early return means NotOurs; only the file's contents can change that.
    raw.state = KeptRecordsState::NotOurs;
    if (entry.kind != HostFileInfo::Kind::Regular || entry.spellings > 1) return raw;
    FileHandle handle = -1;
    Check(files.Open(path.View(), handle, LinkPolicy::NoFollow));
    HeldHandle file(files, handle);
    Check(files.Size(handle, raw.size));
    FileBytes bytes{};
    const std::size_t wanted = std::min<std::size_t>(raw.size, bytes.size());
    Check(files.Read(handle, bytes.data(), wanted));
    file.Close();
    // Both copies are decoded even when the first is whole, since settling compares them.
    if (wanted >= CopySize) raw.first = DecodeCopy(bytes.data());
    if (wanted >= FileSize) raw.second = DecodeCopy(bytes.data() + CopySize);
    // An empty file was cut off before its first write. One that starts with the magic but has no
    // whole copy is also taken as the program's: it counts as Readable and gives no records.
    const bool ours = raw.size == 0 || raw.first || raw.second ||
                      (wanted >= Magic.size() && std::memcmp(bytes.data(), Magic.data(), Magic.size()) == 0);
    if (ours) raw.state = KeptRecordsState::Readable;
    return raw;
}

[[nodiscard]] std::uint16_t WriteCopyAt(DosFiles& files, FileHandle handle, std::uint32_t offset,
                                        const KeptRecords& records) {
    const CopyBytes copy = EncodeCopy(records);
    if (const std::uint16_t code = files.Seek(handle, offset)) return code;
    return files.Write(handle, copy.data(), copy.size());
}

FileHandle OpenForWriting(DosFiles& files, const DosPath& prefix) {
    FileHandle handle = -1;
    Check(files.Open(KeptPath(prefix).View(), handle, LinkPolicy::NoFollow));
    return handle;
}

// Writes the copy at offset through a handle of its own and commits it.
[[nodiscard]] std::uint16_t RewriteCopy(DosFiles& files, const DosPath& prefix, std::uint32_t offset,
                                        const KeptRecords& records) {
    // Opened here and not through OpenForWriting, which stops on failure: the guard's destructor
    // and SettleKeptRecords need a code back.
    FileHandle handle = -1;
    if (const std::uint16_t code = files.Open(KeptPath(prefix).View(), handle, LinkPolicy::NoFollow)) return code;
    std::uint16_t code = WriteCopyAt(files, handle, offset, records);
    if (code == DosCode::Ok) code = files.Commit(handle);
    const std::uint16_t closed = files.Close(handle);
    return code != DosCode::Ok ? code : closed;
}

}  // namespace

KeptRecordsState ReadKeptRecords(DosFiles& files, const DosPath& prefix, KeptRecords& records) {
    const RawFile raw = ReadRaw(files, prefix);
    records = raw.first ? *raw.first : raw.second ? *raw.second : KeptRecords{};
    // The copy chosen may be a second one marked as not made. That mark matters only to settling,
    // so it is not passed on.
    records.made = true;
    return raw.state;
}

// The result points into records and holds only while that list is unchanged. All seven backups
// must match, absent ones included.
const KeptRecord* RecordForBackups(const KeptRecords& records, int slot, const BackupEvidence& backupsNow) {
    for (const KeptRecord& kept : records.records)
        if (kept.slot == slot && kept.backups == backupsNow) return &kept;
    return nullptr;
}

KeptRecordsChange PlanKeptRecords(DosFiles& files, const DosPath& prefix, const BackupEvidence& backupsNow,
                                  const KeptRecord& added) {
    KeptRecordsChange change;
    const KeptRecordsState state = ReadKeptRecords(files, prefix, change.before);
    if (state == KeptRecordsState::NotOurs) StopOnName(DosCode::AccessDenied, KeptPath(prefix), Refusal::NotOurs);
    change.fileExists = state == KeptRecordsState::Readable;
    for (const KeptRecord& kept : change.before.records) {
        // Other slots keep their records. If slot 3 has one record for the backups there now and
        // one for older backups, only the first stays when slot 3 changes. A record equal to added
        // is dropped here because it is appended below.
        const bool stays = kept.slot != added.slot || (kept.backups == backupsNow && kept != added);
        if (stays && RecordForBackups(change.after, kept.slot, kept.backups) == nullptr)
            change.after.records.push_back(kept);
    }
    change.after.records.push_back(added);
    // Set after the read, which leaves made true. WriteChangedRecords puts this into the second
    // copy, where an undo reads it as a file to delete.
    if (!change.fileExists) change.before.made = false;
    return change;
}

// The change turns the slot files into the backups, so the evidence of the slot files before it
// becomes the backup evidence of the new record.
KeptRecordsChange PlanKeptRecordsFor(DosFiles& files, const DosPath& prefix, const JournalRecord& record) {
    BackupEvidence backupsNow{};
    KeptRecord added;
    added.slot = record.slot;
    for (std::size_t k = 0; k < record.components.size(); ++k) {
        backupsNow[k] = record.components[k].backup;
        added.backups[k] = record.components[k].slotFile;
    }
    std::copy_n(record.directoryBefore.begin() + DirDat::RecordOffset(record.slot), DirDat::RecordSize,
                added.record.begin());
    return PlanKeptRecords(files, prefix, backupsNow, added);
}

FileHandle WriteChangedRecords(DosFiles& files, const DosPath& prefix, const KeptRecordsChange& change) {
    FileHandle handle = -1;
    if (change.fileExists) {
        handle = OpenForWriting(files, prefix);
    } else {
        Check(files.CreateNew(KeptPath(prefix).View(), handle));
    }
    HeldHandle file(files, handle);
    if (change.fileExists) {
        // The second copy is left alone, as it holds the records an undo needs.
        Check(WriteCopyAt(files, handle, 0, change.after));
    } else {
        // A file made now says so in its second copy, which a change put
        // back reads as "there was none"; both copies in one write.
        FileBytes bytes{};
        const CopyBytes first = EncodeCopy(change.after), second = EncodeCopy(change.before);
        std::copy(first.begin(), first.end(), bytes.begin());
        std::copy(second.begin(), second.end(), bytes.begin() + CopySize);
        Check(files.Write(handle, bytes.data(), bytes.size()));
    }
    return file.Release();
}

// To be called only once the first copy is on stable storage: until then the second may be the
// only whole one. The file must exist already.
FileHandle WriteSettledRecords(DosFiles& files, const DosPath& prefix, const KeptRecordsChange& change) {
    const FileHandle handle = OpenForWriting(files, prefix);
    HeldHandle file(files, handle);
    Check(WriteCopyAt(files, handle, CopySize, change.after));
    return file.Release();
}

SecondCopyGuard::~SecondCopyGuard() {
    // For a file the change created, before has made false, so this restores the mark that lets
    // settling back delete it.
    if (!committed_) static_cast<void>(RewriteCopy(files_, prefix_, CopySize, change_.before));
}

std::uint16_t SettleKeptRecords(DosFiles& files, const DosPath& prefix, KeptSettle settle) {
    RawFile raw;
    // The caller is promised a code, so a stop inside ReadRaw is turned into one.
    try {
        raw = ReadRaw(files, prefix);
    } catch (const RuntimeError& failure) {
        return failure.code;
    }
    if (raw.state != KeptRecordsState::Readable) return DosCode::Ok;
    const bool forward = settle == KeptSettle::Forward;
    // A file cut short was being made: put back, it goes.
    const bool cutShort = raw.size < FileSize;
    // Each direction prefers its own copy. A file of 2698 bytes can hold only the first: Forward
    // keeps it and completes the file, while Back finds no second copy and deletes the file.
    const std::optional<KeptRecords>& kept = forward    ? (raw.first ? raw.first : raw.second)
                                             : cutShort ? raw.second
                                                        : (raw.second ? raw.second : raw.first);
    if (!kept) {
        // Nothing whole: only a file cut off while it was being made, before
        // it held any record, which no change can have relied on.
        if (!cutShort) return DosCode::Ok;
        // Without the folder commit the deleted name could come back after a power cut.
        const std::uint16_t code = files.Delete(KeptPath(prefix).View());
        return code == DosCode::Ok ? files.CommitFolder(prefix.View()) : code;
    }
    if (!kept->made) {
        const std::uint16_t code = files.Delete(KeptPath(prefix).View());
        return code == DosCode::Ok ? files.CommitFolder(prefix.View()) : code;
    }
    // The kept list comes from one of the two copies, so at most one of these writes happens and
    // it goes to the other copy; a cut during it leaves the kept one whole. A copy that did not
    // decode compares unequal and is rewritten too.
    if (raw.first != kept) {
        if (const std::uint16_t code = RewriteCopy(files, prefix, 0, *kept)) return code;
    }
    if (raw.second != kept) return RewriteCopy(files, prefix, CopySize, *kept);
    return DosCode::Ok;
}

}  // namespace s2
