#include "catalogue/slot_directory.hpp"

#include <cstring>
#include <string>

#include "catalogue/runtime_error.hpp"

namespace s2 {
namespace {

DosPath DirDatPath(const DosPath& prefix) {
    DosPath path = prefix;
    path.Append("dir.dat");
    return path;
}

// Reads the header and the eleven records into directory and closes the file.
void ReadDirectory(DosFiles& files, const DosPath& prefix, SlotDirectory& directory) {
    FileHandle handle = -1;
    Check(files.Open(DirDatPath(prefix).View(), handle));
    std::uint8_t header[DirDat::HeaderSize];
    Check(files.Read(handle, header, sizeof header));
    directory.LastSaveNumber = ReadInt32(header);
    for (SlotRecord& record : directory.records) Check(files.Read(handle, record.data(), record.size()));
    Check(files.Close(handle));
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
    ReadDirectory(files, prefix, directory);
    for (int k = 0; k < SlotCount; ++k)
        WriteInt32(directory.records[static_cast<std::size_t>(k)].data() + DirDat::SaveNumberOffset, k + 1);
    directory.LastSaveNumber = SlotCount;
    FileHandle handle = -1;
    Check(files.Open(DirDatPath(prefix).View(), handle));
    std::uint8_t header[DirDat::HeaderSize];
    WriteInt32(header, directory.LastSaveNumber);
    Check(files.Write(handle, header, sizeof header));
    for (const SlotRecord& record : directory.records) Check(files.Write(handle, record.data(), record.size()));
    Check(files.Close(handle));
}

void UpdateSlotEntry(DosFiles& files, const DosPath& prefix, SlotDirectory& directory, int slot,
                     const std::array<std::uint8_t, DirDat::TitleSize>& title, bool empty) {
    FileHandle handle = -1;
    Check(files.Open(DirDatPath(prefix).View(), handle));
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
    Check(files.Close(handle));
}

}  // namespace s2
