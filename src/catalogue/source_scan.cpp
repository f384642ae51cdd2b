#include "catalogue/source_scan.hpp"

#include <array>
#include <cstdlib>
#include <string>

#include "catalogue/runtime_error.hpp"

namespace s2 {
namespace {

std::string TwoDigits(long long value) {
    std::string text = std::to_string(value);
    return value < 10 ? "0" + text : text;
}

}  // namespace

SourceLine MakeSourceLine(std::string_view sourceName, std::int32_t playTime) {
    // Truncating division, as the game counts: 479 units are still 0 minutes.
    const long long totalMinutes = static_cast<long long>(playTime) / 480;
    const long long magnitude = std::llabs(totalMinutes);
    std::string time = TwoDigits(magnitude / 60) + ":" + TwoDigits(magnitude % 60);
    // The sign belongs to the play time: -1 to -479 units still show as -00:00.
    if (playTime < 0) time.insert(0, "-");
    SourceLine line("'");
    line.Append(sourceName).Append("'-").Append(time);
    return line;
}

std::string_view SourceNameOf(const std::uint8_t* saveName) {
    return ZeroEndedText(saveName, CntrlHeader::SaveNameLength);
}

void ScanSourceSaves(DosFiles& files, const DosPath& prefix, SourceTables& tables) {
    tables.SourceLastIndex = -1;
    DosPath pattern = prefix;
    pattern.Append("cntrl*.das");
    std::string name;
    for (std::uint16_t result = files.FindFirst(pattern.View(), DosAttribute::All, name);
         result == DosCode::Ok && tables.SourceLastIndex < SourceCapacity - 1; result = files.FindNext(name)) {
        ++tables.SourceLastIndex;
        tables.SourceFileNames[static_cast<std::size_t>(tables.SourceLastIndex)] = FileName(name);
    }
    std::array<std::uint8_t, CntrlHeader::Size> header{};
    for (int i = 0; i <= tables.SourceLastIndex; ++i) {
        const auto index = static_cast<std::size_t>(i);
        DosPath path = prefix;
        path.Append(tables.SourceFileNames[index].View());
        FileHandle handle = -1;
        Check(files.Open(path.View(), handle));
        Check(files.Read(handle, header.data(), header.size()));
        Check(files.Close(handle));
        tables.SourceLines[index] = MakeSourceLine(SourceNameOf(header.data() + CntrlHeader::SaveNameOffset),
                                                   ReadInt32(header.data() + CntrlHeader::PlayTimeOffset));
    }
}

}  // namespace s2
