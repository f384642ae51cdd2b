#include "catalogue/source_scan.hpp"

#include <array>
#include <cstdlib>
#include <string>

#include "platform/dos/checked_file.hpp"
#include "platform/dos/runtime_error.hpp"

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
    // The search and the opens after it look at the folder once.
    const DosFiles::SteadyView view(files);
    std::string name;
    std::uint16_t result = files.FindFirst(InSaveDirectory(prefix, "cntrl*.das").View(), DosAttribute::All, name);
    for (; result == DosCode::Ok && tables.SourceLastIndex < SourceCapacity - 1; result = files.FindNext(name)) {
        ++tables.SourceLastIndex;
        tables.SourceFileNames[static_cast<std::size_t>(tables.SourceLastIndex)] = FileName(name);
    }
    // A search ends with no match, no more entries or no such folder; any
    // other code is a folder that could not be read, which must not pass for
    // one without sources.
    if (result != DosCode::Ok && result != DosCode::NoMoreFiles && result != DosCode::FileNotFound &&
        result != DosCode::PathNotFound)
        Check(result);
    std::array<std::uint8_t, CntrlHeader::Size> header{};
    for (int i = 0; i <= tables.SourceLastIndex; ++i) {
        const auto index = static_cast<std::size_t>(i);
        CheckedFile file(files);
        file.Open(InSaveDirectory(prefix, tables.SourceFileNames[index].View()).View());
        Check(files.Read(file.Handle(), header.data(), header.size()));
        file.Close();
        tables.SourceLines[index] = MakeSourceLine(SourceNameOf(header.data() + CntrlHeader::SaveNameOffset),
                                                   ReadInt32(header.data() + CntrlHeader::PlayTimeOffset));
    }
}

}  // namespace s2
