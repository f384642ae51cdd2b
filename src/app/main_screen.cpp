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
    WriteFromLineBuffer(state, state.texts.Screen(TextId::Title));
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
    WriteText(console, state.texts.Screen(TextId::SourceHeading));
    WriteNumber(console, state.sources.SourceLastIndex + 1);
    WriteText(console, Text::SourceHeadingEnd);
    WriteAt(console, 43, 6, state.texts.Screen(TextId::SlotHeading));
    SetCursor(console, 40, 6);
    WriteChar(console, Text::PaneArrow);

    SetForeground(console, Colour::White);
    WriteAt(console, 18, 20, state.texts.Screen(TextId::ModeLine));
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 34, 20, state.texts.Screen(TextId::OnePlayer));
    WriteText(console, Text::ModeSeparator);
    WriteText(console, state.texts.Screen(TextId::TwoPlayers));
    SetForeground(console, Colour::LightRed);
    WriteAt(console, 34, 20, state.texts.Screen(TextId::OnePlayer));

    SetForeground(console, Colour::White);
    WriteAt(console, 5, 23, state.texts.Screen(TextId::ReturnLine));
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 5, 23, Text::ReturnKey);

    SetForeground(console, Colour::White);
    SetCursor(console, 1, KeyLineRow);
    WriteFromLineBuffer(state, state.texts.Screen(TextId::KeyLine));
    SetForeground(console, Colour::Yellow);
    for (const auto& [column, name] : Text::KeyLineKeys) WriteAt(console, column, KeyLineRow, name);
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
    WriteLine(console, state.texts.Screen(TextId::NoSourceLine1));
    WriteLine(console, state.texts.Screen(TextId::NoSourceLine2));
    WriteLine(console, state.texts.Screen(TextId::NoSourceLine3));
}

}  // namespace

void BuildMainScreen(ProgramState& state) {
    DrawTitleAndFrames(state);
    {
        // The sources and the slots as one look at the folder shows them.
        const DosFiles::SteadyView view(state.files);
        ScanSourceSaves(state.files, state.SaveDirPrefix, state.sources);
        WriteTexts(state);
        LoadSlotDirectory(state.files, state.SaveDirPrefix, state.slots, state.texts.Screen(TextId::EmptySlot));
    }
    PaintLists(state);

    state.selection = Selection{Pane::Source, 0, 0, 0};
    SetWindow(state.console, SourcePaneWindow);
    if (state.SourceShownLast == -1) WriteNoSourceMessage(state);
}

}  // namespace s2
