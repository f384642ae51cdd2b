#pragma once
// The headless test host: video memory read as text, a scripted keyboard,
// and real save directories in temporary folders. What needs nothing of the
// program stands on its own: the save files' names and layout in
// save_files.hpp, the screen's glyphs in screen_glyphs.hpp, the temporary
// folder in temp_dir.hpp.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos_files.hpp"
#include "platform/pc/pc.hpp"
#include "state/program_state.hpp"
#include "support/save_files.hpp"
#include "support/screen_glyphs.hpp"
#include "support/temp_dir.hpp"

namespace s2::test {

// Thrown when the program asks for a key and the script has none left: the
// program has done everything it was asked.
struct ScriptEnded {};

// One step of a script: a key for the keyboard buffer or an event for the
// mouse driver's queue.
struct ScriptStep {
    ScriptStep(KeyboardBuffer::Key k) : key(k) {}   // NOLINT: keys convert, so that scripts read as lists of keys
    ScriptStep(MouseEvent event) : mouse(event) {}  // NOLINT
    KeyboardBuffer::Key key;
    std::optional<MouseEvent> mouse;
};

// Feeds scripted keys and mouse events one at a time, each when the keyboard
// buffer has run empty (a mouse event may still wait in its queue then).
class ScriptedHost : public PcHost {
public:
    void Service(Pc& pc) override;
    // Counts the program's requests to draw before slow work, and lets a
    // test see each screen so drawn; reads no key.
    void Refresh(Pc& pc) override {
        ++refreshes;
        if (onRefresh) onRefresh(pc);
    }
    void Add(std::uint8_t character, std::uint8_t scan) { script.push_back(KeyboardBuffer::Key{character, scan}); }
    std::deque<ScriptStep> script;
    std::uint64_t services = 0;
    std::uint64_t refreshes = 0;
    std::function<void(const Pc&)> onRefresh;
};

// PC BIOS codes of the keys the tests press.
namespace Key {
inline constexpr KeyboardBuffer::Key Up{0x00, 0x48}, Down{0x00, 0x50}, Left{0x00, 0x4B}, Right{0x00, 0x4D};
inline constexpr KeyboardBuffer::Key Tab{0x09, 0x0F}, Return{0x0D, 0x1C}, Escape{0x1B, 0x01};
inline constexpr KeyboardBuffer::Key F1{0x00, 0x3B};
inline constexpr KeyboardBuffer::Key PageUp{0x00, 0x49}, PageDown{0x00, 0x51}, Home{0x00, 0x47}, End{0x00, 0x4F};
// The grey keys of an enhanced keyboard carry E0h as their character.
inline constexpr KeyboardBuffer::Key GreyPageDown{0xE0, 0x51}, GreyHome{0xE0, 0x47};
// Keypad 7, 9 and 3 with Num Lock on: a digit and Home's, PgUp's, PgDn's scan code.
inline constexpr KeyboardBuffer::Key Keypad7{0x37, 0x47}, Keypad9{0x39, 0x49}, Keypad3{0x33, 0x51};
inline constexpr KeyboardBuffer::Key Keypad2{0x32, 0x50}, Keypad8{0x38, 0x48}, Keypad4{0x34, 0x4B}, Keypad6{0x36, 0x4D},
    Keypad1{0x31, 0x4F};
// A letter or digit key of the US layout: its character and its scan code.
KeyboardBuffer::Key Char(char c);
}  // namespace Key

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
void MakeReadOnly(const std::filesystem::path& path);
// The names in a folder, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

// A cntrl file: play time at 0, marker at 120, name at 557, size bytes in all
// (at least the 578 of the header unless smaller on purpose); filler elsewhere.
std::string CntrlBytes(const std::string& saveName, std::int32_t playTime, std::size_t size = 600,
                       std::uint8_t marker = 0x55);
// A component's bytes: a pattern that differs by seed, size bytes long.
std::string FillerBytes(std::size_t size, std::uint8_t seed);
// Writes the seven components of a source set: cntrl<suffix> ... mails<suffix>.
void WriteSourceSet(const std::filesystem::path& folder, const std::string& suffix, const std::string& saveName,
                    std::int32_t playTime, std::size_t componentSize = 700);
// Sources numbered from 0, whose name and play time follow from the number so
// that every row differs: source n has the suffix 001.das for n = 0, 002.das
// for 1 and so on, the name "Insel NN" and a play time of 61 * n minutes.
void WriteNumberedSources(const std::filesystem::path& folder, int count);
// The display line of numbered source n: 'Insel NN'-HH:MM.
std::string NumberedSourceLine(int number);

struct FixtureRecord {
    std::int32_t saveNumber = 0;
    std::string title;
    std::array<std::uint8_t, 3> flags{0x07, 0x08, 0x09};
};
// dir.dat bytes: LastSaveNumber, then eleven records, then extra bytes.
std::string DirDatBytes(std::int32_t lastSaveNumber, const std::vector<FixtureRecord>& slots,
                        const std::string& extra = "");

// The characters of width cells from (column, row) on, as UTF-8.
std::string ScreenText(const VideoMemory& video, int column, int row, int width);
// The 25 rows of the screen, characters as UTF-8.
std::vector<std::string> ScreenRows(const VideoMemory& video);
std::string ScreenRow(const VideoMemory& video, int row);
// One row's foreground colours, one hex digit a cell; likewise backgrounds.
std::string ForegroundRow(const VideoMemory& video, int row);
std::string BackgroundRow(const VideoMemory& video, int row);

// A screen cell as (column, row), both from 1.
using Cell = std::pair<int, int>;
// The cells whose character or attribute differ between two copies of the screen.
std::vector<Cell> ChangedCells(const ScreenImage& before, const ScreenImage& after);
// Success when every cell outside the rectangle (corners included) is as in
// before; otherwise names the first cell that changed.
::testing::AssertionResult UnchangedOutside(const VideoMemory& video, const ScreenImage& before, int left, int top,
                                            int right, int bottom);

// The whole screen as a text a person can review: the 25 rows of characters,
// then their foreground digits, then the attributes' high nibbles (background
// plus 8 for blink), with column rulers; the format is described at its top.
std::string GoldenScreenText(const VideoMemory& video);
// Compares the screen with a golden file made by GoldenScreenText. With
// S2SLOT_UPDATE_GOLDEN=1 in the environment the file is rewritten instead.
::testing::AssertionResult MatchesGoldenScreen(const VideoMemory& video, const std::filesystem::path& fixture);

// A program state on a scripted PC, working in a temporary save directory.
struct TestProgram {
    TestProgram();
    // The same, started in currentFolder under the temporary folder, which is
    // drive C: (made if missing), e.g. "BP/SIEDLER2" for C:\BP\SIEDLER2.
    explicit TestProgram(const std::string& currentFolder);
    // The same on the host's files that makeHost gives for the temporary
    // folder, once prepare has written the folder's starting files into it.
    TestProgram(const std::function<void(const std::filesystem::path&)>& prepare,
                const std::function<std::unique_ptr<HostFiles>(const std::filesystem::path&)>& makeHost);
    Pc pc;
    ScriptedHost host;
    TempDir dir;
    DosFiles files;
    std::unique_ptr<ProgramState> state;

    void Press(KeyboardBuffer::Key key) { host.script.push_back(key); }
    // A mouse event, as the host reports it, in its turn among the keys.
    void Mouse(MouseEvent event) { host.script.push_back(event); }
    void Click(int column, int row) { Mouse(MouseEvent{MouseEvent::Kind::Press, column, row}); }
    // Start-up: console, video, start-up decisions and the main screen.
    void Start();
    // The main loop until the script is used up; true when it ended with q or ESC.
    bool RunLoop();
    // Start-up, then the slot pane gets the keyboard and slot (0 to 10) the selection.
    void StartWithSlotSelected(int slot);
    std::string Row(int row) const { return ScreenRow(pc.video, row); }
};

// Every file of a folder by name, with its bytes: a snapshot to compare whole
// save directories before and after an operation.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder);

// The heap the calls a test makes without a program take their buffers
// from; one for each thread, which never fails unless a test says so.
Heap& TestHeap();

}  // namespace s2::test
