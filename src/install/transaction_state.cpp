#include "install/transaction_state.hpp"

#include <algorithm>

namespace s2 {
namespace {

// What one component's four names hold, and how the files that may be new
// copies stand to the source: the slot file's only where its quick evidence
// is the new copy's.
struct ComponentFiles {
    Fingerprint slotFile, backup, parked, newCopy;
    CopyMatch slotFileCopy = CopyMatch::Differs;
    CopyMatch newCopyCopy = CopyMatch::Differs;
};

ComponentFiles ReadComponentFiles(DosFiles& files, const DosPath& prefix, const JournalRecord& record, int component,
                                  CopyBlock buffer) {
    const ComponentNames names(prefix, component, record.slot);
    ComponentFiles found{TakeFingerprint(files, names.slotFile, buffer), TakeFingerprint(files, names.backup, buffer),
                         TakeFingerprint(files, names.parked, buffer), TakeFingerprint(files, names.newCopy, buffer)};
    const DosPath source = SourceOf(prefix, record, component);
    if (found.slotFile.Is(EvidenceOf(record, component).newCopy))
        found.slotFileCopy = CompareWithSource(files, names.slotFile, source, component, record.playerMode, buffer);
    if (found.newCopy.present)
        found.newCopyCopy = CompareWithSource(files, names.newCopy, source, component, record.playerMode, buffer);
    return found;
}

// The component as a complete installation leaves it, its older backup
// perhaps already given up.
bool CompleteComponent(const ComponentFiles& now, const ComponentEvidence& evidence) {
    // The game saves with the sizes and the first block it had: only a
    // slot file that is all the source's (or whose source is gone, so that
    // nothing shows otherwise) is the new copy.
    const bool slotFileIsCopy = now.slotFileCopy == CopyMatch::Whole || now.slotFileCopy == CopyMatch::NoSource;
    return now.slotFile.Is(evidence.newCopy) && slotFileIsCopy && !now.newCopy.present &&
           (evidence.slotFile.present
                ? now.backup.Is(evidence.slotFile)
                : !now.backup.present || !evidence.backup.present || now.backup.Is(evidence.backup)) &&
           (!now.parked.present || now.parked.Is(evidence.backup));
}

// True when the component shows that its older backup was given up: it is
// neither parked nor under its own name. The older backups go once every
// rename is made, but a cut may keep their going and lose some of the
// renames: the components may stand anywhere short of their last rename.
bool OlderBackupGivenUp(const ComponentFiles& now, const ComponentEvidence& evidence) {
    return evidence.backup.present && !now.parked.present && !now.backup.Is(evidence.backup);
}

// The first name found holding what the step did not leave there.
void NoteStranger(ComponentProgress& progress, const DosPath& path, bool isStrange, bool sourceGone = false) {
    if (!isStrange || !progress.stranger.empty()) return;
    progress.stranger = std::string(path.View());
    progress.sourceGone = sourceGone;
}

// With every rename made, each name must hold what the renames left there:
// the new copy, all of it the source's, in the slot file's place, the slot
// file under the backup's name, the older backup parked or given up.
ComponentProgress ReadRenamed(const ComponentFiles& now, const ComponentNames& names,
                              const ComponentEvidence& evidence) {
    ComponentProgress progress;
    progress.parked = now.parked.present;
    NoteStranger(progress, names.parked, now.parked.present && !now.parked.Is(evidence.backup));
    progress.moved = evidence.slotFile.present;
    if (evidence.slotFile.present) {
        NoteStranger(progress, names.backup, !now.backup.Is(evidence.slotFile));
    } else {
        progress.backupStillOlder = evidence.backup.present && now.backup.present;
        NoteStranger(progress, names.backup, now.backup.present && !progress.backupStillOlder);
        NoteStranger(progress, names.backup, progress.backupStillOlder && !now.backup.Is(evidence.backup));
    }
    progress.placed = true;
    NoteStranger(progress, names.slotFile, !now.slotFile.Is(evidence.newCopy));
    NoteStranger(progress, names.slotFile, now.slotFileCopy != CopyMatch::Whole,
                 now.slotFileCopy == CopyMatch::NoSource);
    progress.newCopyWaiting = now.newCopy.present;
    NoteStranger(progress, names.newCopy, now.newCopy.present);
    return progress;
}

// A component whose new copy still waits, in a change that goes forward:
// its older backup may be under its name, parked, or given up already, and
// the slot file under its name or the backup's. The new copy takes the slot
// file's name, so all of it must be the source's.
ComponentProgress ReadForward(const ComponentFiles& now, const ComponentNames& names,
                              const ComponentEvidence& evidence) {
    ComponentProgress progress;
    progress.parked = now.parked.present;
    NoteStranger(progress, names.parked, now.parked.present && !now.parked.Is(evidence.backup));
    progress.moved = evidence.slotFile.present && !now.slotFile.present;
    if (progress.moved) {
        NoteStranger(progress, names.backup, !now.backup.Is(evidence.slotFile));
    } else {
        NoteStranger(progress, names.slotFile,
                     evidence.slotFile.present ? !now.slotFile.Is(evidence.slotFile) : now.slotFile.present);
        progress.backupStillOlder = evidence.backup.present && now.backup.present && !progress.parked;
        NoteStranger(progress, names.backup,
                     now.backup.present && !(progress.backupStillOlder && now.backup.Is(evidence.backup)));
    }
    progress.newCopyWaiting = true;
    NoteStranger(progress, names.newCopy, now.newCopyCopy != CopyMatch::Whole, now.newCopyCopy == CopyMatch::NoSource);
    return progress;
}

ComponentProgress ReadProgress(const ComponentFiles& now, const ComponentNames& names,
                               const ComponentEvidence& evidence) {
    ComponentProgress progress;
    progress.parked = evidence.backup.present && now.parked.present;
    NoteStranger(progress, names.parked, progress.parked && !now.parked.Is(evidence.backup));
    // The slot file can move only once the backup's name is free.
    progress.moved = evidence.slotFile.present && now.backup.present && (!evidence.backup.present || progress.parked);
    NoteStranger(progress, names.backup, progress.moved && !now.backup.Is(evidence.slotFile));
    progress.backupStillOlder = evidence.backup.present && !progress.parked && now.backup.present;
    NoteStranger(progress, names.backup, progress.backupStillOlder && !now.backup.Is(evidence.backup));
    NoteStranger(progress, names.backup, evidence.backup.present && !progress.parked && !now.backup.present);
    // The new copy can take the slot file's name only once it is free.
    progress.placed = now.slotFile.present && (!evidence.slotFile.present || progress.moved);
    // The new copy in the slot file's place is dropped only when all of it
    // is the source's: the game saves with the sizes and the first block
    // it had.
    NoteStranger(progress, names.slotFile, progress.placed && !now.slotFile.Is(evidence.newCopy));
    NoteStranger(progress, names.slotFile, progress.placed && now.slotFileCopy != CopyMatch::Whole,
                 now.slotFileCopy == CopyMatch::NoSource);
    const bool slotFileStays = evidence.slotFile.present && !progress.moved;
    NoteStranger(progress, names.slotFile, slotFileStays && !now.slotFile.Is(evidence.slotFile));
    // A new copy that waits is a copy of the source, perhaps cut off before
    // it was all on the disk: it is dropped when what it holds is the
    // source's. One beside a new copy in the slot file's place is someone
    // else's.
    progress.newCopyWaiting = now.newCopy.present;
    NoteStranger(progress, names.newCopy, now.newCopy.present && progress.placed);
    NoteStranger(progress, names.newCopy,
                 now.newCopy.present && now.newCopyCopy != CopyMatch::Whole && now.newCopyCopy != CopyMatch::Begun,
                 now.newCopyCopy == CopyMatch::NoSource);
    return progress;
}

}  // namespace

std::uint16_t ReadTransaction(DosFiles& files, const DosPath& prefix, const JournalRecord& record, CopyBlock buffer,
                              TransactionProgress& progress) {
    if (const std::uint16_t code = ReadDirectoryAsItIs(files, prefix, progress.directoryNow)) return code;
    progress.directory = DirectoryStandOf(progress.directoryNow, record);
    if (progress.directory == DirectoryStand::Changed) progress.stranger = std::string(DirDatFileName);
    if (LookUp(files, InSaveDirectory(prefix, DirDatFileName)).symbolicLink)
        progress.stranger = std::string(DirDatFileName);
    if (record.kind != JournalKind::Installation) {
        // A renumbering changes no names: only dir.dat counts.
        for (ComponentProgress& component : progress.components) component.placed = true;
        return DosCode::Ok;
    }
    FirstFailure failure;
    std::array<ComponentFiles, ComponentCount> now{};
    bool complete = true;
    for (int k = 1; k <= ComponentCount; ++k) {
        const ComponentNames names(prefix, k, record.slot);
        failure.Note(HealRename(files, names.slotFile, names.backup));
        failure.Note(HealRename(files, names.backup, names.parked));
        failure.Note(HealRename(files, names.newCopy, names.slotFile));
        ComponentFiles& found = now[static_cast<std::size_t>(k - 1)];
        found = ReadComponentFiles(files, prefix, record, k, buffer);
        complete = complete && CompleteComponent(found, EvidenceOf(record, k));
    }
    // The older backups are given up just before the names and dir.dat
    // reach stable storage: a cut may leave them gone and dir.dat old.
    bool olderGivenUp = false;
    for (std::size_t k = 0; k < now.size(); ++k) {
        const ComponentEvidence& evidence = record.components[k];
        olderGivenUp = olderGivenUp || (evidence.backup.present && !now[k].parked.present &&
                                        (evidence.slotFile.present || !now[k].backup.present));
    }
    if (complete && (progress.directory == DirectoryStand::AsAfter ||
                     (olderGivenUp && progress.directory != DirectoryStand::Changed))) {
        // Complete, and perhaps tidied in part: only the parked names are
        // left to go, and dir.dat's new bytes where it is behind.
        progress.olderGivenUp = olderGivenUp;
        for (std::size_t k = 0; k < now.size(); ++k) {
            progress.components[k].placed = true;
            progress.components[k].moved = record.components[k].slotFile.present;
            progress.components[k].parked = now[k].parked.present;
            progress.components[k].backupStillOlder =
                !record.components[k].slotFile.present && record.components[k].backup.present && now[k].backup.present;
        }
        return failure.Code();
    }
    // Not complete, but an older backup shows it was given up: the change
    // goes forward. A component whose new copy has left its name had all
    // its renames made, and each of its names is read against what they
    // left, so that a file changed since is named, and no file beside it;
    // one whose new copy still waits is read as far as its renames got.
    bool renamed = false;
    for (std::size_t k = 0; k < now.size(); ++k) renamed = renamed || OlderBackupGivenUp(now[k], record.components[k]);
    progress.olderGivenUp = renamed;
    for (int k = 1; k <= ComponentCount; ++k) {
        ComponentProgress& component = progress.components[static_cast<std::size_t>(k - 1)];
        const ComponentNames names(prefix, k, record.slot);
        const ComponentFiles& found = now[static_cast<std::size_t>(k - 1)];
        const ComponentEvidence& evidence = EvidenceOf(record, k);
        component = !renamed                ? ReadProgress(found, names, evidence)
                    : found.newCopy.present ? ReadForward(found, names, evidence)
                                            : ReadRenamed(found, names, evidence);
        if (!progress.stranger.empty() || component.stranger.empty()) continue;
        progress.stranger = component.stranger;
        const std::string_view name = component.stranger;
        progress.strangerGone = name == names.slotFile.View() ? !found.slotFile.present
                                : name == names.backup.View() ? !found.backup.present
                                : name == names.parked.View() ? !found.parked.present
                                                              : !found.newCopy.present;
        if (component.sourceGone)
            progress.strangerSourceGone = std::string(SourceComponentName(record.sourceCntrlName.View(), k).View());
    }
    return failure.Code();
}

}  // namespace s2
