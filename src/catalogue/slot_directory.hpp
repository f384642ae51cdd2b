#pragma once
// dir.dat, the game's directory of its eleven save slots, and the right
// pane's lines built from it.

#include <array>
#include <cstdint>
#include <string_view>

#include "catalogue/component_files.hpp"
#include "platform/dos/dos_files.hpp"
#include "platform/pc/short_text.hpp"

namespace s2 {

// dir.dat: 631 bytes are read and written; bytes beyond offset 630 are the game's.
//   offset 0, 4 bytes:             LastSaveNumber, signed 32-bit little-endian
//   offset 4 + 57*k, 57 bytes:     SlotRecord of slot k (0 to 10)
// SlotRecord:
//   offset 0, 3 bytes:  Flags, the game's; NewSlotFlags when an empty slot is filled
//   offset 3, 4 bytes:  SaveNumber, signed 32-bit little-endian; 0 = empty
//   offset 7, 50 bytes: Title, code page 437, zero-ended when shorter
namespace DirDat {
inline constexpr std::size_t HeaderSize = 4;
inline constexpr std::size_t RecordSize = 57;
inline constexpr std::size_t FlagsOffset = 0;
inline constexpr std::size_t SaveNumberOffset = 3;
inline constexpr std::size_t TitleOffset = 7;
inline constexpr std::size_t TitleSize = 50;
inline constexpr std::size_t Size = HeaderSize + RecordSize * SlotCount;  // 631
constexpr std::uint32_t RecordOffset(int slot) { return static_cast<std::uint32_t>(HeaderSize + RecordSize * slot); }
}  // namespace DirDat

inline constexpr std::array<std::uint8_t, 3> NewSlotFlags = {0x01, 0x00, 0x01};
inline constexpr std::string_view EmptySlotLine = "      <Leerer Eintrag>";

using SlotRecord = std::array<std::uint8_t, DirDat::RecordSize>;
// dir.dat's first 631 bytes, as read or as to be written.
using DirDatImage = std::array<std::uint8_t, DirDat::Size>;
using SlotLine = ShortText<50>;

// dir.dat's header and eleven records as last read. The records are only a
// reading buffer: an installation changes the file and LastSaveNumber.
struct DirDatContents {
    std::int32_t LastSaveNumber = 0;
    std::array<SlotRecord, SlotCount> SlotRecords{};
};

// The tables behind the right pane.
struct SlotTables {
    DirDatContents SlotDirectory;
    std::array<SlotLine, SlotCount> SlotLines{};
};

// What a slot holds, as an installation decides it.
enum class SlotState : std::uint8_t { Empty, Filled };
// The state a slot's line shows by its first character: a blank (as in
// EmptySlotLine) for an empty slot, "#" for a filled one.
SlotState SlotStateOf(const SlotLine& line);

// "#" and the number, then blanks up to four characters: "#7   ", "#1000", "#-3  ".
ShortText<16> SlotLabel(std::int32_t saveNumber);
// The title before its first zero byte, cut to 34 characters.
ShortText<34> SlotTitleText(const std::uint8_t* title);
// emptyLine (EmptySlotLine in German) for save number 0, else label, blank
// and title text. An empty line begins with a blank, as SlotStateOf expects.
SlotLine SlotLineOf(const SlotRecord& record, std::string_view emptyLine = EmptySlotLine);
std::int32_t SaveNumberOf(const SlotRecord& record);

inline constexpr std::string_view DirDatFileName = "dir.dat";

// Reads dir.dat's first 631 bytes, following a link as any reader does.
void ReadDirectoryImage(DosFiles& files, const DosPath& prefix, DirDatImage& image);
// The header and the eleven records of an image.
void DecodeDirectory(const DirDatImage& image, DirDatContents& directory);
// Reads dir.dat and builds all eleven slot lines, an empty slot's in the user's language.
void LoadSlotDirectory(DosFiles& files, const DosPath& prefix, SlotTables& tables,
                       std::string_view emptyLine = EmptySlotLine);
// The image with the eleven records numbered 1 to 11 and LastSaveNumber 11,
// so that the next installation into an empty slot hands out 12.
DirDatImage RenumberedImage(const DirDatImage& image);
// The image with slot k's title (its characters and one zero byte, the
// field's other bytes as they were) and, for an empty slot, a new save
// number, lastSaveNumber + 1 (the program's, as last read), with NewSlotFlags.
DirDatImage SlotEntryUpdated(const DirDatImage& image, int slot,
                             const std::array<std::uint8_t, DirDat::TitleSize>& title, SlotState state,
                             std::int32_t lastSaveNumber);
// Writes, to dir.dat open at handle, the bytes in which after differs from
// before, in one write from the first such byte to the last: what the file
// held elsewhere stays as it is. Nothing is read on the handle.
void WriteDirectoryChanges(DosFiles& files, FileHandle handle, const DirDatImage& before, const DirDatImage& after);

}  // namespace s2
