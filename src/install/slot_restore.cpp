/*
 * Exchanges a slot's files with their backups by renaming, and can take the exchange back.
 * PlanRestore records what each name holds and dir.dat before and after; RunRestore puts that
 * record on disk as the journal, renames, then writes dir.dat. Once the journal has its name, a
 * failure or a cut is judged from the disk alone: ReadRestore compares the names with the record
 * and gives each component a SwapStage. Undo and RecoverRestore share that reading and PutBack.
 * SwapForward, ReadStage and SwapBack must agree on the steps, so a change to one needs the same
 * change in the others.
 */
#include "install/slot_restore.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "catalogue/source_scan.hpp"
#include "install/transaction_steps.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {
namespace {

// How far one component's exchange got. With a slot file and a backup,
// the slot file is parked, the backup takes the slot file's name, the
// parked file takes the backup's; with only one of them it is one rename.
enum class SwapStage : std::uint8_t { NotStarted, SlotParked, BackupPlaced, Swapped, Either };

// The whole picture of a restore under way.
struct RestoreProgress {
    // Component k is at index k - 1; the empty initialiser makes each stage NotStarted.
    std::array<SwapStage, ComponentCount> stages{};
    DirDatImage directoryNow{};
    DirectoryStand directory = DirectoryStand::AsBefore;
    // Empty when no such name was found. When it is set, the stages are not to be acted on, as at
    // least one of them may be only a filler.
    std::string stranger;  // a name holding a file the restore did not leave there
    // Either counts as swapped: a component that looks the same before and after must not hold up
    // finishing the others.
    bool AllSwapped() const {
        return std::all_of(stages.begin(), stages.end(),
                           [](SwapStage s) { return s == SwapStage::Swapped || s == SwapStage::Either; });
    }
};

// A name holds what the evidence says: the file, or nothing for evidence not present.
bool Holds(const FoundFile& found, const FileEvidence& expected) {
    // Evidence of no file is an expectation too: a file under a name that was empty makes this
    // false.
    return expected.present ? found.Is(expected) : !found.present;
}

// Tells the stage from the three names. With A the slot file and B the backup, slot/backup/parked
// read A/B/none is NotStarted, none/B/A is SlotParked, B/none/A is BackupPlaced and B/A/none is
// Swapped. With A alone, A/none/none is NotStarted and none/A/none is Swapped. Any other picture
// sets known to false.
SwapStage ReadStage(const FoundFile& slotFile, const FoundFile& backup, const FoundFile& parked,
                    const ComponentEvidence& evidence, bool& known) {
    const FileEvidence& x = evidence.slotFile;
    const FileEvidence& y = evidence.backup;
    known = true;
    const bool notStarted = Holds(slotFile, x) && Holds(backup, y) && !parked.present;
    const bool swapped = Holds(slotFile, y) && Holds(backup, x) && !parked.present;
    // Both hold when neither file existed or when the two have equal evidence. This must be asked
    // first: answering NotStarted would make RecoverRestore put back a restore whose exchanges are
    // all made.
    if (notStarted && swapped) return SwapStage::Either;
    if (notStarted) return SwapStage::NotStarted;
    if (swapped) return SwapStage::Swapped;
    // The parked name is used only when both files exist, and only for the old slot file, so the
    // stages in between need all three conditions.
    if (x.present && y.present && parked.Is(x)) {
        if (!slotFile.present && backup.Is(y)) return SwapStage::SlotParked;
        if (slotFile.Is(y) && !backup.present) return SwapStage::BackupPlaced;
    }
    // The stage returned here is a filler; the caller has to look at known before it uses it.
    known = false;
    return SwapStage::NotStarted;
}

// The first of the component's names that holds what no step left there.
const DosPath& StrangeName(const ComponentNames& names, const FoundFile& slotFile, const FoundFile& backup,
                           const FoundFile& parked, const ComponentEvidence& evidence) {
    // An absent file is no stranger in itself; a missing one is dealt with by the last line.
    const auto either = [&](const FoundFile& found) {
        return !found.present || found.Is(evidence.slotFile) || found.Is(evidence.backup);
    };
    // Stricter than for the other two names: no step parks the backup, so even the component's own
    // backup is out of place here.
    if (parked.present && !parked.Is(evidence.slotFile)) return names.parked;
    if (!either(slotFile)) return names.slotFile;
    if (!either(backup)) return names.backup;
    // Every name holds one of the two files, but not as a step leaves
    // them: one is missing or was put where it does not belong.
    return slotFile.present ? names.backup : names.slotFile;
}

// Fills progress from the disk. A stranger is not a failure: the code can be Ok with
// progress.stranger set, so callers check both before they move a file.
[[nodiscard]] std::uint16_t ReadRestore(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                        CopyBlock buffer, RestoreProgress& progress) {
    if (const std::uint16_t code = ReadDirectoryAsItIs(files, prefix, progress.directoryNow)) return code;
    progress.directory = DirectoryStandOf(progress.directoryNow, record);
    const DosPath dirDat = InSaveDirectory(prefix, DirDatFileName);
    // dir.dat is looked at before the components, and a later stranger does not replace an earlier
    // one, so its name is the one reported when several are strange.
    if (progress.directory == DirectoryStand::Changed || LookUp(files, dirDat).symbolicLink)
        progress.stranger = std::string(DirDatFileName);
    // A failure is noted and the loop goes on, so the other components are still looked at; the
    // code returned at the end tells the caller not to rely on the result.
    FirstFailure failure;
    for (int k = 1; k <= ComponentCount; ++k) {
        const ComponentNames names(prefix, k, record.slot);
        // The three pairs are SwapForward's renames in its order. They come before the FindFile
        // calls because the stage is judged from what those find.
        failure.Note(HealRename(files, names.slotFile, names.parked));
        failure.Note(HealRename(files, names.backup, names.slotFile));
        failure.Note(HealRename(files, names.parked, names.backup));
        const FoundFile slotFile = FindFile(files, names.slotFile, buffer);
        const FoundFile backup = FindFile(files, names.backup, buffer);
        const FoundFile parked = FindFile(files, names.parked, buffer);
        const ComponentEvidence& evidence = record.components[static_cast<std::size_t>(k - 1)];
        bool known = false;
        progress.stages[static_cast<std::size_t>(k - 1)] = ReadStage(slotFile, backup, parked, evidence, known);
        if (!known && progress.stranger.empty())
            progress.stranger = std::string(StrangeName(names, slotFile, backup, parked, evidence).View());
    }
    return failure.Code();
}

// One component's exchange, from the stage it has reached to its end.
void SwapForward(DosFiles& files, const ComponentNames& names, const ComponentEvidence& evidence) {
    // Takes no stage and begins at the first rename, so it is only for a component that is
    // NotStarted. RunRestore alone calls it; recovery goes back, or goes on only when no exchange
    // is left to make. A failed rename throws and leaves the component half-way, for Undo to read
    // from the disk.
    if (evidence.slotFile.present && evidence.backup.present) {
        // Each rename frees the name the next one needs, as a rename does not replace a file. From
        // slot A and backup B: A is parked, B becomes the slot file, A becomes the backup.
        Check(files.Rename(names.slotFile.View(), names.parked.View()));
        Check(files.Rename(names.backup.View(), names.slotFile.View()));
        Check(files.Rename(names.parked.View(), names.backup.View()));
    } else if (evidence.slotFile.present) {
        // No backup to bring in: the slot is left without this file, which a second restore can
        // bring back from the backup's name.
        Check(files.Rename(names.slotFile.View(), names.backup.View()));
    } else if (evidence.backup.present) {
        Check(files.Rename(names.backup.View(), names.slotFile.View()));
    }
}

// The same steps backwards, from the stage reached: each state on the way
// is one the forward steps pass through, so a cut here is put right too.
[[nodiscard]] std::uint16_t SwapBack(DosFiles& files, const ComponentNames& names, const ComponentEvidence& evidence,
                                     SwapStage stage) {
    // After the first failure the remaining renames are skipped, as each needs the name that the
    // one before it was to free.
    FirstFailure step;
    const auto rename = [&](const DosPath& from, const DosPath& to) {
        if (step.Code() == DosCode::Ok) step.Note(files.Rename(from.View(), to.View()));
    };
    if (evidence.slotFile.present && evidence.backup.present) {
        // The conditions let a component join at its stage: Swapped takes all three renames,
        // BackupPlaced the last two, SlotParked the last one. From slot B and backup A: A is
        // parked, B goes back to the backup's name, A to the slot's.
        if (stage == SwapStage::Swapped) rename(names.backup, names.parked);
        if (stage == SwapStage::Swapped || stage == SwapStage::BackupPlaced) rename(names.slotFile, names.backup);
        // Either needs no rename, since with equal evidence both names already hold what they
        // should.
        if (stage != SwapStage::NotStarted && stage != SwapStage::Either) rename(names.parked, names.slotFile);
    } else if (stage == SwapStage::Swapped && evidence.slotFile.present) {
        rename(names.backup, names.slotFile);
    } else if (stage == SwapStage::Swapped && evidence.backup.present) {
        rename(names.slotFile, names.backup);
    }
    return step.Code();
}

// Every component back, then dir.dat, then the kept records, then the journal.
[[nodiscard]] std::uint16_t PutBack(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                    const RestoreProgress& progress) {
    FirstFailure failure;
    // A component that cannot go back does not stop the others: as many as possible are put back.
    // Everything after the loop, though, runs only if all of them succeeded.
    for (int k = ComponentCount; k >= 1; --k)
        failure.Note(SwapBack(files, ComponentNames(prefix, k, record.slot),
                              record.components[static_cast<std::size_t>(k - 1)],
                              progress.stages[static_cast<std::size_t>(k - 1)]));
    // The names are back for good before dir.dat is put back.
    if (failure.Code() == DosCode::Ok) failure.Note(files.CommitFolder(prefix.View()));
    if (failure.Code() == DosCode::Ok)
        failure.Note(SetDirectoryTo(files, prefix, record, progress.directoryNow, DirectoryStand::AsBefore));
    if (failure.Code() == DosCode::Ok) failure.Note(SettleKeptRecords(files, prefix, KeptSettle::Back));
    // The journal goes last: after a failure or a cut further up it still stands, and the next
    // start can read the stages again and carry on.
    if (failure.Code() == DosCode::Ok) failure.Note(RemoveJournal(files, prefix, JournalFileName));
    if (failure.Code() == DosCode::Ok) failure.Note(files.CommitFolder(prefix.View()));
    return failure.Code();
}

// After a failure on the way: the pending journal only goes, as nothing of
// the slot had changed; a named one is followed back by evidence.
[[nodiscard]] std::uint16_t Undo(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                 std::string_view journal, Heap& heap) {
    // Runs inside RunRestore's catch block, so a RuntimeError from here must not leave: it would
    // take the place of the failure that is being reported. Its code is returned instead and
    // becomes that failure's undoCode.
    try {
        // The caller changes the name only after ActivateJournal returns, and the slot's files are
        // renamed only after that, so the pending name proves there is nothing to exchange back.
        if (journal == PendingJournalFileName) {
            FirstFailure failure;
            failure.Note(RemoveJournal(files, prefix, journal));
            if (failure.Code() == DosCode::Ok) failure.Note(files.CommitFolder(prefix.View()));
            if (failure.Code() == DosCode::Ok) failure.Note(SettleKeptRecords(files, prefix, KeptSettle::Back));
            return failure.Code();
        }
        auto buffer = TakeCopyBuffer(heap);
        RestoreProgress progress;
        // What was done is read from the disk, not counted on the way, so this works whichever
        // step failed.
        std::uint16_t code = ReadRestore(files, prefix, record, CopyBlock(buffer.get(), CopyBufferSize), progress);
        // With a stranger among the names no file is moved and the journal stays, for
        // RecoverRestore to meet at the next start.
        if (code == DosCode::Ok && !progress.stranger.empty()) code = DosCode::AccessDenied;
        return code == DosCode::Ok ? PutBack(files, prefix, record, progress) : code;
    } catch (const RuntimeError& failure) {
        return failure.code;
    }
}

// The line the left pane would show for the backup's cntrl file, as a title.
std::array<std::uint8_t, DirDat::TitleSize> TitleFromBackup(DosFiles& files, const DosPath& prefix, int slot) {
    const DosPath path = InSaveDirectory(prefix, BackupComponentName(CntrlComponent, slot).View());
    // Zero-filled, so a cntrl file shorter than the header reads as if zeros followed it.
    std::array<std::uint8_t, CntrlHeader::Size> header{};
    FileHandle handle = -1;
    Check(files.Open(path.View(), handle, LinkPolicy::NoFollow));
    std::uint32_t size = 0;
    // The handle is closed before any code is checked, as Check throws and would leave it open.
    // The read's failure is then reported ahead of the close's.
    std::uint16_t code = files.Size(handle, size);
    if (code == DosCode::Ok) code = files.Read(handle, header.data(), std::min<std::size_t>(size, header.size()));
    const std::uint16_t closed = files.Close(handle);
    Check(code);
    Check(closed);
    const SourceLine line = MakeSourceLine(SourceNameOf(header.data() + CntrlHeader::SaveNameOffset),
                                           ReadInt32(header.data() + CntrlHeader::PlayTimeOffset));
    // At most size - 1 characters are copied into a zeroed array, so the title always ends in a
    // zero byte and a longer line is cut.
    std::array<std::uint8_t, DirDat::TitleSize> title{};
    std::copy_n(line.View().begin(), std::min(line.Length(), title.size() - 1), title.begin());
    return title;
}

}  // namespace

// Meaningful only for a plan that is Possible: PlanRestore returns before it fills directoryAfter
// for the others.
SlotRecord RestorePlan::RestoredRecord() const {
    SlotRecord record{};
    std::copy_n(journal.directoryAfter.begin() + DirDat::RecordOffset(slot), record.size(), record.begin());
    return record;
}

RestorePlan PlanRestore(DosFiles& files, const DosPath& prefix, int slot, CopyBlock buffer) {
    RefuseOverChange(files, prefix);
    RestorePlan plan;
    plan.slot = slot;
    JournalRecord& record = plan.journal;
    record.kind = JournalKind::Restore;
    record.slot = slot;
    // The evidence of all the components' backups, a missing one as not present, so that a kept
    // record is matched against the whole set and not file by file.
    BackupEvidence backupsNow{};
    bool anyFile = false;
    for (int k = 1; k <= ComponentCount; ++k) {
        const ComponentNames names(prefix, k, slot);
        const DosEntry slotEntry = LookUp(files, names.slotFile);
        const DosEntry backupEntry = LookUp(files, names.backup);
        if (slotEntry.spellings > 1 || backupEntry.spellings > 1)
            StopOnName(DosCode::AccessDenied, names.slotFile, Refusal::CaseTwin);
        // SwapForward parks the slot file under this name, so it has to be free before the first
        // rename.
        if (LookUp(files, names.parked).present) StopOnName(DosCode::AccessDenied, names.parked, Refusal::LeftOver);
        const DosPath newCopy = InSaveDirectory(prefix, ComponentFileName(k, slot, ComponentRole::NewCopy).View());
        if (LookUp(files, newCopy).present) StopOnName(DosCode::AccessDenied, newCopy, Refusal::LeftOver);
        ComponentEvidence& evidence = record.components[static_cast<std::size_t>(k - 1)];
        if (slotEntry.present) {
            evidence.slotFile = FileEvidenceOf(files, names.slotFile, buffer);
            // The entry exists but no evidence came back for it. Stopping here, while nothing has
            // changed, spares a failure between two renames.
            if (!evidence.slotFile.present) StopOnName(DosCode::AccessDenied, names.slotFile, Refusal::CannotMove);
        }
        if (backupEntry.present) {
            evidence.backup = FileEvidenceOf(files, names.backup, buffer);
            if (!evidence.backup.present) StopOnName(DosCode::AccessDenied, names.backup, Refusal::CannotMove);
        } else {
            // A missing backup does not stop the planning: a kept record may still show that the
            // slot had none, and otherwise the caller gets the full list.
            plan.missingBackups.push_back(BackupComponentName(k, slot));
        }
        backupsNow[static_cast<std::size_t>(k - 1)] = evidence.backup;
        // Without a single file there is nothing to exchange, so a matching kept record alone does
        // not make the restore possible.
        anyFile = anyFile || slotEntry.present || backupEntry.present;
    }
    const DosPath dirDat = InSaveDirectory(prefix, DirDatFileName);
    if (LookUp(files, dirDat).symbolicLink) StopOnName(DosCode::AccessDenied, dirDat, Refusal::IsALink);
    ReadDirectoryImage(files, prefix, record.directoryBefore);

    KeptRecords kept;
    if (ReadKeptRecords(files, prefix, kept) == KeptRecordsState::NotOurs)
        StopOnName(DosCode::AccessDenied, InSaveDirectory(prefix, KeptRecordsFileName), Refusal::NotOurs);
    const KeptRecord* match = RecordForBackups(kept, slot, backupsNow);
    // A kept record says which backups its slot had, also none at all: the
    // slot was empty, and its installed files become its backups.
    if (match != nullptr && anyFile) plan.missingBackups.clear();
    // This plan has neither directoryAfter nor kept filled in, so it must not be given to
    // RunRestore.
    if (!plan.Possible()) return plan;

    if (match != nullptr) {
        plan.title = RestoredTitle::Kept;
        // Starts from the whole image and replaces one record, so the other slots and the rest of
        // dir.dat stay byte for byte.
        record.directoryAfter = record.directoryBefore;
        std::copy(match->record.begin(), match->record.end(),
                  record.directoryAfter.begin() + DirDat::RecordOffset(slot));
    } else {
        plan.title = RestoredTitle::FromBackup;
        SlotRecord now{};
        std::copy_n(record.directoryBefore.begin() + DirDat::RecordOffset(slot), now.size(), now.begin());
        // The slot's present record decides the state: save number 0 is taken as Empty, any other
        // as Filled.
        const SlotState state = SaveNumberOf(now) == 0 ? SlotState::Empty : SlotState::Filled;
        // The number at the start of dir.dat is passed back in as it stands; an installation gives
        // a new last save number here.
        record.directoryAfter = SlotEntryUpdated(record.directoryBefore, slot, TitleFromBackup(files, prefix, slot),
                                                 state, ReadInt32(record.directoryBefore.data()));
    }
    // Comes last because it works from the record, which now has the evidence and both images of
    // dir.dat.
    plan.kept = PlanKeptRecordsFor(files, prefix, record);
    return plan;
}

// The inner try closes the handles, the outer one undoes the change, so Undo starts with none of
// this function's files open.
void RunRestore(DosFiles& files, const DosPath& prefix, const RestorePlan& plan, Notices& notices, Heap& heap) {
    const JournalRecord& record = plan.journal;
    std::string_view journal = PendingJournalFileName;
    try {
        std::vector<FileHandle> handles;
        // Goes on past a close that fails and empties the list, so a second call from the catch
        // block does not close a handle twice.
        const auto closeAll = [&] {
            FirstFailure failure;
            for (const FileHandle handle : handles) failure.Note(files.Close(handle));
            handles.clear();
            return failure.Code();
        };
        try {
            // The journal and the kept records' new copy on stable storage,
            // then the journal's name, before the first of the slot's names changes.
            handles.push_back(WritePendingJournal(files, prefix, record));
            handles.push_back(WriteChangedRecords(files, prefix, plan.kept));
            Check(files.CommitTogether(handles, std::nullopt));
            Check(closeAll());
            ActivateJournal(files, prefix);
            // Set only once ActivateJournal has returned: from here on Undo looks for exchanges to
            // take back instead of just removing the journal.
            journal = JournalFileName;

            for (int k = 1; k <= ComponentCount; ++k)
                SwapForward(files, ComponentNames(prefix, k, plan.slot),
                            record.components[static_cast<std::size_t>(k - 1)]);

            FileHandle directory = -1;
            Check(OpenSlotDirectoryForWriting(files, prefix, directory));
            // Listed at once, before anything else can throw, so that the catch block closes it.
            handles.push_back(directory);
            WriteDirectoryChanges(files, directory, record.directoryBefore, record.directoryAfter);
            SecondCopyGuard settled(files, prefix, plan.kept);
            handles.push_back(WriteSettledRecords(files, prefix, plan.kept));
            Check(files.CommitTogether(handles, prefix.View()));
            Check(closeAll());
            // Reached only after the commit and the closes succeeded; on a failure the guard is
            // destroyed without having been told.
            settled.Committed();
        } catch (...) {
            // The close's own code is dropped: the failure under way is the one to report.
            static_cast<void>(closeAll());
            throw;
        }
    } catch (RuntimeError& failure) {
        // Taken before Undo, whose own file calls could put another failure in its place.
        if (!failure.cause) failure.cause = files.LastFailure();
        failure.undoCode = Undo(files, prefix, record, journal, heap);
        throw;
    }
    // The restore is complete: a journal found whose change is complete is
    // simply removed, so its going need not be on stable storage.
    if (RemoveJournal(files, prefix, JournalFileName) != DosCode::Ok)
        notices.push_back(
            {Notice::Kind::TidyFailed, std::string(JournalFileName), "", "", files.LastFailure().hostMessage, ""});
}

void RecoverRestore(DosFiles& files, const DosPath& prefix, const JournalRecord& record, Notices& notices, Heap& heap) {
    auto buffer = TakeCopyBuffer(heap);
    RestoreProgress progress;
    // A failure to read throws before any exchange is taken back and leaves the journal standing.
    Check(ReadRestore(files, prefix, record, CopyBlock(buffer.get(), CopyBufferSize), progress));
    if (!progress.stranger.empty()) {
        // Done before the notice is made, which needs the journal's new name and any message from
        // keeping it.
        const KeptJournal kept = KeepJournal(files, prefix);
        notices.push_back({Notice::Kind::Stranger, BareName(progress.stranger),
                           std::string(SlotFileNumbers[static_cast<std::size_t>(record.slot)]), kept.name,
                           kept.systemMessage, ""});
        return;
    }
    // One component short is enough to go back: with three of seven swapped, those three are
    // exchanged back and dir.dat is set as it was before.
    if (!progress.AllSwapped()) {
        Check(PutBack(files, prefix, record, progress));
        return;
    }
    // A cut may have come before or during the writing of dir.dat, so it is set to the after image
    // from what was read. The journal is removed last, so that a cut in these steps lets the next
    // start repeat them.
    Check(SetDirectoryTo(files, prefix, record, progress.directoryNow, DirectoryStand::AsAfter));
    Check(SettleKeptRecords(files, prefix, KeptSettle::Forward));
    Check(RemoveJournal(files, prefix, JournalFileName));
}

}  // namespace s2
