#include "support/test_host.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/shell.hpp"
#include "platform/cp437.hpp"

namespace s2::test {

void ScriptedHost::Service(Pc& pc) {
    ++services;
    if (!pc.keyboard.Empty()) return;
    if (script.empty()) throw ScriptEnded{};
    pc.keyboard.Push(script.front().character, script.front().scan);
    script.pop_front();
}

KeyboardBuffer::Key Key::Char(char c) {
    static const std::string row1 = "1234567890", rowQ = "qwertyuiop", rowA = "asdfghjkl", rowZ = "zxcvbnm";
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::uint8_t scan = 0;
    if (auto at = row1.find(lower); at != std::string::npos) scan = static_cast<std::uint8_t>(0x02 + at);
    if (auto at = rowQ.find(lower); at != std::string::npos) scan = static_cast<std::uint8_t>(0x10 + at);
    if (auto at = rowA.find(lower); at != std::string::npos) scan = static_cast<std::uint8_t>(0x1E + at);
    if (auto at = rowZ.find(lower); at != std::string::npos) scan = static_cast<std::uint8_t>(0x2C + at);
    if (c == ' ') scan = 0x39;
    return {static_cast<std::uint8_t>(c), scan};
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "s2slot-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Read-only files inside must not keep the folder alive.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void MakeReadOnly(const std::filesystem::path& path) {
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string FillerBytes(std::size_t size, std::uint8_t seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    return bytes;
}

std::string CntrlBytes(const std::string& saveName, std::int32_t playTime, std::size_t size, std::uint8_t marker) {
    std::string bytes = FillerBytes(std::max<std::size_t>(size, 578), 1);
    const auto bits = static_cast<std::uint32_t>(playTime);
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * i));
    bytes[120] = static_cast<char>(marker);
    for (std::size_t i = 0; i < 20; ++i) bytes[557 + i] = i < saveName.size() ? saveName[i] : '\0';
    bytes.resize(size);
    return bytes;
}

void WriteSourceSet(const std::filesystem::path& folder, const std::string& suffix, const std::string& saveName,
                    std::int32_t playTime, std::size_t componentSize) {
    static const char* const prefixes[] = {"cntrl", "conti", "compy", "deskt", "trans", "world", "mails"};
    WriteFile(folder / ("cntrl" + suffix), CntrlBytes(saveName, playTime, std::max<std::size_t>(componentSize, 578)));
    for (int k = 1; k < 7; ++k)
        WriteFile(folder / (prefixes[k] + suffix), FillerBytes(componentSize, static_cast<std::uint8_t>(k + 1)));
}

std::string DirDatBytes(std::int32_t lastSaveNumber, const std::vector<SlotSpec>& slots, const std::string& extra) {
    std::string bytes(631, '\0');
    auto put32 = [&bytes](std::size_t at, std::int32_t value) {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * i));
    };
    put32(0, lastSaveNumber);
    for (std::size_t k = 0; k < 11; ++k) {
        const SlotSpec slot = k < slots.size() ? slots[k] : SlotSpec{};
        const std::size_t at = 4 + 57 * k;
        for (std::size_t i = 0; i < 3; ++i) bytes[at + i] = static_cast<char>(slot.flags[i]);
        put32(at + 3, slot.saveNumber);
        for (std::size_t i = 0; i < 50 && i < slot.title.size(); ++i) bytes[at + 7 + i] = slot.title[i];
    }
    return bytes + extra;
}

std::string ScreenRow(const VideoMemory& video, int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) AppendUtf8(text, Cp437ToUnicode(video.Char(column, row)));
    return text;
}

std::vector<std::string> ScreenRows(const VideoMemory& video) {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(ScreenRow(video, row));
    return rows;
}

std::string ForegroundRow(const VideoMemory& video, int row) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int column = 1; column <= 80; ++column) text.push_back(digits[video.Attr(column, row) & 0x0F]);
    return text;
}

std::string BackgroundRow(const VideoMemory& video, int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) text.push_back(static_cast<char>('0' + ((video.Attr(column, row) >> 4) & 7)));
    return text;
}

TestProgram::TestProgram() : files(dir.Path().string(), dir.Path().string()) {
    pc.host = &host;
    state = std::make_unique<ProgramState>(pc, files);
}

void TestProgram::Start() { StartUp(*state); }

bool TestProgram::RunLoop() {
    try {
        MainLoop(*state);
        return true;
    } catch (const ScriptEnded&) {
        return false;
    }
}

}  // namespace s2::test
