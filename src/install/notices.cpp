#include "install/notices.hpp"

#include "catalogue/runtime_error.hpp"

namespace s2 {
namespace {

// The name as the person sees it: without the save directory's prefix.
std::string_view BareName(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string Kept(std::string_view keptAs) {
    if (keptAs.empty()) return "the journal s2slot.jnl stays (no free name to keep it under)";
    return "the journal is kept as " + std::string(keptAs);
}

}  // namespace

void StopOnName(std::uint16_t code, const DosPath& path, std::string_view why, std::source_location where) {
    RuntimeError failure(code, LocationOf(where));
    failure.cause = DosFailure{code, 0, std::string(why), std::string(BareName(path.View()))};
    throw failure;
}

std::string StrangerNotice(std::string_view path, const JournalRecord& record, std::string_view keptAs) {
    const std::string what = record.kind == JournalKind::Installation
                                 ? "an installation into slot " + std::string(SlotFileNumbers[static_cast<std::size_t>(record.slot)])
                                 : std::string("a renumbering");
    return "s2slot: " + std::string(BareName(path)) + " has changed since " + what +
           " was cut off; the save directory is left as it is and " + Kept(keptAs) +
           ": check the slot in the game, then delete that file";
}

std::string UnreadableJournalNotice(std::string_view keptAs) {
    return "s2slot: s2slot.jnl is damaged and was not used; the save directory is left as it is and " + Kept(keptAs) +
           ": check the slots' .dat, .bak, .s2o and .s2n files, then delete it";
}

std::string PreviousJournalNotice(std::string_view keptAs) {
    return "s2slot: s2slot.jnl comes from an earlier s2slot and was not used; the save directory is left as it is and " +
           Kept(keptAs) + ": check the slots' .dat, .bak and .s2o files, then delete it";
}

std::string TidyNotice(std::string_view path, const DosFailure& failure) {
    std::string line = "s2slot: " + std::string(BareName(path));
    if (!failure.hostMessage.empty()) line += ": " + failure.hostMessage;
    return line + "; the installation is complete, and s2slot gives up that older backup at its next start";
}

}  // namespace s2
