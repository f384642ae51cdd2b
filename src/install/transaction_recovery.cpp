#include "install/transaction_recovery.hpp"

#include <algorithm>
#include <array>

#include "install/file_evidence.hpp"
#include "install/kept_records.hpp"
#include "install/slot_restore.hpp"
#include "install/transaction_state.hpp"
#include "install/transaction_steps.hpp"
#include "platform/dos/checked_file.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {
namespace {

// Every component back as it was, then dir.dat.
[[nodiscard]] std::uint16_t RollBack(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                     const TransactionProgress& progress) {
    FirstFailure failure;
    if (record.kind == JournalKind::Installation) {
        for (int k = ComponentCount; k >= 1; --k) {
            const ComponentNames names(prefix, k, record.slot);
            const ComponentProgress& component = progress.components[static_cast<std::size_t>(k - 1)];
            FirstFailure step;
            // The new copy is only a copy of the source: dropping it loses nothing.
            if (component.placed) step.Note(files.Delete(names.slotFile.View()));
            if (component.moved && step.Code() == DosCode::Ok)
                step.Note(files.Rename(names.backup.View(), names.slotFile.View()));
            if (component.parked && step.Code() == DosCode::Ok)
                step.Note(files.Rename(names.parked.View(), names.backup.View()));
            if (component.newCopyWaiting) step.Note(files.Delete(names.newCopy.View()));
            failure.Note(step.Code());
        }
        // The components' files are back for good before dir.dat is put back.
        failure.Note(files.CommitFolder(prefix.View()));
    }
    if (failure.Code() == DosCode::Ok)
        failure.Note(SetDirectoryTo(files, prefix, record, progress.directoryNow, DirectoryStand::AsBefore));
    return failure.Code();
}

// Makes the renames of an installation that a cut lost once an older
// backup was given up, so that every new copy is in place.
[[nodiscard]] std::uint16_t FinishRenames(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                          TransactionProgress& progress) {
    FirstFailure failure;
    bool renamedAny = false;
    for (int k = 1; k <= ComponentCount; ++k) {
        const ComponentNames names(prefix, k, record.slot);
        ComponentProgress& component = progress.components[static_cast<std::size_t>(k - 1)];
        if (component.placed) continue;
        renamedAny = true;
        FirstFailure step;
        if (component.backupStillOlder) {
            step.Note(files.Rename(names.backup.View(), names.parked.View()));
            component.parked = step.Code() == DosCode::Ok;
            component.backupStillOlder = !component.parked;
        }
        if (EvidenceOf(record, k).slotFile.present && !component.moved && step.Code() == DosCode::Ok) {
            step.Note(files.Rename(names.slotFile.View(), names.backup.View()));
            component.moved = step.Code() == DosCode::Ok;
        }
        if (step.Code() == DosCode::Ok) {
            step.Note(files.Rename(names.newCopy.View(), names.slotFile.View()));
            component.placed = step.Code() == DosCode::Ok;
            component.newCopyWaiting = !component.placed;
        }
        failure.Note(step.Code());
    }
    // The new names are on stable storage before an older backup goes.
    if (renamedAny && failure.Code() == DosCode::Ok) failure.Note(files.CommitFolder(prefix.View()));
    return failure.Code();
}

// Finishes a complete installation: the older backups are given up. Returns
// the name that could not be deleted and the code, or an empty name.
TidyFailure RollForward(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                        const TransactionProgress& progress) {
    TidyFailure failure;
    auto note = [&](const DosPath& path, std::uint16_t code) { failure.Note(files, path, code); };
    if (record.kind == JournalKind::Installation) {
        for (int k = 1; k <= ComponentCount; ++k) {
            const ComponentNames names(prefix, k, record.slot);
            const ComponentProgress& component = progress.components[static_cast<std::size_t>(k - 1)];
            if (component.parked) note(names.parked, files.Delete(names.parked.View()));
            // A slot without a file of its own keeps no backup: the older one goes too.
            if (component.backupStillOlder && !EvidenceOf(record, k).slotFile.present)
                note(names.backup, files.Delete(names.backup.View()));
        }
        // The older backups' names are gone for good before the journal goes,
        // so that no state leaves a parked name behind without its journal.
        note(prefix, files.CommitFolder(prefix.View()));
    }
    if (failure.code == DosCode::Ok)
        note(InSaveDirectory(prefix, JournalFileName), RemoveJournal(files, prefix, JournalFileName));
    return failure;
}

// Removes the slot's new copies, which are only copies of the source, and
// counts them in dropped.
[[nodiscard]] std::uint16_t DropNewCopies(DosFiles& files, const DosPath& prefix, int slot, int& dropped) {
    FirstFailure failure;
    for (int k = 1; k <= ComponentCount; ++k) {
        const ComponentNames names(prefix, k, slot);
        if (!LookUp(files, names.newCopy).present) continue;
        failure.Note(files.Delete(names.newCopy.View()));
        ++dropped;
    }
    return failure.Code();
}

// The start's removal of new copies that are not all on record: a file
// under a new copy's name goes only when what it holds is still in a
// source, the one the journal names (record) or, with none, any of the
// folder's; another stays, and a notice names it.
[[nodiscard]] std::uint16_t DropProvenCopies(DosFiles& files, const DosPath& prefix, int slot,
                                             const JournalRecord* record, int& dropped, Notices& notices, Heap& heap) {
    auto buffer = TakeCopyBuffer(heap);
    const CopyBlock block(buffer.get(), CopyBufferSize);
    FirstFailure failure;
    for (int k = 1; k <= ComponentCount; ++k) {
        const ComponentNames names(prefix, k, slot);
        if (!LookUp(files, names.newCopy).present) continue;
        bool proven = false;
        if (record != nullptr) {
            const CopyMatch match =
                CompareWithSource(files, names.newCopy, SourceOf(prefix, *record, k), k, record->playerMode, block);
            proven = match == CopyMatch::Whole || match == CopyMatch::Begun;
        } else {
            proven = IsCopyOfAnySource(files, prefix, names.newCopy, k, block);
        }
        if (!proven) {
            notices.push_back({Notice::Kind::NotOurs, BareName(names.newCopy.View()), "", "", "", ""});
            continue;
        }
        failure.Note(files.Delete(names.newCopy.View()));
        ++dropped;
    }
    return failure.Code();
}

// True when the pending journal's bytes are the start of one s2slot writes:
// empty, or with its magic first, as a write cut off leaves it.
bool PendingJournalBegun(DosFiles& files, const DosPath& path) {
    CheckedFile file(files);
    file.Open(path.View());
    std::uint32_t size = 0;
    Check(files.Size(file.Handle(), size));
    std::array<std::uint8_t, JournalLayout::Magic.size()> bytes{};
    const std::size_t wanted = std::min<std::size_t>(size, bytes.size());
    Check(files.Read(file.Handle(), bytes.data(), wanted));
    file.Close();
    for (const std::string_view magic :
         {JournalLayout::Magic, JournalLayout::SecondMagic, JournalLayout::PreviousMagic})
        if (std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(wanted), magic.begin())) return true;
    return false;
}

// The start after a cut before the journal took its name: nothing of the
// slot had changed, so the new copies and the pending journal go, where
// they are the program's. A pending journal that does not read whole may
// belong to any slot, and goes only when it begins as one s2slot wrote.
void RecoverPendingJournal(DosFiles& files, const DosPath& prefix, Notices& notices, Heap& heap) {
    const DosPath pending = InSaveDirectory(prefix, PendingJournalFileName);
    JournalRecord record;
    const JournalState state = ReadJournal(files, prefix, PendingJournalFileName, record);
    if (state == JournalState::Absent) return;
    if (state == JournalState::NotAFile) StopOnName(DosCode::AccessDenied, pending, Refusal::JournalNotAFile);
    int dropped = 0;
    const bool known = state == JournalState::Readable;
    for (int slot = 0; slot < SlotCount; ++slot)
        if (!known || (record.kind == JournalKind::Installation && slot == record.slot))
            Check(DropProvenCopies(files, prefix, slot, known ? &record : nullptr, dropped, notices, heap));
    if (known || PendingJournalBegun(files, pending)) {
        Check(RemoveJournal(files, prefix, PendingJournalFileName));
    } else {
        notices.push_back({Notice::Kind::NotOurs, std::string(PendingJournalFileName), "", "", "", ""});
    }
    Check(files.CommitFolder(prefix.View()));
}

// The start after a cut once the journal had its name: finishes the change
// or undoes it, where every file shows it is the one the change left.
void RecoverJournal(DosFiles& files, const DosPath& prefix, Notices& notices, Heap& heap) {
    JournalRecord record;
    switch (ReadJournal(files, prefix, JournalFileName, record)) {
        case JournalState::Absent: return;
        case JournalState::NotAFile:
            StopOnName(DosCode::AccessDenied, InSaveDirectory(prefix, JournalFileName), Refusal::JournalNotAFile);
        case JournalState::Unreadable: {
            const KeptJournal kept = KeepJournal(files, prefix);
            notices.push_back({Notice::Kind::UnreadableJournal, "", "", kept.name, kept.systemMessage, ""});
            return;
        }
        case JournalState::Previous: {
            const KeptJournal kept = KeepJournal(files, prefix);
            notices.push_back({Notice::Kind::PreviousJournal, "", "", kept.name, kept.systemMessage, ""});
            return;
        }
        case JournalState::Readable: break;
    }
    if (record.kind == JournalKind::Restore) return RecoverRestore(files, prefix, record, notices, heap);
    auto buffer = TakeCopyBuffer(heap);
    TransactionProgress progress;
    Check(ReadTransaction(files, prefix, record, CopyBlock(buffer.get(), CopyBufferSize), progress));
    if (!progress.stranger.empty()) {
        const bool installation = record.kind == JournalKind::Installation;
        const Notice::Kind kind = !installation                          ? Notice::Kind::StrangerAfterRenumbering
                                  : !progress.strangerSourceGone.empty() ? Notice::Kind::SourceGone
                                  : progress.strangerGone                ? Notice::Kind::StrangerGone
                                                                         : Notice::Kind::Stranger;
        const KeptJournal kept = KeepJournal(files, prefix);
        notices.push_back({kind, BareName(progress.stranger),
                           std::string(SlotFileNumbers[static_cast<std::size_t>(record.slot)]), kept.name,
                           kept.systemMessage, progress.strangerSourceGone});
        return;
    }
    if (progress.olderGivenUp) Check(FinishRenames(files, prefix, record, progress));
    if (progress.Complete()) {
        Check(SetDirectoryTo(files, prefix, record, progress.directoryNow, DirectoryStand::AsAfter));
        Check(SettleKeptRecords(files, prefix, KeptSettle::Forward));
        const TidyFailure tidy = RollForward(files, prefix, record, progress);
        if (tidy.code != DosCode::Ok)
            notices.push_back({Notice::Kind::TidyFailed, BareName(tidy.name), "", "", tidy.message, ""});
        return;
    }
    Check(RollBack(files, prefix, record, progress));
    Check(RemoveJournal(files, prefix, JournalFileName));
    Check(files.CommitFolder(prefix.View()));
}

}  // namespace

std::uint16_t UndoChange(DosFiles& files, const DosPath& prefix, const JournalRecord& record, std::string_view journal,
                         std::uint16_t cause, Heap& heap) {
    if (journal == PendingJournalFileName) {
        FirstFailure failure;
        try {
            int dropped = 0;
            if (record.kind == JournalKind::Installation)
                failure.Note(DropNewCopies(files, prefix, record.slot, dropped));
        } catch (const RuntimeError& stop) {
            failure.Note(stop.code);
        }
        if (failure.Code() == DosCode::Ok) failure.Note(RemoveJournal(files, prefix, journal));
        if (failure.Code() == DosCode::Ok) failure.Note(files.CommitFolder(prefix.View()));
        if (failure.Code() == DosCode::Ok) failure.Note(SettleKeptRecords(files, prefix, KeptSettle::Back));
        return failure.Code();
    }
    std::uint16_t code = DosCode::Ok;
    try {
        auto buffer = TakeCopyBuffer(heap);
        TransactionProgress progress;
        code = ReadTransaction(files, prefix, record, CopyBlock(buffer.get(), CopyBufferSize), progress);
        if (code == DosCode::Ok && !progress.stranger.empty()) code = DosCode::AccessDenied;
        if (code == DosCode::Ok && progress.olderGivenUp) return cause;
        if (code == DosCode::Ok) code = RollBack(files, prefix, record, progress);
    } catch (const RuntimeError& failure) {
        code = failure.code;
    }
    if (code == DosCode::Ok) code = RemoveJournal(files, prefix, journal);
    if (code == DosCode::Ok) code = files.CommitFolder(prefix.View());
    if (code == DosCode::Ok) code = SettleKeptRecords(files, prefix, KeptSettle::Back);
    return code;
}

void RecoverSaveDirectory(DosFiles& files, const DosPath& prefix, Notices& notices, Heap& heap) {
    // Some hundred names looked up, of which nearly all are absent: one look at the folder.
    const DosFiles::SteadyView view(files);
    const bool journaled = LookUp(files, InSaveDirectory(prefix, JournalFileName)).present ||
                           LookUp(files, InSaveDirectory(prefix, PendingJournalFileName)).present;
    const std::size_t noticesBefore = notices.size();
    RecoverJournal(files, prefix, notices, heap);
    RecoverPendingJournal(files, prefix, notices, heap);
    // With no change under way, the kept records are those of the last one
    // that was finished; a journal kept for the person keeps them as they are.
    if (KeptJournalNoticed(notices, noticesBefore)) return;
    Check(SettleKeptRecords(files, prefix, KeptSettle::Back));
    if (journaled) return;
    // New copies with no journal at all: an installation was cut off before
    // it wrote one, when nothing of the slot had changed.
    int dropped = 0;
    for (int slot = 0; slot < SlotCount; ++slot)
        Check(DropProvenCopies(files, prefix, slot, nullptr, dropped, notices, heap));
    if (dropped > 0) Check(files.CommitFolder(prefix.View()));
}

}  // namespace s2
