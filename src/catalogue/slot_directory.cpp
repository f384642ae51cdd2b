/*
 * Turns the bytes of dir.dat into the lines shown for the slots, and prepares and writes changes
 * to those bytes. Loading goes from file to image, from image to header and records, and from each
 * record to its line. Changes are made on a copy of an image, so the old and new images can be
 * compared and just the span that differs written back.
 */
#include "catalogue/slot_directory.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos/checked_file.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {
ShortText<16> SlotLabel(std::int32_t saveNumber) {
    ShortText<16> label("#");
    label.Append(std::to_string(saveNumber));
    // The tests add up: 7 passes all three and gets three blanks, 50 gets two, 1000 none. A
    // negative number also gets three, so the longest label is 15 characters.
    if (saveNumber < 1000) label.Append(' ');
    if (saveNumber < 100) label.Append(' ');
    if (saveNumber < 10) label.Append(' ');
    return label;
}

ShortText<34> SlotTitleText(const std::uint8_t* title) {
    return ShortText<34>(ZeroEndedText(title, DirDat::TitleSize));
}

SlotState SlotStateOf(const SlotLine& line) {
    // An empty line has no first character and so counts as filled.
    return line.View().substr(0, 1) == " " ? SlotState::Empty : SlotState::Filled;
}

std::int32_t SaveNumberOf(const SlotRecord& record) { return ReadInt32(record.data() + DirDat::SaveNumberOffset); }

SlotLine SlotLineOf(const SlotRecord& record, std::string_view emptyLine) {
    const std::int32_t saveNumber = SaveNumberOf(record);
    if (saveNumber == 0) return SlotLine(emptyLine);
    SlotLine line(SlotLabel(saveNumber).View());
    line.Append(' ').Append(SlotTitleText(record.data() + DirDat::TitleOffset).View());
    return line;
}

void ReadDirectoryImage(DosFiles& files, const DosPath& prefix, DirDatImage& image) {
    CheckedFile file(files);
    file.Open(InSaveDirectory(prefix, DirDatFileName).View());
    Check(files.Read(file.Handle(), image.data(), image.size()));
    file.Close();
}

void DecodeDirectory(const DirDatImage& image, DirDatContents& directory) {
    directory.LastSaveNumber = ReadInt32(image.data());
    for (int k = 0; k < SlotCount; ++k)
        std::copy_n(image.begin() + DirDat::RecordOffset(k), DirDat::RecordSize,
                    directory.SlotRecords[static_cast<std::size_t>(k)].begin());
}

void LoadSlotDirectory(DosFiles& files, const DosPath& prefix, SlotTables& tables, std::string_view emptyLine) {
    DirDatImage image{};
    ReadDirectoryImage(files, prefix, image);
    DecodeDirectory(image, tables.SlotDirectory);
    for (std::size_t k = 0; k < SlotCount; ++k)
        tables.SlotLines[k] = SlotLineOf(tables.SlotDirectory.SlotRecords[k], emptyLine);
}

// Empty records are numbered too, so afterwards none has the save number 0 that SlotLineOf shows
// as empty.
DirDatImage RenumberedImage(const DirDatImage& image) {
    DirDatImage after = image;
    for (int k = 0; k < SlotCount; ++k)
        WriteInt32(after.data() + DirDat::RecordOffset(k) + DirDat::SaveNumberOffset, k + 1);
    WriteInt32(after.data(), SlotCount);
    return after;
}

DirDatImage SlotEntryUpdated(const DirDatImage& image, int slot,
                             const std::array<std::uint8_t, DirDat::TitleSize>& title, SlotState state,
                             std::int32_t lastSaveNumber) {
    DirDatImage after = image;
    std::uint8_t* record = after.data() + DirDat::RecordOffset(slot);
    // A filled slot keeps its flags and number, and the header stays as it was; just the title
    // changes.
    if (state == SlotState::Empty) {
        // Counted as the game counts, wrapping at 32 bits.
        const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(lastSaveNumber) + 1);
        WriteInt32(after.data(), number);
        std::copy(NewSlotFlags.begin(), NewSlotFlags.end(), record + DirDat::FlagsOffset);
        WriteInt32(record + DirDat::SaveNumberOffset, number);
    }
    // Searching 49 of the 50 bytes keeps length + 1 inside the field: a 5-character title copies 6
    // bytes, its zero included.
    const std::size_t length = ZeroEndedText(title.data(), DirDat::TitleSize - 1).size();
    std::copy_n(title.begin(), length + 1, record + DirDat::TitleOffset);
    return after;
}

void WriteDirectoryChanges(DosFiles& files, FileHandle handle, const DirDatImage& before, const DirDatImage& after) {
    const auto first = std::mismatch(before.begin(), before.end(), after.begin()).first;
    // Equal images cause neither a seek nor a write.
    if (first == before.end()) return;
    // The backward search yields the position just past the last difference. If bytes 118 and 125
    // differ, 8 bytes are written from offset 118, the equal ones between them included.
    const auto last = std::mismatch(before.rbegin(), before.rend(), after.rbegin()).first.base();
    const auto offset = static_cast<std::size_t>(first - before.begin());
    Check(files.Seek(handle, static_cast<std::uint32_t>(offset)));
    Check(files.Write(handle, after.data() + offset, static_cast<std::size_t>(last - first)));
}

}  // namespace s2
