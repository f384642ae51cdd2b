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
void DecodeDirectory(const std::array<std::uint8_t, DirDat::Size>& image, DirDatContents& directory) {
    directory.LastSaveNumber = ReadInt32(image.data());
    for (int k = 0; k < SlotCount; ++k)
        std::copy_n(image.begin() + DirDat::RecordOffset(k), DirDat::RecordSize,
                    directory.SlotRecords[static_cast<std::size_t>(k)].begin());
}

void EncodeDirectory(const DirDatContents& directory, std::array<std::uint8_t, DirDat::Size>& image) {
    WriteInt32(image.data(), directory.LastSaveNumber);
    for (int k = 0; k < SlotCount; ++k) {
        const SlotRecord& record = directory.SlotRecords[static_cast<std::size_t>(k)];
        std::copy(record.begin(), record.end(), image.begin() + DirDat::RecordOffset(k));
    }
}

void ReadDirectory(DosFiles& files, const DosPath& prefix, DirDatContents& directory) {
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

SlotState SlotStateOf(const SlotLine& line) {
    return line.View().substr(0, 1) == " " ? SlotState::Empty : SlotState::Filled;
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
    ReadDirectory(files, prefix, tables.SlotDirectory);
    for (std::size_t k = 0; k < SlotCount; ++k) tables.SlotLines[k] = SlotLineOf(tables.SlotDirectory.SlotRecords[k]);
}

void RenumberSlots(DosFiles& files, const DosPath& prefix, DirDatContents& directory) {
    SlotJournal journal;
    journal.kind = JournalKind::Renumbering;
    ReadDirectoryImage(files, prefix, journal.directoryBefore);
    DecodeDirectory(journal.directoryBefore, directory);
    for (int k = 0; k < SlotCount; ++k)
        WriteInt32(directory.SlotRecords[static_cast<std::size_t>(k)].data() + DirDat::SaveNumberOffset, k + 1);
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

void UpdateSlotEntry(DosFiles& files, const DosPath& prefix, DirDatContents& directory, int slot,
                     const std::array<std::uint8_t, DirDat::TitleSize>& title, SlotState state) {
    CheckedFile file(files);
    file.Open(DirDatPath(prefix).View());
    const FileHandle handle = file.Handle();
    if (state == SlotState::Empty) {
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
