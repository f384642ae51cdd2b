#pragma once
// The steps every change of the save directory takes, the installation,
// the renumbering and the restore, as they run and as the start finishes
// or undoes them: the names of a component, the evidence of a file, a
// rename cut off half-way, dir.dat between a journal's two images, the
// refusal over a journal left standing.

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/component_files.hpp"
#include "catalogue/slot_directory.hpp"
#include "install/file_evidence.hpp"
#include "install/journal.hpp"
#include "install/notices.hpp"
#include "platform/dos/dos_files.hpp"

namespace s2 {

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

inline const ComponentEvidence& EvidenceOf(const JournalRecord& record, int component) {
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

// Keeps the first failure of a step that only tidies up (an older backup
// given up, a journal removed), with the name and the system's words for it.
class TidyFailure {
public:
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

// The source's file of one component, as the journal names the source.
DosPath SourceOf(const DosPath& prefix, const JournalRecord& record, int component);

// What a name holds, as far as a change can tell: evidence only for a file
// that was opened, not through a link (a slot file's link is followed), and read.
struct FoundFile {
    bool present = false;
    std::optional<FileEvidence> evidence;
    bool Is(const FileEvidence& expected) const {
        return present && evidence && expected.present && *evidence == expected;
    }
};
FoundFile FindFile(DosFiles& files, const DosPath& path, CopyBlock buffer);
// The evidence of a file a change found and will move: it opens for reading
// and writing, as the slot's files must; a slot file's link is followed to
// the file it leads to. Not present when it cannot be opened so, or only
// through a link.
FileEvidence FileEvidenceOf(DosFiles& files, const DosPath& path, CopyBlock buffer);
// The same for a name whose entry a look-up in the running steady view has just found.
FileEvidence FileEvidenceOf(DosFiles& files, const DosPath& path, const DosEntry& entry, CopyBlock buffer);

// A rename that fell back to link and unlink and was cut off between the
// two leaves one file under both names: the name it was going to is dropped.
[[nodiscard]] std::uint16_t HealRename(DosFiles& files, const DosPath& from, const DosPath& to);

// Where dir.dat stands between a journal's two images: only the bytes the
// change makes different count; a byte that is neither its old nor its new
// value was written by someone else.
enum class DirectoryStand { AsBefore, Partly, AsAfter, Changed };
DirectoryStand DirectoryStandOf(const DirDatImage& now, const JournalRecord& record);
// dir.dat's first bytes as they are now: 0, or the failure's code.
[[nodiscard]] std::uint16_t ReadDirectoryAsItIs(DosFiles& files, const DosPath& prefix, DirDatImage& image);
// Gives the bytes the change makes different their value before it
// (AsBefore) or after it (AsAfter), on stable storage; the others stay as
// they stand.
[[nodiscard]] std::uint16_t SetDirectoryTo(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                           const DirDatImage& now, DirectoryStand stand);
// dir.dat opened for writing only, never through a link: a link named
// dir.dat is refused, whoever put it there.
[[nodiscard]] std::uint16_t OpenSlotDirectoryForWriting(DosFiles& files, const DosPath& prefix, FileHandle& handle);
// A journal of another change, pending or not, that the start could not put
// right stops a new one before it begins: AccessDenied.
void RefuseOverChange(DosFiles& files, const DosPath& prefix);

// True when a notice from index from on says that a journal was kept for
// the person: the change it names is left as it stands.
bool KeptJournalNoticed(const Notices& notices, std::size_t from);

}  // namespace s2
