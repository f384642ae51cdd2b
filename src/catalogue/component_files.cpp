/*
 * Builds component file names by joining a prefix from the tables with a source suffix or with a
 * slot number and extension, and picks the player mode byte; component must be 1 to 7 and slot 0
 * to 10, as they index the tables directly.
 */
#include "catalogue/component_files.hpp"

namespace s2 {

ShortText<50> SourceSuffixOf(std::string_view cntrlFileName) {
    // The size test keeps substr from throwing on a name under five characters.
    return ShortText<50>(cntrlFileName.size() > 5 ? cntrlFileName.substr(5) : std::string_view());
}

FileName SourceComponentName(std::string_view cntrlFileName, int component) {
    FileName name(ComponentPrefixes[static_cast<std::size_t>(component)]);
    name.Append(SourceSuffixOf(cntrlFileName).View());
    return name;
}

FileName ComponentFileName(int component, int slot, ComponentRole role) {
    // In the order of ComponentRole, whose value is the index.
    static constexpr std::array<std::string_view, 4> Extensions = {".dat", ".bak", ".s2o", ".s2n"};
    FileName name(ComponentPrefixes[static_cast<std::size_t>(component)]);
    return name.Append(SlotFileNumbers[static_cast<std::size_t>(slot)])
        .Append(Extensions[static_cast<std::size_t>(role)]);
}

std::optional<PlayerModeMarker> PlayerModeMarkerValue(int component, Players playerMode) {
    const bool onePlayer = playerMode == Players::One;
    if (component == CntrlComponent)
        return PlayerModeMarker{CntrlHeader::PlayerModeMarkerOffset, static_cast<std::uint8_t>(onePlayer ? 2 : 1)};
    if (component == MailsComponent)
        return PlayerModeMarker{MailsHeader::PlayerModeMarkerOffset, static_cast<std::uint8_t>(onePlayer ? 0 : 1)};
    return std::nullopt;
}

}  // namespace s2
