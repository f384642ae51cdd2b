#include "catalogue/component_files.hpp"

namespace s2 {

ShortText<50> SourceSuffixOf(std::string_view cntrlFileName) {
    return ShortText<50>(cntrlFileName.size() > 5 ? cntrlFileName.substr(5) : std::string_view());
}

FileName SourceComponentName(std::string_view cntrlFileName, int component) {
    FileName name(ComponentPrefixes[static_cast<std::size_t>(component)]);
    name.Append(SourceSuffixOf(cntrlFileName).View());
    return name;
}

FileName SlotComponentName(int component, int slot) {
    FileName name(ComponentPrefixes[static_cast<std::size_t>(component)]);
    return name.Append(SlotFileNumbers[static_cast<std::size_t>(slot)]).Append(".dat");
}

FileName BackupComponentName(int component, int slot) {
    FileName name(ComponentPrefixes[static_cast<std::size_t>(component)]);
    return name.Append(SlotFileNumbers[static_cast<std::size_t>(slot)]).Append(".bak");
}

std::optional<PlayerModeMarker> PlayerModeMarkerValue(int component, std::uint8_t playerMode) {
    const bool onePlayer = playerMode == 1;
    if (component == CntrlComponent)
        return PlayerModeMarker{CntrlHeader::PlayerModeMarkerOffset, static_cast<std::uint8_t>(onePlayer ? 2 : 1)};
    if (component == MailsComponent)
        return PlayerModeMarker{MailsHeader::PlayerModeMarkerOffset, static_cast<std::uint8_t>(onePlayer ? 0 : 1)};
    return std::nullopt;
}

}  // namespace s2
