#pragma once
// What the tests know of a save directory's files, written out here from the
// game's conventions rather than taken from the program, so that a test
// compares the program against an independent account: the seven component
// prefixes, the names of source, slot and backup files, and dir.dat's layout.
// It needs nothing but the standard library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace s2::test {

// The seven component prefixes, component 1 (cntrl) to component 7 (mails).
inline constexpr std::array<std::string_view, 7> ComponentPrefixes = {"cntrl", "conti", "compy", "deskt",
                                                                      "trans", "world", "mails"};

// The prefix of component k, 1 to 7.
inline std::string Prefix(int component) {
    return std::string(ComponentPrefixes[static_cast<std::size_t>(component - 1)]);
}
// Component k of the source set with that suffix, e.g. conti001.das.
inline std::string SourceFileName(int component, std::string_view suffix = "001.das") {
    return Prefix(component) + std::string(suffix);
}
// Component k of slot s (0 to 10), whose number is 900 + s: cntrl900.dat, mails910.dat.
inline std::string SlotFileName(int component, int slot) {
    return Prefix(component) + std::to_string(900 + slot) + ".dat";
}
// The backup of component k of slot s: cntrl900.bak.
inline std::string BackupFileName(int component, int slot) {
    return Prefix(component) + std::to_string(900 + slot) + ".bak";
}

// A signed 32-bit number as the game's files hold it: four bytes, little-endian.
inline std::string Int32Bytes(std::int32_t value) {
    std::string bytes(4, '\0');
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
    return bytes;
}

// dir.dat: LastSaveNumber (4 bytes), then eleven records of 57 bytes, each
// Flags (3 bytes), SaveNumber (4) and Title (50); 631 bytes in all.
namespace DirDatLayout {
inline constexpr std::size_t LastSaveNumber = 0;
inline constexpr std::size_t RecordSize = 57;
inline constexpr std::size_t TitleSize = 50;
inline constexpr std::size_t Size = 4 + 11 * RecordSize;
// Where slot s's record and its fields start in the file.
constexpr std::size_t Record(int slot) { return 4 + RecordSize * static_cast<std::size_t>(slot); }
constexpr std::size_t Flags(int slot) { return Record(slot); }
constexpr std::size_t SaveNumber(int slot) { return Record(slot) + 3; }
constexpr std::size_t Title(int slot) { return Record(slot) + 7; }
}  // namespace DirDatLayout

}  // namespace s2::test
