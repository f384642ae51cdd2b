#pragma once
// The scan for source savegames: the cntrl*.das files of the save directory,
// each with a display line of its name and play time.

#include <array>
#include <cstdint>
#include <string_view>

#include "catalogue/component_files.hpp"
#include "platform/dos/dos_files.hpp"
#include "platform/pc/short_text.hpp"

namespace s2 {

inline constexpr int SourceCapacity = 201;

using SourceLine = ShortText<50>;

// The tables behind the left pane, entries 0 to SourceLastIndex valid, in
// the order the directory search returned them.
struct SourceTables {
    std::array<FileName, SourceCapacity> SourceFileNames{};
    std::array<SourceLine, SourceCapacity> SourceLines{};
    std::int16_t SourceLastIndex = 0;
};

// The display line: 'name'-HH:MM; hours of 100 or more keep all their
// digits, a negative play time shows as "-" and the magnitude's HH:MM.
SourceLine MakeSourceLine(std::string_view sourceName, std::int32_t playTime);
// The name in a 20-byte SaveName field: the bytes before its first zero byte.
std::string_view SourceNameOf(const std::uint8_t* saveName);

// Finds the source savegames under prefix and fills the tables; the 202nd
// and later matching files are not listed. A file that cannot be read stops
// the program.
void ScanSourceSaves(DosFiles& files, const DosPath& prefix, SourceTables& tables);

}  // namespace s2
