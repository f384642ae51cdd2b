#pragma once
// The steps of the installation's transaction that a restore of a slot
// takes as well: the evidence of a file, a rename cut off half-way, dir.dat
// between its two images, the refusal over a journal left standing. They
// live with the installation; these are their names for the other changes.

#include <cstdint>
#include <optional>

#include "catalogue/slot_directory.hpp"
#include "install/journal.hpp"
#include "install/notices.hpp"
#include "install/slot_transaction.hpp"
#include "platform/dos/dos_files.hpp"

namespace s2 {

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
// The evidence of a file a change found and will move; not present when it
// cannot be opened for reading and writing, or only through a link.
FileEvidence FileEvidenceOf(DosFiles& files, const DosPath& path, CopyBlock buffer);

// A rename that fell back to link and unlink and was cut off between the
// two leaves one file under both names: the name it was going to is dropped.
[[nodiscard]] std::uint16_t HealRename(DosFiles& files, const DosPath& from, const DosPath& to);

// Where dir.dat stands between a journal's two images.
enum class DirectoryStand { AsBefore, Partly, AsAfter, Changed };
DirectoryStand DirectoryStandOf(const DirDatImage& now, const JournalRecord& record);
// dir.dat's first bytes as they are now: 0, or the failure's code.
[[nodiscard]] std::uint16_t ReadDirectoryAsItIs(DosFiles& files, const DosPath& prefix, DirDatImage& image);
// Gives the bytes the change makes different their value before it
// (AsBefore) or after it (AsAfter), on stable storage.
[[nodiscard]] std::uint16_t SetDirectoryTo(DosFiles& files, const DosPath& prefix, const JournalRecord& record,
                                           const DirDatImage& now, DirectoryStand stand);
// dir.dat opened for writing, never through a link.
[[nodiscard]] std::uint16_t OpenSlotDirectoryForWriting(DosFiles& files, const DosPath& prefix, FileHandle& handle);
// Stops with AccessDenied when a journal, pending or not, is in the folder.
void RefuseOverChange(DosFiles& files, const DosPath& prefix);

// True when a notice from index from on says that a journal was kept for
// the person: the change it names is left as it stands.
bool KeptJournalNoticed(const Notices& notices, std::size_t from);

}  // namespace s2
