#include "app/main_screen.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/texts.hpp"

namespace s2 {
namespace {

// The key line fills the screen's bottom row.
constexpr int KeyLineRow = VideoMemory::Rows;

// Long lines are composed in the line buffer, as the frame rows are, then written.
void WriteFromLineBuffer(ProgramState& state, std::string_view text) {
    state.LineBuffer.Assign(text);
    WriteText(state.console, state.LineBuffer);
}

// The blue screen with the title, the credit line and the two pane frames.
void DrawTitleAndFrames(ProgramState& state) {
    Console& console = state.console;
    SetBackground(console, Colour::Blue);
    ClearWindow(console);
    SetForeground(console, Colour::White);
    WriteFromLineBuffer(state, Text::Title);
    SetCursor(console, 24, 2);
    WriteFromLineBuffer(state, Text::CreditLine);

    SetForeground(console, Colour::Yellow);
    DrawHeaderFrame(console, state.LineBuffer, 2, 5, 37, 15);
    SetForeground(console, Colour::Yellow);
    DrawHeaderFrame(console, state.LineBuffer, 42, 5, 37, 15);
}

// The pane headings (the left one counts the sources found), the mode line
// and the key lines.
void WriteTexts(ProgramState& state) {
    Console& console = state.console;
    SetCursor(console, 3, 6);
    WriteText(console, Text::SourceHeadingStart);
    WriteNumber(console, state.sources.SourceLastIndex + 1);
    WriteText(console, Text::SourceHeadingEnd);
    WriteAt(console, 43, 6, Text::SlotHeading);
    SetCursor(console, 40, 6);
    WriteChar(console, Text::PaneArrow);

    SetForeground(console, Colour::White);
    WriteAt(console, 18, 20, Text::ModeLine);
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 34, 20, Text::ModeIndicator);
    SetForeground(console, Colour::LightRed);
    WriteAt(console, 34, 20, Text::OnePlayer);

    SetForeground(console, Colour::White);
    WriteAt(console, 5, 23, Text::ReturnLine);
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 5, 23, Text::ReturnKey);

    SetForeground(console, Colour::White);
    SetCursor(console, 1, KeyLineRow);
    WriteFromLineBuffer(state, Text::KeyLine);
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 3, KeyLineRow, "ESC");
    WriteAt(console, 17, KeyLineRow, "TAB");
    WriteAt(console, 49, KeyLineRow, "\x1E\x1F");
    WriteAt(console, 62, KeyLineRow, "12");
    // The bottom-right cell goes straight into video memory: the console
    // would scroll the whole screen after writing it.
    PutCell(console, VideoMemory::Columns, KeyLineRow, 177, 31);
}

// Both lists on the whole screen, the first row of each highlighted as the
// left pane has the keyboard. The source list starts at SourceTopIndex, which
// nothing has set yet: it is 0, as every global starts.
void PaintLists(ProgramState& state) {
    PaintSlotList(state.console, 44, 8, state.slots.SlotLines, 0, PaneFocus::Inactive);
    state.SourceShownLast = std::min<std::int16_t>(state.sources.SourceLastIndex, LastPaneRow);
    PaintSourceList(state.console, 4, 8, state.sources.SourceLines, state.selection.SourceTopIndex,
                    state.SourceShownLast, 0, PaneFocus::Active);
}

// In the left pane's list area, in place of a list.
void WriteNoSourceMessage(ProgramState& state) {
    Console& console = state.console;
    SetForeground(console, Colour::LightRed);
    SetCursor(console, 1, 1);
    WriteLine(console, Text::NoSourceLine1);
    WriteLine(console, Text::NoSourceLine2);
    WriteLine(console, Text::NoSourceLine3);
}

}  // namespace

void BuildMainScreen(ProgramState& state) {
    DrawTitleAndFrames(state);
    ScanSourceSaves(state.files, state.SaveDirPrefix, state.sources);
    WriteTexts(state);
    LoadSlotDirectory(state.files, state.SaveDirPrefix, state.slots);
    PaintLists(state);

    state.selection = Selection{Pane::Source, 0, 0, 0};
    SetWindow(state.console, SourcePaneWindow);
    if (state.SourceShownLast == -1) WriteNoSourceMessage(state);
}

}  // namespace s2
