#pragma once
// The program's globals, grouped by subsystem, in one value that the entry
// point owns. Every member starts zeroed, as the program relies on.

#include <cstdint>

#include "catalogue/component_files.hpp"
#include "catalogue/slot_directory.hpp"
#include "catalogue/source_scan.hpp"
#include "platform/dos_files.hpp"
#include "platform/pc.hpp"
#include "screen/console.hpp"
#include "screen/direct_video.hpp"
#include "screen/frames.hpp"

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
};

// The two panes' list areas as console windows (1-based screen cells).
struct PaneWindow {
    int x1, y1, x2, y2;
};
inline constexpr PaneWindow SourcePaneWindow{3, 8, 37, 18};
inline constexpr PaneWindow SlotPaneWindow{43, 8, 77, 18};
inline constexpr PaneWindow WholeScreen{1, 1, 80, 25};
inline void SetWindow(Console& console, const PaneWindow& window) {
    SetWindow(console, window.x1, window.y1, window.x2, window.y2);
}

struct ProgramState {
    ProgramState(Pc& machine, DosFiles& fileServices) : pc(machine), files(fileServices) {}

    Pc& pc;
    DosFiles& files;

    // Screen and keyboard.
    Console console;
    VideoState video;
    LineText LineBuffer;
    KeyState keys;

    // Application shell.
    std::uint8_t PlayerMode = 0;
    DosPath CurrentDirectory;
    DosPath SaveDirPrefix;
    std::int16_t SourceShownLast = 0;
    Selection selection;

    // Savegame catalogue.
    SourceTables sources;
    SlotTables slots;
};

// Makes the active pane's list area the console window again.
inline void SetActivePaneWindow(ProgramState& state) {
    SetWindow(state.console, state.selection.ActivePane == Pane::Slot ? SlotPaneWindow : SourcePaneWindow);
}

}  // namespace s2
