#include "install/slot_transaction.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "install/file_evidence.hpp"
#include "install/notices.hpp"
#include "install/slot_restore.hpp"
#include "install/transaction_steps.hpp"
#include "platform/dos/checked_file.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {
namespace {

// The four names of one component of the slot.
struct ComponentNames {
    DosPath slotFile, backup, parked, newCopy;
    ComponentNames(const DosPath& prefix, int component, int slot)
        : slotFile(Path(prefix, component, slot, ComponentRole::Slot)),
          backup(Path(prefix, component, slot, ComponentRole::Backup)),
          parked(Path(prefix, component, slot, ComponentRole::Parked)),
          newCopy(Path(prefix, component, slot, ComponentRole::NewCopy)) {}

private:
    static DosPath Path(const DosPath& prefix, int component, int slot, ComponentRole role) {
        return InSaveDirectory(prefix, ComponentFileName(component, slot, role).View());
    }
};

const ComponentEvidence& EvidenceOf(const JournalRecord& record, int component) {
    return record.components[static_cast<std::size_t>(component - 1)];
}

// Keeps the first failure and goes on: an undo does all it can.
class FirstFailure {
public:
    void Note(std::uint16_t code) {
        if (first_ == DosCode::Ok) first_ = code;
    }
    [[nodiscard]] std::uint16_t Code() const { return first_; }

private:
    std::uint16_t first_ = DosCode::Ok;
};

// HealRename (see transaction_steps.hpp), for the undo here.
[[nodiscard]] std::uint16_t HealHalfRename(DosFiles& files, const DosPath& from, const DosPath& to) {
    if (!files.SameFile(from.View(), to.View())) return DosCode::Ok;
    return files.Delete(to.View());
}

// What one component's four names hold, and how the files that may be new
// copies stand to the source: the slot file's only where its quick evidence
// is the new copy's.
struct ComponentFiles {
    Fingerprint slotFile, backup, parked, newCopy;
    CopyMatch slotFileCopy = CopyMatch::Differs;
    CopyMatch newCopyCopy = CopyMatch::Differs;
};

DosPath SourceOf(const DosPath& prefix, const JournalRecord& record, int component) {
    return InSaveDirectory(prefix, SourceComponentName(record.sourceCntrlName.View(), component).View());
}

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

// How far one component got, read off its names: the older backup parked,
// the slot file moved to the backup's name, the new copy in the slot file's
// place. Each name's file must be the one that step leaves there, and a file
// the plan found must still be somewhere; the first name for which that
// fails is the component's stranger.
struct ComponentProgress {
    bool parked = false, moved = false, placed = false, newCopyWaiting = false;
    bool backupStillOlder = false;  // the older backup, never parked, still under its name
    std::string stranger;           // a name holding a file the change did not leave there
    // With stranger: the source that is gone, so that the file may be the
    // new copy but cannot be shown to be.
    bool sourceGone = false;
};

// The component as a complete installation leaves it, its older backup
// perhaps already given up.
bool CompleteComponent(const ComponentFiles& now, const ComponentEvidence& evidence) {
    return now.slotFile.Is(evidence.newCopy) && !now.newCopy.present &&
           (evidence.slotFile.present
                ? now.backup.Is(evidence.slotFile)
                : !now.backup.present || !evidence.backup.present || now.backup.Is(evidence.backup)) &&
           (!now.parked.present || now.parked.Is(evidence.backup));
}

ComponentProgress ReadProgress(const ComponentFiles& now, const ComponentNames& names,
                               const ComponentEvidence& evidence) {
    ComponentProgress progress;
    auto strange = [&progress](const DosPath& path, bool isStrange, bool sourceGone = false) {
        if (!isStrange || !progress.stranger.empty()) return;
        progress.stranger = std::string(path.View());
        progress.sourceGone = sourceGone;
    };
    progress.parked = evidence.backup.present && now.parked.present;
    strange(names.parked, progress.parked && !now.parked.Is(evidence.backup));
    // The slot file can move only once the backup's name is free.
    progress.moved = evidence.slotFile.present && now.backup.present && (!evidence.backup.present || progress.parked);
    strange(names.backup, progress.moved && !now.backup.Is(evidence.slotFile));
    progress.backupStillOlder = evidence.backup.present && !progress.parked && now.backup.present;
    strange(names.backup, progress.backupStillOlder && !now.backup.Is(evidence.backup));
    strange(names.backup, evidence.backup.present && !progress.parked && !now.backup.present);
    // The new copy can take the slot file's name only once it is free.
    progress.placed = now.slotFile.present && (!evidence.slotFile.present || progress.moved);
    // The new copy in the slot file's place is dropped only when all of it
    // is the source's: the game saves with the sizes and the first block
    // it had.
    strange(names.slotFile, progress.placed && !now.slotFile.Is(evidence.newCopy));
    strange(names.slotFile, progress.placed && now.slotFileCopy != CopyMatch::Whole,
            now.slotFileCopy == CopyMatch::NoSource);
    const bool slotFileStays = evidence.slotFile.present && !progress.moved;
    strange(names.slotFile, slotFileStays && !now.slotFile.Is(evidence.slotFile));
    // A new copy that waits is a copy of the source, perhaps cut off before
    // it was all on the disk: it is dropped when what it holds is the
    // source's. One beside a new copy in the slot file's place is someone
    // else's.
    progress.newCopyWaiting = now.newCopy.present;
    strange(names.newCopy, now.newCopy.present && progress.placed);
    strange(names.newCopy,
            now.newCopy.present && now.newCopyCopy != CopyMatch::Whole && now.newCopyCopy != CopyMatch::Begun,
            now.newCopyCopy == CopyMatch::NoSource);
    return progress;
}

// Where dir.dat stands between the two images: only the bytes the change
// makes different count; a byte that is neither its old nor its new value
// was written by someone else.
enum class DirectoryProgress { AsBefore, Partly, AsAfter, Changed };

DirectoryProgress ReadDirectoryProgress(const DirDatImage& now, const JournalRecord& record) {
    bool anyOld = false, anyNew = false;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (record.directoryBefore[i] == record.directoryAfter[i]) continue;
        if (now[i] == record.directoryBefore[i])
            anyOld = true;
        else if (now[i] == record.directoryAfter[i])
            anyNew = true;
        else
            return DirectoryProgress::Changed;
    }
    if (anyOld && anyNew) return DirectoryProgress::Partly;
    return anyNew ? DirectoryProgress::AsAfter : DirectoryProgress::AsBefore;
}

// dir.dat opened for writing only, never through a link: a link named
// dir.dat is refused, whoever put it there.
[[nodiscard]] std::uint16_t OpenDirectoryForWriting(DosFiles& files, const DosPath& prefix, FileHandle& handle) {
    return files.Open(InSaveDirectory(prefix, DirDatFileName).View(), handle, LinkPolicy::NoFollow);
}

// Gives the bytes the change makes different their value before it (or,
// with after, once it is made), on stable storage; the others stay as they
// stand. One descriptor reads, another writes.
[[nodiscard]] std::uint16_t SetDirectory(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                         const DirDatImage& now, bool after) {
    const DirDatImage& target = after ? record.directoryAfter : record.directoryBefore;
    DirDatImage restored = now;
    for (std::size_t i = 0; i < now.size(); ++i)
        if (record.directoryBefore[i] != record.directoryAfter[i]) restored[i] = target[i];
    if (restored == now) return DosCode::Ok;
    FileHandle handle = -1;
    if (const std::uint16_t code = OpenDirectoryForWriting(files, prefix, handle)) return code;
    std::uint16_t code = DosCode::Ok;
    try {
        WriteDirectoryChanges(files, handle, now, restored);
    } catch (const RuntimeError& failure) {
        code = failure.code;
    }
    if (code == DosCode::Ok) code = files.Commit(handle);
    const std::uint16_t closed = files.Close(handle);
    return code != DosCode::Ok ? code : closed;
}

[[nodiscard]] std::uint16_t ReadDirectoryNow(DosFiles& files, const DosPath& prefix, DirDatImage& image) {
    try {
        ReadDirectoryImage(files, prefix, image);
    } catch (const RuntimeError& failure) {
        return failure.code;
    }
    return DosCode::Ok;
}

// The whole picture of a change that is under way: every component's
// progress and dir.dat's, and the first stranger found.
struct TransactionProgress {
    std::array<ComponentProgress, ComponentCount> components{};
    DirectoryProgress directory = DirectoryProgress::AsBefore;
    DirDatImage directoryNow{};
    std::string stranger;
    std::string strangerSourceGone;  // the source, gone, that would show the stranger to be the new copy
    // Every new copy in place and an older backup given up: the change can
    // only go forward, dir.dat too if it is not yet all new.
    bool olderGivenUp = false;
    bool Complete() const {
        return (directory == DirectoryProgress::AsAfter || olderGivenUp) &&
               std::all_of(components.begin(), components.end(), [](const ComponentProgress& c) { return c.placed; });
    }
};

[[nodiscard]] std::uint16_t ReadTransaction(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                            CopyBlock buffer, TransactionProgress& progress) {
    if (const std::uint16_t code = ReadDirectoryNow(files, prefix, progress.directoryNow)) return code;
    progress.directory = ReadDirectoryProgress(progress.directoryNow, record);
    if (progress.directory == DirectoryProgress::Changed) progress.stranger = std::string(DirDatFileName);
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
        failure.Note(HealHalfRename(files, names.slotFile, names.backup));
        failure.Note(HealHalfRename(files, names.backup, names.parked));
        failure.Note(HealHalfRename(files, names.newCopy, names.slotFile));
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
    if (complete && (progress.directory == DirectoryProgress::AsAfter ||
                     (olderGivenUp && progress.directory != DirectoryProgress::Changed))) {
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
    for (int k = 1; k <= ComponentCount; ++k) {
        ComponentProgress& component = progress.components[static_cast<std::size_t>(k - 1)];
        component = ReadProgress(now[static_cast<std::size_t>(k - 1)], ComponentNames(prefix, k, record.slot),
                                 EvidenceOf(record, k));
        if (!progress.stranger.empty() || component.stranger.empty()) continue;
        progress.stranger = component.stranger;
        if (component.sourceGone)
            progress.strangerSourceGone = std::string(SourceComponentName(record.sourceCntrlName.View(), k).View());
    }
    return failure.Code();
}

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
    if (failure.Code() == DosCode::Ok) failure.Note(SetDirectory(files, prefix, record, progress.directoryNow, false));
    return failure.Code();
}

// Finishes a complete installation: the older backups are given up. Returns
// the name that could not be deleted and the code, or an empty name.
class TidyFailure {
public:
    // Keeps the first failure, with the system's words for it.
    void Note(DosFiles& files, const DosPath& path, std::uint16_t failed) {
        if (failed == DosCode::Ok || code != DosCode::Ok) return;
        name = std::string(path.View());
        code = failed;
        message = files.LastFailure().hostMessage;
    }
    std::string name;
    std::uint16_t code = DosCode::Ok;
    std::string message;
};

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

std::unique_ptr<std::uint8_t[]> TakeBuffer() {
    auto buffer = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[CopyBufferSize]);
    if (!buffer) Stop(DosCode::HeapOverflow);
    return buffer;
}

// The evidence of a file the plan found and will move: it opens for reading
// and writing, as the slot's files must; a slot file's link is followed to
// the file it leads to.
FileEvidence EvidenceOfExisting(DosFiles& files, const DosPath& path, CopyBlock buffer) {
    const Fingerprint print = TakeFingerprint(files, path, buffer);
    return print.identified ? print.evidence : FileEvidence{};
}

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
    return FileEvidence{true, size, Crc32(buffer.data(), block)};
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

// Removes the slot's new copies, which are only copies of the source.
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

// Reads where the change stands and puts everything back; the code of the
// first failure on the way, or 0 (then the journal is gone too). While the
// journal is pending, none of the slot's names has changed: the new copies,
// whole or not, and the journal go. A change that has given up an older
// backup cannot be put back without losing it: it stays for the next start
// to finish, and the code is cause's.
[[nodiscard]] std::uint16_t Undo(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                 std::string_view journal, std::uint16_t cause) {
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
        auto buffer = TakeBuffer();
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

// Runs step under the journal, which is pending until step activates it: a
// failure puts the save directory back first.
template <typename Step>
void UnderJournal(DosFiles& files, const DosPath& prefix, const JournalRecord& record, const std::string_view& journal,
                  Step step) {
    try {
        step();
    } catch (RuntimeError& failure) {
        if (!failure.cause) failure.cause = files.LastFailure();
        failure.undoCode = Undo(files, prefix, record, journal, failure.code);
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

// A journal of another change, pending or not, that the start could not put
// right stops a new one before it begins.
void RefuseOverJournal(DosFiles& files, const DosPath& prefix) {
    for (const std::string_view name : {JournalFileName, PendingJournalFileName}) {
        const DosPath path = InSaveDirectory(prefix, name);
        if (LookUp(files, path).present) StopOnName(DosCode::AccessDenied, path, Refusal::LeftOver);
    }
}

// The start's removal of new copies that are not all on record: a file
// under a new copy's name goes only when what it holds is still in a
// source, the one the journal names (record) or, with none, any of the
// folder's; another stays, and a notice names it.
[[nodiscard]] std::uint16_t DropProvenCopies(DosFiles& files, const DosPath& prefix, int slot,
                                             const JournalRecord* record, int& dropped, Notices& notices) {
    auto buffer = TakeBuffer();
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
void RecoverPendingJournal(DosFiles& files, const DosPath& prefix, Notices& notices) {
    const DosPath pending = InSaveDirectory(prefix, PendingJournalFileName);
    JournalRecord record;
    const JournalState state = ReadJournal(files, prefix, PendingJournalFileName, record);
    if (state == JournalState::Absent) return;
    if (state == JournalState::NotAFile) StopOnName(DosCode::AccessDenied, pending, Refusal::JournalNotAFile);
    int dropped = 0;
    const bool known = state == JournalState::Readable;
    for (int slot = 0; slot < SlotCount; ++slot)
        if (!known || (record.kind == JournalKind::Installation && slot == record.slot))
            Check(DropProvenCopies(files, prefix, slot, known ? &record : nullptr, dropped, notices));
    if (known || PendingJournalBegun(files, pending)) {
        Check(RemoveJournal(files, prefix, PendingJournalFileName));
    } else {
        notices.push_back({Notice::Kind::NotOurs, std::string(PendingJournalFileName), "", "", "", ""});
    }
    Check(files.CommitFolder(prefix.View()));
}

// The start after a cut once the journal had its name: finishes the change
// or undoes it, where every file shows it is the one the change left.
void RecoverJournal(DosFiles& files, const DosPath& prefix, Notices& notices) {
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
    if (record.kind == JournalKind::Restore) return RecoverRestore(files, prefix, record, notices);
    auto buffer = TakeBuffer();
    TransactionProgress progress;
    Check(ReadTransaction(files, prefix, record, CopyBlock(buffer.get(), CopyBufferSize), progress));
    if (!progress.stranger.empty()) {
        const bool installation = record.kind == JournalKind::Installation;
        const Notice::Kind kind = !installation                         ? Notice::Kind::StrangerAfterRenumbering
                                  : progress.strangerSourceGone.empty() ? Notice::Kind::Stranger
                                                                        : Notice::Kind::SourceGone;
        const KeptJournal kept = KeepJournal(files, prefix);
        notices.push_back({kind, BareName(progress.stranger),
                           std::string(SlotFileNumbers[static_cast<std::size_t>(record.slot)]), kept.name,
                           kept.systemMessage, progress.strangerSourceGone});
        return;
    }
    if (progress.Complete()) {
        Check(SetDirectory(files, prefix, record, progress.directoryNow, true));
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

InstallPlan PlanInstallation(DosFiles& files, const DosPath& prefix, const InstallRequest& request, CopyBlock buffer) {
    // Some thirty names looked up and a few files read: one look at the folder.
    const DosFiles::SteadyView view(files);
    RefuseOverJournal(files, prefix);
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
        // A name held twice would make a file change without a backup; a
        // leftover name of an installation is in the way of this one.
        if (slotEntry.spellings > 1 || backupEntry.spellings > 1)
            StopOnName(DosCode::AccessDenied, names.slotFile, Refusal::CaseTwin);
        if (LookUp(files, names.parked).present) StopOnName(DosCode::AccessDenied, names.parked, Refusal::LeftOver);
        if (LookUp(files, names.newCopy).present) StopOnName(DosCode::AccessDenied, names.newCopy, Refusal::LeftOver);

        ComponentEvidence& evidence = record.components[static_cast<std::size_t>(k - 1)];
        if (slotEntry.present) {
            evidence.slotFile = EvidenceOfExisting(files, names.slotFile, buffer);
            // A slot file that cannot be moved aside cannot be replaced.
            if (!evidence.slotFile.present) StopOnName(DosCode::AccessDenied, names.slotFile, Refusal::CannotMove);
        }
        if (backupEntry.present) {
            evidence.backup = EvidenceOfExisting(files, names.backup, buffer);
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
                     InstallProgress& progress, Notices& notices) {
    // The folder is held, and every change is the host's to refuse where a
    // name is in its way (an exclusive create, a rename that does not
    // replace): the listing is checked once, and follows our own changes.
    const DosFiles::SteadyView view(files);
    JournalRecord record = plan.journal;
    const int slot = plan.request.slot;
    std::string_view journal = PendingJournalFileName;
    TidyFailure tidy;
    UnderJournal(files, prefix, record, journal, [&] {
        // The new copies and then the journal that names them, under names
        // of their own; the journal on stable storage before it takes its
        // name, and all of them before the first of the slot's names
        // changes. A cut before the journal has its name leaves only
        // copies, which the next start removes; one after leaves copies the
        // next start may find half written, and removes as well. The host
        // copies the rest of each file after its first block, and commits
        // it once whole, while the next one's first block is written; then
        // come the journal and the folder.
        OpenFiles copies(files);
        OpenFiles sources(files);
        int made = 0;  // components
        bool journalWritten = false;
        {
            // The slot's record as it was, kept with the backups the change
            // leaves, on stable storage on its own: the batch below holds as
            // many files open as DOS gives.
            OpenFiles kept(files);
            kept.Add(WriteChangedRecords(files, prefix, plan.kept));
            Check(files.Commit(kept.Handles().front()));
            Check(kept.CloseAll());
        }
        const auto nextItem = [&](DosBatchItem& item) {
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
        // A file system may write a folder's changes in any order: the new
        // names are on stable storage before an older backup may go, or a
        // cut could keep its deletion and lose a rename that replaced it.
        bool parkedAny = false;
        for (int k = 1; k <= ComponentCount; ++k) parkedAny = parkedAny || EvidenceOf(record, k).backup.present;
        if (parkedAny) Check(files.CommitFolder(prefix.View()));

        progress.Show(InstallStep::UpdatingDirectory, "");
        FileHandle directory = -1;
        Check(OpenDirectoryForWriting(files, prefix, directory));
        OpenFiles written(files);
        written.Add(directory);
        WriteDirectoryChanges(files, directory, record.directoryBefore, record.directoryAfter);
        SecondCopyGuard settled(files, prefix, plan.kept);
        written.Add(WriteSettledRecords(files, prefix, plan.kept));
        // The older backups are given up now, and their names go to stable
        // storage with the new ones and dir.dat: the journal undoes the
        // change if a cut leaves the names but not dir.dat, or finishes it
        // once an older backup is gone. One that will not go stays parked,
        // and with it the journal, for the next start to give it up.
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

void RenumberSlots(DosFiles& files, const DosPath& prefix, DirDatContents& directory) {
    JournalRecord record;
    record.kind = JournalKind::Renumbering;
    const DosPath dirDat = InSaveDirectory(prefix, DirDatFileName);
    if (LookUp(files, dirDat).symbolicLink) StopOnName(DosCode::AccessDenied, dirDat, Refusal::IsALink);
    RefuseOverJournal(files, prefix);
    ReadDirectoryImage(files, prefix, record.directoryBefore);
    record.directoryAfter = RenumberedImage(record.directoryBefore);
    DecodeDirectory(record.directoryBefore, directory);
    const FileHandle pending = BeginJournal(files, prefix, record);
    std::string_view journal = PendingJournalFileName;
    UnderJournal(files, prefix, record, journal, [&] {
        OpenFiles journalFile(files);
        journalFile.Add(pending);
        Check(files.CommitTogether(journalFile.Handles(), prefix.View()));
        Check(journalFile.CloseAll());
        ActivateJournal(files, prefix);
        journal = JournalFileName;
        FileHandle handle = -1;
        Check(OpenDirectoryForWriting(files, prefix, handle));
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

void RecoverSaveDirectory(DosFiles& files, const DosPath& prefix, Notices& notices) {
    // Some hundred names looked up, of which nearly all are absent: one look at the folder.
    const DosFiles::SteadyView view(files);
    const bool journaled = LookUp(files, InSaveDirectory(prefix, JournalFileName)).present ||
                           LookUp(files, InSaveDirectory(prefix, PendingJournalFileName)).present;
    const std::size_t noticesBefore = notices.size();
    RecoverJournal(files, prefix, notices);
    RecoverPendingJournal(files, prefix, notices);
    // With no change under way, the kept records are those of the last one
    // that was finished; a journal kept for the person keeps them as they are.
    if (KeptJournalNoticed(notices, noticesBefore)) return;
    Check(SettleKeptRecords(files, prefix, KeptSettle::Back));
    if (journaled) return;
    // New copies with no journal at all: an installation was cut off before
    // it wrote one, when nothing of the slot had changed.
    int dropped = 0;
    for (int slot = 0; slot < SlotCount; ++slot)
        Check(DropProvenCopies(files, prefix, slot, nullptr, dropped, notices));
    if (dropped > 0) Check(files.CommitFolder(prefix.View()));
}

}  // namespace s2

namespace s2 {

FoundFile FindFile(DosFiles& files, const DosPath& path, CopyBlock buffer) {
    const Fingerprint print = TakeFingerprint(files, path, buffer);
    FoundFile found;
    found.present = print.present;
    if (print.identified) found.evidence = print.evidence;
    return found;
}

FileEvidence FileEvidenceOf(DosFiles& files, const DosPath& path, CopyBlock buffer) {
    return EvidenceOfExisting(files, path, buffer);
}

std::uint16_t HealRename(DosFiles& files, const DosPath& from, const DosPath& to) {
    return HealHalfRename(files, from, to);
}

DirectoryStand DirectoryStandOf(const DirDatImage& now, const JournalRecord& record) {
    switch (ReadDirectoryProgress(now, record)) {
        case DirectoryProgress::AsBefore: return DirectoryStand::AsBefore;
        case DirectoryProgress::Partly: return DirectoryStand::Partly;
        case DirectoryProgress::AsAfter: return DirectoryStand::AsAfter;
        case DirectoryProgress::Changed: break;
    }
    return DirectoryStand::Changed;
}

std::uint16_t ReadDirectoryAsItIs(DosFiles& files, const DosPath& prefix, DirDatImage& image) {
    return ReadDirectoryNow(files, prefix, image);
}

std::uint16_t SetDirectoryTo(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                             const DirDatImage& now, DirectoryStand stand) {
    return SetDirectory(files, prefix, record, now, stand == DirectoryStand::AsAfter);
}

std::uint16_t OpenSlotDirectoryForWriting(DosFiles& files, const DosPath& prefix, FileHandle& handle) {
    return OpenDirectoryForWriting(files, prefix, handle);
}

void RefuseOverChange(DosFiles& files, const DosPath& prefix) { RefuseOverJournal(files, prefix); }

}  // namespace s2
