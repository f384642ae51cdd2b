/*
 * Turns the record of a change into a file of two identical checksummed copies and reads it back
 * from a copy that is whole. The writer creates the pending file and hands back its open handle;
 * after the caller's commit a rename gives the journal its own name. Reading tries the first copy,
 * then the second, and hands out a record only when one has passed its checks. The evidence,
 * checksum and lookup functions also serve the kept records.
 */
#include "install/journal.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos/checked_file.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {
namespace {

// The CRC-32 tables for eight bytes at a time: row 0 is the byte-wise
// table, row k the effect of a byte k places further on.
constexpr std::array<std::array<std::uint32_t, 256>, 8> CrcTables() {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    // Each byte value goes through eight shift steps, low bit first. For n = 128 seven shifts
    // bring the set bit down to 1, and the eighth gives 0xEDB88320.
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables[0][n] = c;
    }
    // Row k takes the value of row k - 1 through one more zero byte, so the rows must be filled in
    // rising order.
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::uint32_t n = 0; n < 256; ++n)
            tables[k][n] = tables[0][tables[k - 1][n] & 0xFFu] ^ (tables[k - 1][n] >> 8);
    return tables;
}
constexpr auto CrcBytes = CrcTables();

void EncodeCopy(const JournalRecord& record, std::uint8_t* copy) {
    using namespace JournalLayout;
    std::copy(Magic.begin(), Magic.end(), copy);
    copy[KindOffset] = static_cast<std::uint8_t>(record.kind);
    copy[SlotOffset] = static_cast<std::uint8_t>(record.slot);
    for (std::size_t k = 0; k < record.components.size(); ++k) {
        // Component index 2 starts at 10 + 27 * 2 = 64, its backup at 73 and its new copy at 82.
        std::uint8_t* at = copy + ComponentsOffset + ComponentSize * k;
        EncodeEvidence(at, record.components[k].slotFile);
        EncodeEvidence(at + EvidenceSize, record.components[k].backup);
        EncodeEvidence(at + 2 * EvidenceSize, record.components[k].newCopy);
    }
    std::copy(record.directoryBefore.begin(), record.directoryBefore.end(), copy + BeforeOffset);
    std::copy(record.directoryAfter.begin(), record.directoryAfter.end(), copy + AfterOffset);
    // Last, because the checksum covers every byte before it.
    WriteInt32(copy + CrcOffset, static_cast<std::int32_t>(Crc32(copy, CrcOffset)));
}

// Leaves record untouched unless the whole copy passes, so ReadJournal can try the second copy
// into the same record. Kind and slot are checked even after the checksum matched, which proves
// nothing about their range.
bool DecodeCopy(const std::uint8_t* copy, JournalRecord& record) {
    using namespace JournalLayout;
    if (std::memcmp(copy, Magic.data(), Magic.size()) != 0) return false;
    if (static_cast<std::uint32_t>(ReadInt32(copy + CrcOffset)) != Crc32(copy, CrcOffset)) return false;
    const std::uint8_t kind = copy[KindOffset];
    if (kind != static_cast<std::uint8_t>(JournalKind::Installation) &&
        kind != static_cast<std::uint8_t>(JournalKind::Renumbering) &&
        kind != static_cast<std::uint8_t>(JournalKind::Restore))
        return false;
    if (copy[SlotOffset] >= SlotCount) return false;
    JournalRecord decoded;
    decoded.kind = static_cast<JournalKind>(kind);
    decoded.slot = copy[SlotOffset];
    for (std::size_t k = 0; k < decoded.components.size(); ++k) {
        const std::uint8_t* at = copy + ComponentsOffset + ComponentSize * k;
        if (!DecodeEvidence(at, decoded.components[k].slotFile) ||
            !DecodeEvidence(at + EvidenceSize, decoded.components[k].backup) ||
            !DecodeEvidence(at + 2 * EvidenceSize, decoded.components[k].newCopy))
            return false;
    }
    std::copy_n(copy + BeforeOffset, DirDat::Size, decoded.directoryBefore.begin());
    std::copy_n(copy + AfterOffset, DirDat::Size, decoded.directoryAfter.begin());
    record = decoded;
    return true;
}

}  // namespace

// The casts only carry the bits: a checksum of 0xFFFFFFFF passes through as -1 and DecodeEvidence
// turns it back. Size and checksum are written for an absent file too.
void EncodeEvidence(std::uint8_t* at, const FileEvidence& evidence) {
    at[0] = evidence.present ? 1 : 0;
    WriteInt32(at + 1, static_cast<std::int32_t>(evidence.size));
    WriteInt32(at + 5, static_cast<std::int32_t>(evidence.firstBlockCrc));
}

bool DecodeEvidence(const std::uint8_t* at, FileEvidence& evidence) {
    if (at[0] > 1) return false;
    evidence.present = at[0] == 1;
    evidence.size = static_cast<std::uint32_t>(ReadInt32(at + 1));
    evidence.firstBlockCrc = static_cast<std::uint32_t>(ReadInt32(at + 5));
    return true;
}

DosEntry LookUp(DosFiles& files, const DosPath& path) {
    const DosEntry entry = files.FindEntry(path.View());
    Check(entry.code);
    return entry;
}

// Eight bytes a step (the first block of every slot file is read through
// it on each installation), then the rest byte by byte.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
    const auto& t = CrcBytes;
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t i = 0;
    // Adding to i, not subtracting from count, keeps a count below 8 from wrapping round. The 1461
    // bytes under a journal copy's checksum take 182 steps and leave 5 for the loop below.
    for (; i + 8 <= count; i += 8) {
        const std::uint32_t low = crc ^ (std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8 |
                                         std::uint32_t{bytes[i + 2]} << 16 | std::uint32_t{bytes[i + 3]} << 24);
        // A byte's row is the number of bytes that follow it in the step: 7 for the first, 0 for
        // the last.
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
              t[3][bytes[i + 4]] ^ t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]];
    }
    for (; i < count; ++i) crc = t[0][(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::array<std::uint8_t, JournalLayout::FileSize> EncodeJournal(const JournalRecord& record) {
    std::array<std::uint8_t, JournalLayout::FileSize> bytes{};
    EncodeCopy(record, bytes.data());
    EncodeCopy(record, bytes.data() + JournalLayout::CopySize);
    return bytes;
}

FileHandle WritePendingJournal(DosFiles& files, const DosPath& prefix, const JournalRecord& record) {
    const auto bytes = EncodeJournal(record);
    FileHandle handle = -1;
    Check(files.CreateNew(InSaveDirectory(prefix, PendingJournalFileName).View(), handle));
    // After a failed write the caller gets no handle, so it is closed here; the close's code is
    // dropped in favour of the write's.
    if (const std::uint16_t code = files.Write(handle, bytes.data(), bytes.size())) {
        static_cast<void>(files.Close(handle));
        Stop(code);
    }
    return handle;
}

void NameJournal(DosFiles& files, const DosPath& prefix) {
    Check(files.Rename(InSaveDirectory(prefix, PendingJournalFileName).View(),
                       InSaveDirectory(prefix, JournalFileName).View()));
}

// The rename comes first, for a folder committed before it would not hold the new name.
void ActivateJournal(DosFiles& files, const DosPath& prefix) {
    NameJournal(files, prefix);
    Check(files.CommitFolder(prefix.View()));
}

JournalState ReadJournal(DosFiles& files, const DosPath& prefix, std::string_view name, JournalRecord& record) {
    const DosPath path = InSaveDirectory(prefix, name);
    const DosEntry entry = LookUp(files, path);
    if (!entry.present) return JournalState::Absent;
    if (entry.kind != HostFileInfo::Kind::Regular) return JournalState::NotAFile;
    CheckedFile file(files);
    file.Open(path.View());
    std::uint32_t size = 0;
    Check(files.Size(file.Handle(), size));
    std::array<std::uint8_t, JournalLayout::FileSize> bytes{};
    // A longer file is read only up to 2930 bytes. One of 2000 bytes can still give its first
    // copy, which needs 1465; the second is not tried.
    const std::size_t wanted = std::min<std::size_t>(size, bytes.size());
    Check(files.Read(file.Handle(), bytes.data(), wanted));
    file.Close();
    if (wanted >= JournalLayout::CopySize && DecodeCopy(bytes.data(), record)) return JournalState::Readable;
    if (wanted >= JournalLayout::FileSize && DecodeCopy(bytes.data() + JournalLayout::CopySize, record))
        return JournalState::Readable;
    // Looked at last, so a whole second copy counts whatever the first eight bytes have become.
    if (wanted >= JournalLayout::PreviousMagic.size() &&
        std::memcmp(bytes.data(), JournalLayout::PreviousMagic.data(), JournalLayout::PreviousMagic.size()) == 0)
        return JournalState::Previous;
    return JournalState::Unreadable;
}

// A missing file counts as removed, so a repeated call succeeds. The folder is not committed here.
std::uint16_t RemoveJournal(DosFiles& files, const DosPath& prefix, std::string_view name) {
    const std::uint16_t code = files.Delete(InSaveDirectory(prefix, name).View());
    return code == DosCode::FileNotFound ? DosCode::Ok : code;
}

// Also returns "" when the rename or the folder commit fails; in the second case the journal
// already has its new name.
std::string KeepJournal(DosFiles& files, const DosPath& prefix) {
    for (int n = 1; n <= 99; ++n) {
        std::string name = "s2slot" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".jnl";
        const DosPath kept = InSaveDirectory(prefix, name);
        if (LookUp(files, kept).present) continue;
        if (files.Rename(InSaveDirectory(prefix, JournalFileName).View(), kept.View()) != DosCode::Ok) return "";
        if (files.CommitFolder(prefix.View()) != DosCode::Ok) return "";
        return name;
    }
    return "";
}

}  // namespace s2
