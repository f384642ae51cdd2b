#include "catalogue/slot_directory.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "catalogue/checked_file.hpp"
#include "catalogue/runtime_error.hpp"
#include "catalogue/slot_journal.hpp"

namespace s2 {
namespace {

DosPath DirDatPath(const DosPath& prefix) {
    DosPath path = prefix;
    path.Append("dir.dat");
    return path;
}

// The header and the eleven records of dir.dat's first 631 bytes.
void DecodeDirectory(const std::array<std::uint8_t, DirDat::Size>& image, SlotDirectory& directory) {
    directory.LastSaveNumber = ReadInt32(image.data());
    for (int k = 0; k < SlotCount; ++k)
        std::copy_n(image.begin() + DirDat::RecordOffset(k), DirDat::RecordSize,
                    directory.records[static_cast<std::size_t>(k)].begin());
}

void EncodeDirectory(const SlotDirectory& directory, std::array<std::uint8_t, DirDat::Size>& image) {
    WriteInt32(image.data(), directory.LastSaveNumber);
    for (int k = 0; k < SlotCount; ++k)
        std::copy(directory.records[static_cast<std::size_t>(k)].begin(), directory.records[static_cast<std::size_t>(k)].end(),
                  image.begin() + DirDat::RecordOffset(k));
}

void ReadDirectory(DosFiles& files, const DosPath& prefix, SlotDirectory& directory) {
    std::array<std::uint8_t, DirDat::Size> image{};
    ReadDirectoryImage(files, prefix, image);
    DecodeDirectory(image, directory);
}

}  // namespace

ShortText<16> SlotLabel(std::int32_t saveNumber) {
    ShortText<16> label("#");
    label.Append(std::to_string(saveNumber));
    if (saveNumber < 1000) label.Append(' ');
    if (saveNumber < 100) label.Append(' ');
    if (saveNumber < 10) label.Append(' ');
    return label;
}

ShortText<34> SlotTitleText(const std::uint8_t* title) {
    return ShortText<34>(ZeroEndedText(title, DirDat::TitleSize));
}

std::int32_t SaveNumberOf(const SlotRecord& record) { return ReadInt32(record.data() + DirDat::SaveNumberOffset); }

SlotLine SlotLineOf(const SlotRecord& record) {
    const std::int32_t saveNumber = SaveNumberOf(record);
    if (saveNumber == 0) return SlotLine(EmptySlotLine);
    SlotLine line(SlotLabel(saveNumber).View());
    line.Append(' ').Append(SlotTitleText(record.data() + DirDat::TitleOffset).View());
    return line;
}

void LoadSlotDirectory(DosFiles& files, const DosPath& prefix, SlotTables& tables) {
    ReadDirectory(files, prefix, tables.directory);
    for (int k = 0; k < SlotCount; ++k)
        tables.SlotLines[static_cast<std::size_t>(k)] = SlotLineOf(tables.directory.records[static_cast<std::size_t>(k)]);
}

void RenumberSlots(DosFiles& files, const DosPath& prefix, SlotDirectory& directory) {
    SlotJournal journal;
    journal.kind = JournalKind::Renumbering;
    ReadDirectoryImage(files, prefix, journal.directoryBefore);
    DecodeDirectory(journal.directoryBefore, directory);
    for (int k = 0; k < SlotCount; ++k)
        WriteInt32(directory.records[static_cast<std::size_t>(k)].data() + DirDat::SaveNumberOffset, k + 1);
    directory.LastSaveNumber = SlotCount;
    std::array<std::uint8_t, DirDat::Size> image{};
    EncodeDirectory(directory, image);

    // One write of the whole image, under a journal that holds the old one:
    // the file is wholly old or wholly new, whenever the program is cut off.
    BeginJournal(files, prefix, journal);
    try {
        CheckedFile file(files);
        file.Open(DirDatPath(prefix).View());
        Check(files.Write(file.Handle(), image.data(), image.size()));
        Check(files.Commit(file.Handle()));
        file.Close();
    } catch (RuntimeError& failure) {
        std::uint16_t undo = RollBack(files, prefix, journal);
        if (undo == DosCode::Ok) undo = EndJournal(files, prefix);
        failure.undoCode = undo;
        throw;
    }
    Check(EndJournal(files, prefix));
    Check(files.CommitFolder(prefix.View()));
}

void UpdateSlotEntry(DosFiles& files, const DosPath& prefix, SlotDirectory& directory, int slot,
                     const std::array<std::uint8_t, DirDat::TitleSize>& title, bool empty) {
    CheckedFile file(files);
    file.Open(DirDatPath(prefix).View());
    const FileHandle handle = file.Handle();
    if (empty) {
        directory.LastSaveNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(directory.LastSaveNumber) + 1);
        std::uint8_t number[4];
        WriteInt32(number, directory.LastSaveNumber);
        Check(files.Write(handle, number, sizeof number));
        Check(files.Seek(handle, DirDat::RecordOffset(slot) + DirDat::FlagsOffset));
        Check(files.Write(handle, NewSlotFlags.data(), NewSlotFlags.size()));
        Check(files.Write(handle, number, sizeof number));
    }
    const std::size_t length = ZeroEndedText(title.data(), DirDat::TitleSize - 1).size();
    Check(files.Seek(handle, DirDat::RecordOffset(slot) + DirDat::TitleOffset));
    Check(files.Write(handle, title.data(), length + 1));
    Check(files.Commit(handle));
    file.Close();
}

}  // namespace s2
