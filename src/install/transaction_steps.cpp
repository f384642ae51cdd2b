/*
 * Puts the save directory's files and dir.dat in relation to the two states a journal record
 * describes. A file counts as evidence only when its fingerprint identified it. dir.dat is read as
 * an image, judged by the bytes in which the record's two images differ, and rewritten in those
 * bytes alone. A RuntimeError thrown while dir.dat is read or written comes back as its code,
 * whereas RefuseOverChange stops the program.
 */
#include "install/transaction_steps.hpp"

#include <algorithm>

#include "platform/dos/runtime_error.hpp"

namespace s2 {

DosPath SourceOf(const DosPath& prefix, const JournalRecord& record, int component) {
    return InSaveDirectory(prefix, SourceComponentName(record.sourceCntrlName.View(), component).View());
}

FoundFile FindFile(DosFiles& files, const DosPath& path, CopyBlock buffer) {
    const Fingerprint print = TakeFingerprint(files, path, buffer);
    FoundFile found;
    found.present = print.present;
    // A file that is there but could not be identified keeps no evidence, so FoundFile::Is fails
    // for it whatever is expected.
    if (print.identified) found.evidence = print.evidence;
    return found;
}

FileEvidence FileEvidenceOf(DosFiles& files, const DosPath& path, CopyBlock buffer) {
    return FileEvidenceOf(files, path, LookUp(files, path), buffer);
}

FileEvidence FileEvidenceOf(DosFiles& files, const DosPath& path, const DosEntry& entry, CopyBlock buffer) {
    const Fingerprint print = TakeFingerprint(files, path, entry, buffer);
    return print.identified ? print.evidence : FileEvidence{};
}

std::uint16_t HealRename(DosFiles& files, const DosPath& from, const DosPath& to) {
    // SameFile is false when either name is missing, so a rename that finished or never began
    // deletes nothing here.
    if (!files.SameFile(from.View(), to.View())) return DosCode::Ok;
    return files.Delete(to.View());
}

DirectoryStand DirectoryStandOf(const DirDatImage& now, const JournalRecord& record) {
    bool anyOld = false, anyNew = false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        // With 5 before and 7 after, a 5 now is old, a 7 is new and a 6 ends in Changed. Bytes
        // equal in both images are skipped, whatever they hold now.
        if (record.directoryBefore[i] == record.directoryAfter[i]) continue;
        if (now[i] == record.directoryBefore[i])
            anyOld = true;
        else if (now[i] == record.directoryAfter[i])
            anyNew = true;
        else
            return DirectoryStand::Changed;
    }
    if (anyOld && anyNew) return DirectoryStand::Partly;
    // Two equal images leave no byte to count, which gives AsBefore.
    return anyNew ? DirectoryStand::AsAfter : DirectoryStand::AsBefore;
}

std::uint16_t ReadDirectoryAsItIs(DosFiles& files, const DosPath& prefix, DirDatImage& image) {
    try {
        ReadDirectoryImage(files, prefix, image);
    } catch (const RuntimeError& failure) {
        return failure.code;
    }
    return DosCode::Ok;
}

// One descriptor reads, another writes.
std::uint16_t SetDirectoryTo(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                             const DirDatImage& now, DirectoryStand stand) {
    const DirDatImage& target = stand == DirectoryStand::AsAfter ? record.directoryAfter : record.directoryBefore;
    DirDatImage restored = now;
    for (std::size_t i = 0; i < now.size(); ++i)
        if (record.directoryBefore[i] != record.directoryAfter[i]) restored[i] = target[i];
    // Bytes that already stand right cost no open and no commit, so a repeated call leaves dir.dat
    // untouched.
    if (restored == now) return DosCode::Ok;
    FileHandle handle = -1;
    if (const std::uint16_t code = OpenSlotDirectoryForWriting(files, prefix, handle)) return code;
    std::uint16_t code = DosCode::Ok;
    try {
        WriteDirectoryChanges(files, handle, now, restored);
    } catch (const RuntimeError& failure) {
        code = failure.code;
    }
    if (code == DosCode::Ok) code = files.Commit(handle);
    // The close comes whatever failed before it, and its own failure is told only when nothing
    // failed earlier.
    const std::uint16_t closed = files.Close(handle);
    return code != DosCode::Ok ? code : closed;
}

std::uint16_t OpenSlotDirectoryForWriting(DosFiles& files, const DosPath& prefix, FileHandle& handle) {
    return files.Open(InSaveDirectory(prefix, DirDatFileName).View(), handle, LinkPolicy::NoFollow);
}

void RefuseOverChange(DosFiles& files, const DosPath& prefix) {
    for (const std::string_view name : {JournalFileName, PendingJournalFileName}) {
        const DosPath path = InSaveDirectory(prefix, name);
        if (LookUp(files, path).present) StopOnName(DosCode::AccessDenied, path, Refusal::LeftOver);
    }
}

bool KeptJournalNoticed(const Notices& notices, std::size_t from) {
    return std::any_of(notices.begin() + static_cast<std::ptrdiff_t>(from), notices.end(),
                       [](const Notice& notice) { return notice.kind != Notice::Kind::TidyFailed; });
}

}  // namespace s2
