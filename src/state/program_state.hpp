#pragma once
// The program's globals, grouped by subsystem, in one value that the entry
// point owns. Every member starts zeroed, as the program relies on.

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/component_files.hpp"
#include "catalogue/slot_directory.hpp"
#include "catalogue/source_scan.hpp"
#include "install/notices.hpp"
#include "platform/dos/dos_files.hpp"
#include "platform/pc/pc.hpp"
#include "screen/console.hpp"
#include "screen/direct_video.hpp"
#include "screen/frames.hpp"
#include "screen/texts.hpp"

namespace s2 {

// The key of the current pass; both 0 when none was waiting.
struct KeyState {
    std::uint8_t KeyChar = 0;
    std::uint8_t KeyScan = 0;
};

enum class Pane : std::uint8_t { None = 0, Source = 1, Slot = 2 };

// What is selected in the two panes and which pane has the keyboard.
struct Selection {
    Pane ActivePane = Pane::None;
    std::int16_t SourceCursorRow = 0;
    std::int16_t SourceTopIndex = 0;
    std::int16_t SlotCursor = 0;
    int SelectedSource() const { return SourceTopIndex + SourceCursorRow; }
    // The left pane has the keyboard when ActivePane says so, the right pane otherwise.
    PaneFocus SourceFocus() const { return ActivePane == Pane::Source ? PaneFocus::Active : PaneFocus::Inactive; }
    PaneFocus SlotFocus() const { return ActivePane == Pane::Source ? PaneFocus::Inactive : PaneFocus::Active; }
};

// The two panes' list areas as console windows.
inline constexpr ConsoleWindow SourcePaneWindow{3, 8, 37, 18};
inline constexpr ConsoleWindow SlotPaneWindow{43, 8, 77, 18};
// The rows of a list area: eleven, one for each slot; the left pane scrolls
// when it lists more sources than that.
inline constexpr int PaneRows = SourcePaneWindow.y2 - SourcePaneWindow.y1 + 1;
inline constexpr int LastPaneRow = PaneRows - 1;
static_assert(PaneRows == SlotCount && SlotPaneWindow.y2 - SlotPaneWindow.y1 + 1 == PaneRows);

struct ProgramState {
    ProgramState(Pc& machine, DosFiles& fileServices) : pc(machine), files(fileServices) {}

    Pc& pc;
    DosFiles& files;

    // Screen and keyboard; the texts in the user's language (German unless set).
    Texts texts;
    Console console;
    VideoState video;
    LineText LineBuffer;
    KeyState keys;

    // Application shell.
    Players PlayerMode = Players::None;
    DosPath CurrentDirectory;
    DosPath SaveDirPrefix;
    std::int16_t SourceShownLast = 0;
    Selection selection;

    // Savegame catalogue.
    SourceTables sources;
    SlotTables slots;

    // What to tell on standard error once the screen is given back.
    Notices notices;
};

// Makes the active pane's list area the console window again.
inline void SetActivePaneWindow(ProgramState& state) {
    SetWindow(state.console, state.selection.ActivePane == Pane::Slot ? SlotPaneWindow : SourcePaneWindow);
}

}  // namespace s2
