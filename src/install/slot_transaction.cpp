#include "install/slot_transaction.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "install/file_evidence.hpp"
#include "install/notices.hpp"
#include "install/transaction_recovery.hpp"
#include "install/transaction_steps.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {
namespace {

// Writes the first block of source to the new copy, with the player-mode
// marker, and says how much of the source is left for the host to copy.
// The new copy's evidence is known from here on. A source of 4 GiB or more
// stops with ShortRead before anything of the slot has changed.
FileEvidence WriteFirstBlock(DosFiles& files, FileHandle input, FileHandle output, int component, Players playerMode,
                             CopyBlock buffer, std::uint64_t& rest) {
    std::uint32_t size = 0;
    Check(files.Size(input, size));
    const std::size_t block = std::min<std::size_t>(size, buffer.size());
    Check(files.Read(input, buffer.data(), block));
    // A marker at or beyond the block's end is set in the buffer only.
    if (const auto marker = PlayerModeMarkerValue(component, playerMode)) buffer[marker->offset] = marker->value;
    Check(files.Write(output, buffer.data(), block));
    rest = size - block;
    const FileEvidence evidence{true, size, Crc32(buffer.data(), block)};
    // The host copies the rest from a page boundary on: a copy that starts
    // inside a page moves every page of the file in two pieces.
    constexpr std::size_t Page = 4096;
    std::array<std::uint8_t, Page> tail{};
    const std::size_t toPage = std::min<std::size_t>(rest, (Page - block % Page) % Page);
    if (toPage > 0) {
        Check(files.Read(input, tail.data(), toPage));
        Check(files.Write(output, tail.data(), toPage));
        rest -= toPage;
    }
    return evidence;
}

// The handles an installation holds open, closed on every way out.
class OpenFiles {
public:
    explicit OpenFiles(DosFiles& files) : files_(files) {}
    ~OpenFiles() { static_cast<void>(CloseAll()); }
    OpenFiles(const OpenFiles&) = delete;
    OpenFiles& operator=(const OpenFiles&) = delete;
    void Add(FileHandle handle) { handles_.push_back(handle); }
    const std::vector<FileHandle>& Handles() const { return handles_; }
    [[nodiscard]] std::uint16_t CloseAll() {
        FirstFailure failure;
        for (FileHandle handle : handles_) failure.Note(files_.Close(handle));
        handles_.clear();
        return failure.Code();
    }

private:
    DosFiles& files_;
    std::vector<FileHandle> handles_;
};

// Runs step under the journal, which is pending until step activates it: a
// failure puts the save directory back first.
template <typename Step>
void UnderJournal(DosFiles& files, const DosPath& prefix, const JournalRecord& record, const std::string_view& journal,
                  Heap& heap, Step step) {
    try {
        step();
    } catch (RuntimeError& failure) {
        if (!failure.cause) failure.cause = files.LastFailure();
        failure.undoCode = UndoChange(files, prefix, record, journal, failure.code, heap);
        throw;
    }
}

// Writes the pending journal; one that failed half-way is removed again, as
// nothing has changed under it.
FileHandle BeginJournal(DosFiles& files, const DosPath& prefix, const JournalRecord& record) {
    const DosPath pending = InSaveDirectory(prefix, PendingJournalFileName);
    const bool nameFree = !LookUp(files, pending).present;
    try {
        return WritePendingJournal(files, prefix, record);
    } catch (RuntimeError& failure) {
        if (!failure.cause) failure.cause = files.LastFailure();
        if (nameFree && RemoveJournal(files, prefix, PendingJournalFileName) == DosCode::Ok)
            static_cast<void>(files.CommitFolder(prefix.View()));
        throw;
    }
}

}  // namespace

InstallPlan PlanInstallation(DosFiles& files, const DosPath& prefix, const InstallRequest& request, CopyBlock buffer) {
    // Some thirty names looked up and a few files read: one look at the folder.
    const DosFiles::SteadyView view(files);
    RefuseOverChange(files, prefix);
    InstallPlan plan;
    plan.request = request;
    JournalRecord& record = plan.journal;
    record.kind = JournalKind::Installation;
    record.slot = request.slot;
    record.sourceCntrlName = request.sourceCntrlName;
    record.playerMode = request.playerMode == Players::Two ? Players::Two : Players::One;
    for (int k = 1; k <= ComponentCount; ++k) {
        const ComponentNames names(prefix, k, request.slot);
        const DosEntry slotEntry = LookUp(files, names.slotFile);
        const DosEntry backupEntry = LookUp(files, names.backup);
        // Both entries are what the evidence below starts from: the steady
        // view sees the folder as it was here.
        // A name held twice would make a file change without a backup; a
        // leftover name of an installation is in the way of this one.
        if (slotEntry.spellings > 1 || backupEntry.spellings > 1)
            StopOnName(DosCode::AccessDenied, names.slotFile, Refusal::CaseTwin);
        if (LookUp(files, names.parked).present) StopOnName(DosCode::AccessDenied, names.parked, Refusal::LeftOver);
        if (LookUp(files, names.newCopy).present) StopOnName(DosCode::AccessDenied, names.newCopy, Refusal::LeftOver);

        ComponentEvidence& evidence = record.components[static_cast<std::size_t>(k - 1)];
        if (slotEntry.present) {
            evidence.slotFile = FileEvidenceOf(files, names.slotFile, slotEntry, buffer);
            // A slot file that cannot be moved aside cannot be replaced.
            if (!evidence.slotFile.present) StopOnName(DosCode::AccessDenied, names.slotFile, Refusal::CannotMove);
        }
        if (backupEntry.present) {
            evidence.backup = FileEvidenceOf(files, names.backup, backupEntry, buffer);
            // A backup that cannot be given up keeps its name, which the slot file then cannot take.
            if (!evidence.backup.present && evidence.slotFile.present)
                StopOnName(DosCode::AccessDenied, names.backup, Refusal::CannotMove);
        }
    }
    const DosPath dirDat = InSaveDirectory(prefix, DirDatFileName);
    if (LookUp(files, dirDat).symbolicLink) StopOnName(DosCode::AccessDenied, dirDat, Refusal::IsALink);
    ReadDirectoryImage(files, prefix, record.directoryBefore);
    record.directoryAfter = SlotEntryUpdated(record.directoryBefore, request.slot, request.title, request.slotState,
                                             request.lastSaveNumber);
    plan.kept = PlanKeptRecordsFor(files, prefix, record);
    return plan;
}

void RunInstallation(DosFiles& files, const DosPath& prefix, const InstallPlan& plan, CopyBlock buffer,
                     InstallProgress& progress, Notices& notices, Heap& heap) {
    // The folder is held, and every change is the host's to refuse where a
    // name is in its way (an exclusive create, a rename that does not
    // replace): the listing is checked once, and follows our own changes.
    const DosFiles::SteadyView view(files);
    JournalRecord record = plan.journal;
    const int slot = plan.request.slot;
    std::string_view journal = PendingJournalFileName;
    TidyFailure tidy;
    UnderJournal(files, prefix, record, journal, heap, [&] {
        // The slot's record kept, the new copies and then the journal that
        // names them, under names of their own; the journal on stable
        // storage before it takes its name, and all of them before the first
        // of the slot's names changes. A cut before the journal has its name
        // leaves only copies, which the next start removes; one after leaves
        // copies the next start may find half written, and removes as well.
        // The host copies the rest of each file after its first block (and
        // the bytes up to the next page), and commits it once whole, while
        // the next one's first block is written; then come the journal and
        // the folder.
        OpenFiles copies(files);
        OpenFiles sources(files);
        int made = 0;  // components
        bool keptWritten = false, journalWritten = false;
        const auto nextItem = [&](DosBatchItem& item) {
            if (!keptWritten) {
                // The slot's record as it was, kept with the backups the
                // change leaves. The batch takes its handle over, which
                // leaves the copies, their sources and the journal all the
                // handles DOS gives.
                keptWritten = true;
                item.handle = WriteChangedRecords(files, prefix, plan.kept);
                item.closeOnceCommitted = true;
                return true;
            }
            if (made == ComponentCount) {
                if (journalWritten) return false;
                item.handle = BeginJournal(files, prefix, record);
                copies.Add(item.handle);
                journalWritten = true;
                return true;
            }
            const int k = ++made;
            progress.Show(InstallStep::MakingBackup, BackupComponentName(k, slot).View());
            progress.Show(InstallStep::MakingSlotFile, SlotComponentName(k, slot).View());
            const ComponentNames names(prefix, k, slot);
            FileHandle output = -1;
            Check(files.CreateNew(names.newCopy.View(), output));
            copies.Add(output);
            FileHandle input = -1;
            Check(files.Open(
                InSaveDirectory(prefix, SourceComponentName(plan.request.sourceCntrlName.View(), k).View()).View(),
                input));
            sources.Add(input);
            std::uint64_t rest = 0;
            record.components[static_cast<std::size_t>(k - 1)].newCopy =
                WriteFirstBlock(files, input, output, k, plan.request.playerMode, buffer, rest);
            item = {rest > 0 ? input : -1, output, rest};
            return true;
        };
        // Once the journal is on stable storage, and while the copies may
        // still be on their way, it takes its name, which reaches stable
        // storage with the folder's entries of the new copies.
        Check(files.CommitAsTheyCome(nextItem, prefix.View(), [&] {
            NameJournal(files, prefix);
            journal = JournalFileName;
        }));
        Check(sources.CloseAll());
        Check(copies.CloseAll());

        for (int k = 1; k <= ComponentCount; ++k) {
            const ComponentNames names(prefix, k, slot);
            const ComponentEvidence& evidence = EvidenceOf(record, k);
            // The older backup is only parked: it is given up once the new savegame is complete.
            if (evidence.backup.present) Check(files.Rename(names.backup.View(), names.parked.View()));
            if (evidence.slotFile.present) Check(files.Rename(names.slotFile.View(), names.backup.View()));
            Check(files.Rename(names.newCopy.View(), names.slotFile.View()));
        }
        progress.Show(InstallStep::UpdatingDirectory, "");
        FileHandle directory = -1;
        Check(OpenSlotDirectoryForWriting(files, prefix, directory));
        OpenFiles written(files);
        written.Add(directory);
        WriteDirectoryChanges(files, directory, record.directoryBefore, record.directoryAfter);
        SecondCopyGuard settled(files, prefix, plan.kept);
        written.Add(WriteSettledRecords(files, prefix, plan.kept));
        // The older backups are given up now, and their names go to stable
        // storage with the new ones and dir.dat: the journal undoes the
        // change if a cut leaves the names but not dir.dat, or finishes it
        // once an older backup is gone, the renames a cut lost included (a
        // file system may write a folder's changes in any order). One that
        // will not go stays parked, and with it the journal, for the next
        // start to give it up.
        for (int k = 1; k <= ComponentCount; ++k) {
            const ComponentNames names(prefix, k, slot);
            if (EvidenceOf(record, k).backup.present) tidy.Note(files, names.parked, files.Delete(names.parked.View()));
        }
        Check(files.CommitTogether(written.Handles(), prefix.View()));
        Check(written.CloseAll());
        settled.Committed();
    });

    // The new savegame is complete: the journal goes, and a failure there
    // costs nothing; a journal found whose change is complete is removed.
    if (tidy.code == DosCode::Ok)
        tidy.Note(files, InSaveDirectory(prefix, JournalFileName), RemoveJournal(files, prefix, JournalFileName));
    if (tidy.code != DosCode::Ok)
        notices.push_back({Notice::Kind::TidyFailed, BareName(tidy.name), "", "", tidy.message, ""});
}

void RenumberSlots(DosFiles& files, const DosPath& prefix, DirDatContents& directory, Heap& heap) {
    JournalRecord record;
    record.kind = JournalKind::Renumbering;
    const DosPath dirDat = InSaveDirectory(prefix, DirDatFileName);
    if (LookUp(files, dirDat).symbolicLink) StopOnName(DosCode::AccessDenied, dirDat, Refusal::IsALink);
    RefuseOverChange(files, prefix);
    ReadDirectoryImage(files, prefix, record.directoryBefore);
    record.directoryAfter = RenumberedImage(record.directoryBefore);
    DecodeDirectory(record.directoryBefore, directory);
    const FileHandle pending = BeginJournal(files, prefix, record);
    std::string_view journal = PendingJournalFileName;
    UnderJournal(files, prefix, record, journal, heap, [&] {
        OpenFiles journalFile(files);
        journalFile.Add(pending);
        Check(files.CommitTogether(journalFile.Handles(), prefix.View()));
        Check(journalFile.CloseAll());
        ActivateJournal(files, prefix);
        journal = JournalFileName;
        FileHandle handle = -1;
        Check(OpenSlotDirectoryForWriting(files, prefix, handle));
        OpenFiles written(files);
        written.Add(handle);
        WriteDirectoryChanges(files, handle, record.directoryBefore, record.directoryAfter);
        Check(files.Commit(handle));
        Check(written.CloseAll());
    });
    DecodeDirectory(record.directoryAfter, directory);
    // The journal's going need not be on stable storage: a journal found
    // whose change is complete is simply removed.
    Check(RemoveJournal(files, prefix, JournalFileName));
}

}  // namespace s2
