#pragma once
// The seven component files of a savegame: their prefixes, the slot numbers,
// the naming rules for source, slot and backup files, and the header fields.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pc/short_text.hpp"

namespace s2 {

using FileName = ShortText<12>;
using DosPath = ShortText<255>;

// A file of the save directory: the prefix put before every name, then the name.
inline DosPath InSaveDirectory(const DosPath& prefix, std::string_view name) {
    DosPath path = prefix;
    path.Append(name);
    return path;
}

// Indices 1 to 7 (index 0 unused), each exactly five characters.
inline constexpr std::array<std::string_view, 8> ComponentPrefixes = {"",      "cntrl", "conti", "compy",
                                                                      "deskt", "trans", "world", "mails"};
inline constexpr int CntrlComponent = 1;
inline constexpr int MailsComponent = 7;
inline constexpr int ComponentCount = 7;

// Slot k's three digits, "900" to "910".
inline constexpr std::array<std::string_view, 11> SlotFileNumbers = {"900", "901", "902", "903", "904", "905",
                                                                     "906", "907", "908", "909", "910"};
inline constexpr int SlotCount = 11;

// Header of a cntrl component (source and slot alike); the game owns every other byte.
//   offset   0, 4 bytes: PlayTime, signed 32-bit little-endian, 1/480 minute
//   offset 120, 1 byte:  PlayerModeMarker, 2 = one player, 1 = two players
//   offset 557, 20 bytes: SaveName, code page 437, zero-ended when shorter
namespace CntrlHeader {
inline constexpr std::size_t PlayTimeOffset = 0;
inline constexpr std::size_t PlayerModeMarkerOffset = 120;
inline constexpr std::size_t SaveNameOffset = 557;
inline constexpr std::size_t SaveNameLength = 20;
inline constexpr std::size_t Size = 578;  // what the scan reads
}  // namespace CntrlHeader

// Mails component: offset 9, 1 byte, PlayerModeMarker: 0 = one player, 1 = two players.
namespace MailsHeader {
inline constexpr std::size_t PlayerModeMarkerOffset = 9;
}

// Signed 32-bit little-endian integers, as the game's files hold them.
inline std::int32_t ReadInt32(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24);
}
inline void WriteInt32(std::uint8_t* bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The bytes of a text field before its first zero byte, all size of them when none is zero.
inline std::string_view ZeroEndedText(const std::uint8_t* field, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(field);
    std::size_t length = 0;
    while (length < size && text[length] != 0) ++length;
    return {text, length};
}

// The suffix of a source savegame: its cntrl name without the first five characters.
ShortText<50> SourceSuffixOf(std::string_view cntrlFileName);
// Component j (1 to 7) of the source savegame known by its cntrl file name.
FileName SourceComponentName(std::string_view cntrlFileName, int component);
// The names a slot's component file goes by: the game's own ".dat" and
// ".bak", and the two an installation uses while it runs: the older backup
// parked as ".s2o" until the new savegame is complete, and the new copy
// written as ".s2n" before it takes the slot file's name.
enum class ComponentRole : std::uint8_t { Slot, Backup, Parked, NewCopy };
// Component j of slot k in that role, e.g. cntrl900.dat, cntrl900.s2o.
FileName ComponentFileName(int component, int slot, ComponentRole role);
// Component j of slot k, e.g. cntrl900.dat.
inline FileName SlotComponentName(int component, int slot) {
    return ComponentFileName(component, slot, ComponentRole::Slot);
}
// Backup of component j of slot k, e.g. cntrl900.bak.
inline FileName BackupComponentName(int component, int slot) {
    return ComponentFileName(component, slot, ComponentRole::Backup);
}

// The player mode of an installation, as PlayerMode holds it: 0 until the
// start sets it, then 1 for one player, 2 for two.
enum class Players : std::uint8_t { None = 0, One = 1, Two = 2 };

struct PlayerModeMarker {
    std::size_t offset;
    std::uint8_t value;
};
// The byte the installed copy of component j receives in player mode, if any;
// any mode other than one player counts as two.
std::optional<PlayerModeMarker> PlayerModeMarkerValue(int component, Players playerMode);

}  // namespace s2
