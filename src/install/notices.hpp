#pragma once
// What the transaction tells the person in words, on standard error: why it
// refused, what a start found and kept, what it left behind.

#include <source_location>
#include <string>
#include <string_view>

#include "catalogue/component_files.hpp"
#include "install/journal.hpp"
#include "platform/dos_files.hpp"

namespace s2 {

// Why a name stops a change before it begins.
namespace NoticeText {
inline constexpr std::string_view CaseTwin = "another file has this name in other letter case";
inline constexpr std::string_view LeftOver = "left over from an installation that was cut off; move it out of the save directory";
inline constexpr std::string_view CannotMove = "cannot be opened for reading and writing (read-only, or a link), so it cannot be moved aside";
inline constexpr std::string_view IsALink = "is a symbolic link; s2slot writes through no link";
inline constexpr std::string_view JournalNotAFile =
    "is not a file s2slot wrote (a folder, a device or a link); move it out of the save directory";
}  // namespace NoticeText

// Stops the program with code, naming the file and why in the report's second line.
[[noreturn]] void StopOnName(std::uint16_t code, const DosPath& path, std::string_view why,
                             std::source_location where = std::source_location::current());

// A file that is not the one an installation cut off left under its name.
std::string StrangerNotice(std::string_view path, const JournalRecord& record, std::string_view keptAs);
// A journal of which no copy is whole.
std::string UnreadableJournalNotice(std::string_view keptAs);
// A journal of the previous format, which names no evidence.
std::string PreviousJournalNotice(std::string_view keptAs);
// An older backup that a complete installation could not give up.
std::string TidyNotice(std::string_view path, const DosFailure& failure);

}  // namespace s2
