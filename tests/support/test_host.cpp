/*
 * Runs the program under test from a script of input and gives tests the means to set up its files
 * and read its screen. ScriptedHost feeds one step at a time, and when the script runs out it
 * throws ScriptEnded through the main loop, which RunLoop catches, so control returns to the test
 * with the program's state kept. The file makers produce the same bytes on every run, from fixed
 * formulas and offsets. The screen readers turn video memory into UTF-8 glyphs and hex digits, one
 * per cell, and the golden comparison is built on them.
 */
#include "support/test_host.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/shell.hpp"

namespace s2::test {

// Hands over at most one step a call, and none while a key still waits, so the program reads each
// key before the next arrives. Only the keyboard is asked: after a mouse step the next call goes
// straight on to the following step. The count rises even when nothing is handed over.
void ScriptedHost::Service(Pc& pc) {
    ++services;
    if (!pc.keyboard.Empty()) return;
    // Reached only with no key waiting and no step left, so the last key has been taken from the
    // buffer before the loop is broken off.
    if (script.empty()) throw ScriptEnded{};
    const ScriptStep& step = script.front();
    if (step.mouse)
        pc.mouse.Push(*step.mouse);
    else
        pc.keyboard.Push(step.key.character, step.key.scan);
    // Comes last because step refers to the script's front element.
    script.pop_front();
}

// The scan code is the key's place in its keyboard row added to the code of the row's first key:
// 'E' is looked up as 'e', third in rowQ, so 0x10 + 2 = 0x12. The character itself keeps its case.
// No character stands in two rows, so one search at most succeeds; anything else but the space
// keeps scan code 0.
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

// Binary mode keeps Windows from turning line feeds into two bytes. A file that could not be
// opened is caught by the check after the write, as the stream is then already in a failed state.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    // An empty file marks the string stream as failed, since nothing was inserted, but str() still
    // gives the empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

// Takes away the write bits alone and leaves the others as they were; TempDir gives the owner's
// back before it removes the folder.
void MakeReadOnly(const std::filesystem::path& path) {
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no set order, so the names are sorted to compare the same on every
    // host.
    std::sort(names.begin(), names.end());
    return names;
}

std::string FillerBytes(std::size_t size, std::uint8_t seed) {
    std::string bytes(size, '\0');
    // i * 7 alone would repeat every 256 bytes; adding i >> 8 makes each such block differ from
    // the one before. With seed 1, byte 0 is 31 and byte 256 is 32.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    return bytes;
}

std::string CntrlBytes(const std::string& saveName, std::int32_t playTime, std::size_t size, std::uint8_t marker) {
    // Made at least 578 bytes long so that the fixed offsets below exist even for a smaller size;
    // the last one written is 557 + 19 = 576. The resize at the end then cuts the file to the size
    // asked for.
    std::string bytes = FillerBytes(std::max<std::size_t>(size, 578), 1);
    bytes.replace(0, 4, Int32Bytes(playTime));
    bytes[120] = static_cast<char>(marker);
    // The name field holds 20 bytes: a shorter name is filled up with zeros, a longer one is cut.
    for (std::size_t i = 0; i < 20; ++i) bytes[557 + i] = i < saveName.size() ? saveName[i] : '\0';
    bytes.resize(size);
    return bytes;
}

void WriteSourceSet(const std::filesystem::path& folder, const std::string& suffix, const std::string& saveName,
                    std::int32_t playTime, std::size_t componentSize) {
    // Component 1 never falls below 578 bytes, so its name field is always whole; the other six
    // take componentSize as given. Their number serves as seed, which gives each its own contents.
    const std::size_t cntrlSize = std::max<std::size_t>(componentSize, 578);
    WriteFile(folder / SourceFileName(1, suffix), CntrlBytes(saveName, playTime, cntrlSize));
    for (int k = 2; k <= 7; ++k)
        WriteFile(folder / SourceFileName(k, suffix), FillerBytes(componentSize, static_cast<std::uint8_t>(k)));
}

namespace {
std::string SourceName(int number) { return "Insel " + std::string(number < 10 ? "0" : "") + std::to_string(number); }
std::string TwoDigits(int value) { return std::string(value < 10 ? "0" : "") + std::to_string(value); }
}  // namespace

// File numbers start at 1 but names and times at 0: i = 2 writes suffix 003.das, name "Insel 02"
// and play time 480 * 122 = 58560. NumberedSourceLine(2) gives the matching line, 'Insel
// 02'-02:02, so 480 units of play time stand for one minute there. Change the two together.
void WriteNumberedSources(const std::filesystem::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i + 1);
        // Pads to three digits; the min keeps the count of zeros from wrapping below zero once a
        // number has four.
        const std::string suffix = std::string(3 - std::min<std::size_t>(3, number.size()), '0') + number + ".das";
        WriteSourceSet(folder, suffix, SourceName(i), 480 * (61 * i));
    }
}

std::string NumberedSourceLine(int number) {
    const int minutes = 61 * number;
    return "'" + SourceName(number) + "'-" + TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
}

std::string DirDatBytes(std::int32_t lastSaveNumber, const std::vector<FixtureRecord>& slots,
                        const std::string& extra) {
    std::string bytes(DirDatLayout::Size, '\0');
    bytes.replace(DirDatLayout::LastSaveNumber, 4, Int32Bytes(lastSaveNumber));
    for (int k = 0; k < 11; ++k) {
        const auto index = static_cast<std::size_t>(k);
        // Slots beyond the given records get a default record, and records beyond the eleventh are
        // ignored.
        const FixtureRecord slot = index < slots.size() ? slots[index] : FixtureRecord{};
        for (std::size_t i = 0; i < 3; ++i) bytes[DirDatLayout::Flags(k) + i] = static_cast<char>(slot.flags[i]);
        bytes.replace(DirDatLayout::SaveNumber(k), 4, Int32Bytes(slot.saveNumber));
        // Replaces exactly as many bytes as it inserts, so the later records keep their offsets: a
        // title over 50 bytes is cut, a shorter one leaves zeros behind it.
        bytes.replace(DirDatLayout::Title(k), std::min(slot.title.size(), DirDatLayout::TitleSize), slot.title, 0,
                      DirDatLayout::TitleSize);
    }
    return bytes + extra;
}

// Columns and rows count from 1. The text has width glyphs but usually more bytes, since many
// glyphs take two or three in UTF-8.
std::string ScreenText(const VideoMemory& video, int column, int row, int width) {
    std::string text;
    for (int c = column; c < column + width; ++c) text += Cp437Glyph(video.Char(c, row));
    return text;
}

std::string ScreenRow(const VideoMemory& video, int row) { return ScreenText(video, 1, row, VideoMemory::Columns); }

std::vector<std::string> ScreenRows(const VideoMemory& video) {
    std::vector<std::string> rows;
    for (int row = 1; row <= VideoMemory::Rows; ++row) rows.push_back(ScreenRow(video, row));
    return rows;
}

namespace {

// One hex digit a cell of a row: the attribute's bits from shift on, masked.
std::string AttributeRow(const VideoMemory& video, int row, int shift, std::uint8_t mask) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int column = 1; column <= VideoMemory::Columns; ++column)
        text.push_back(digits[(video.Attr(column, row) >> shift) & mask]);
    return text;
}

}  // namespace

std::string ForegroundRow(const VideoMemory& video, int row) { return AttributeRow(video, row, 0, 0x0F); }

// The mask 0x07 drops the blink bit: attribute 0x9E gives 1 here, while the golden screen's
// background section, masked with 0x0F, shows 9.
std::string BackgroundRow(const VideoMemory& video, int row) { return AttributeRow(video, row, 4, 0x07); }

std::vector<Cell> ChangedCells(const ScreenImage& before, const ScreenImage& after) {
    std::vector<Cell> cells;
    for (int row = 1; row <= VideoMemory::Rows; ++row)
        for (int column = 1; column <= VideoMemory::Columns; ++column) {
            const auto at = static_cast<std::size_t>(VideoMemory::Offset(column, row));
            // A cell is two bytes, the character and then its attribute; a change in either lists
            // the cell, once.
            if (before[at] != after[at] || before[at + 1] != after[at + 1]) cells.emplace_back(column, row);
        }
    return cells;
}

::testing::AssertionResult UnchangedOutside(const VideoMemory& video, const ScreenImage& before, int left, int top,
                                            int right, int bottom) {
    for (const auto& [column, row] : ChangedCells(before, video.bytes)) {
        // The rectangle's edges belong to it. The first changed cell beyond them, row by row, is
        // the one reported.
        if (column >= left && column <= right && row >= top && row <= bottom) continue;
        const auto at = static_cast<std::size_t>(VideoMemory::Offset(column, row));
        return ::testing::AssertionFailure()
               << "cell (" << column << ", " << row << ") changed from " << int(before[at]) << "/"
               << int(before[at + 1]) << " to " << int(video.bytes[at]) << "/" << int(video.bytes[at + 1]);
    }
    return ::testing::AssertionSuccess();
}

namespace {

// Two comment lines that number the 80 columns: tens above, units below.
void AppendRuler(std::string& text) {
    // Three characters lead each line, as wide as a row's label and its separator, so that column
    // 1 stands over the first cell.
    std::string tens = "#  ", units = "#  ";
    for (int column = 1; column <= VideoMemory::Columns; ++column) {
        tens.push_back(column % 10 == 0 ? static_cast<char>('0' + column / 10) : ' ');
        units.push_back(static_cast<char>('0' + column % 10));
    }
    text += tens + "\n" + units + "\n";
}

std::string RowLabel(int row) { return (row < 10 ? "0" : "") + std::to_string(row); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // The newline that ends the text adds no empty line. A carriage return would stay on its line
    // and count as a difference, because ReadFile reads in binary.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

// MatchesGoldenScreen compares every line, the comments and rulers included, so any change to the
// wording here makes all stored fixtures differ until they are rewritten.
std::string GoldenScreenText(const VideoMemory& video) {
    std::string text =
        "# s2slot golden screen: the 2000 cells of the 80x25 text screen.\n"
        "# [characters] row NN between | marks, each cell's code page 437 glyph in UTF-8.\n"
        "# [foreground] row NN, each cell's attribute bits 0-3 as a hex digit:\n"
        "#   1 blue, 4 red, 7 light grey, C light red, E yellow, F white.\n"
        "# [background] row NN, each cell's attribute bits 4-7 as a hex digit:\n"
        "#   the background colour (1 blue, 7 light grey), plus 8 for a blinking cell.\n"
        "# Lines starting with # are comments. To regenerate, run the test with\n"
        "# S2SLOT_UPDATE_GOLDEN=1 in the environment and review the difference by eye.\n";
    text += "[characters]\n";
    AppendRuler(text);
    for (int row = 1; row <= VideoMemory::Rows; ++row) text += RowLabel(row) + "|" + ScreenRow(video, row) + "|\n";
    text += "[foreground]\n";
    AppendRuler(text);
    for (int row = 1; row <= VideoMemory::Rows; ++row) text += RowLabel(row) + " " + ForegroundRow(video, row) + "\n";
    text += "[background]\n";
    AppendRuler(text);
    // Blinking cells show here as background + 8.
    for (int row = 1; row <= VideoMemory::Rows; ++row)
        text += RowLabel(row) + " " + AttributeRow(video, row, 4, 0x0F) + "\n";
    return text;
}

::testing::AssertionResult MatchesGoldenScreen(const VideoMemory& video, const std::filesystem::path& fixture) {
    const std::string actual = GoldenScreenText(video);
    const char* update = std::getenv("S2SLOT_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites the fixture; the test then passes whatever the screen shows.
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(fixture.parent_path());
        WriteFile(fixture, actual);
        return ::testing::AssertionSuccess() << "rewrote " << fixture.string();
    }
    if (!std::filesystem::exists(fixture))
        return ::testing::AssertionFailure()
               << fixture.string() << " is missing; run with S2SLOT_UPDATE_GOLDEN=1 to create it";
    const std::vector<std::string> expectedLines = Lines(ReadFile(fixture)), actualLines = Lines(actual);
    auto result = ::testing::AssertionFailure();
    int differences = 0;
    const std::size_t count = std::max(expectedLines.size(), actualLines.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string expected = i < expectedLines.size() ? expectedLines[i] : "<none>";
        const std::string got = i < actualLines.size() ? actualLines[i] : "<none>";
        if (expected == got) continue;
        // Every difference is counted, but only the first twelve are printed.
        if (++differences <= 12)
            result << "\nline " << i + 1 << " of " << fixture.filename().string() << "\n  expected: " << expected
                   << "\n  actual:   " << got;
    }
    if (differences == 0) return ::testing::AssertionSuccess();
    return result << "\n" << differences << " line(s) differ; S2SLOT_UPDATE_GOLDEN=1 rewrites the file";
}

// The folder must exist before files is built from its path, so dir has to be declared ahead of
// files in the class: members are set up in that order, whatever is written here.
TestProgram::TestProgram() : files(dir.Path().generic_string(), dir.Path().generic_string()) {
    pc.host = &host;
    state = std::make_unique<ProgramState>(pc, files);
}

namespace {
// Creates the folder while the initializer list is still being worked through, so that it exists
// by the time files is built.
std::string MadeFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder.generic_string();
}
}  // namespace

TestProgram::TestProgram(const std::string& currentFolder)
    : files(dir.Path().generic_string(), MadeFolder(dir.Path() / currentFolder)) {
    pc.host = &host;
    state = std::make_unique<ProgramState>(pc, files);
}

// The comma expression makes prepare finish filling the folder before makeHost is called on it;
// only makeHost's result is passed on.
TestProgram::TestProgram(const std::function<void(const std::filesystem::path&)>& prepare,
                         const std::function<std::unique_ptr<HostFiles>(const std::filesystem::path&)>& makeHost)
    : files((prepare(dir.Path()), makeHost(dir.Path())), dir.Path().generic_string(), dir.Path().generic_string()) {
    pc.host = &host;
    state = std::make_unique<ProgramState>(pc, files);
}

void TestProgram::Start() { StartUp(*state); }

// Slot 0 needs no Down key, slot 3 needs three. The expectation holds when the loop stopped for
// want of input, not because the program ended.
void TestProgram::StartWithSlotSelected(int slot) {
    Start();
    Press(Key::Tab);
    for (int i = 0; i < slot; ++i) Press(Key::Down);
    EXPECT_FALSE(RunLoop());
}

// True means the main loop ended by itself, false that the script ran out; after false, more steps
// can be queued and the loop run again on the same state. Other exceptions pass through to the
// test.
bool TestProgram::RunLoop() {
    try {
        MainLoop(*state);
        return true;
    } catch (const ScriptEnded&) {
        return false;
    }
}

// Keyed by name, so two results compare equal whatever order the folder was listed in. Subfolders
// are noted but not entered.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        contents[entry.path().filename().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>";
    return contents;
}

Heap& TestHeap() {
    // Each thread gets one heap, made at its first call and kept until the thread ends, so
    // whatever one test leaves in it is still there for the next on that thread.
    thread_local Heap heap;
    return heap;
}

}  // namespace s2::test
