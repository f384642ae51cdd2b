#include "app/main_screen.hpp"

#include <string>

#include "app/texts.hpp"

namespace s2 {
namespace {

void WriteFromLineBuffer(ProgramState& state, std::string_view text) {
    state.LineBuffer.Assign(text);
    WriteText(state.console, state.LineBuffer);
}

}  // namespace

void BuildMainScreen(ProgramState& state) {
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

    ScanSourceSaves(state.files, state.SaveDirPrefix, state.sources);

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
    SetCursor(console, 1, 25);
    WriteFromLineBuffer(state, Text::KeyLine);
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 3, 25, "ESC");
    WriteAt(console, 17, 25, "TAB");
    WriteAt(console, 49, 25, "\x1E\x1F");
    WriteAt(console, 62, 25, "12");
    // The bottom-right cell goes straight into video memory: the console
    // would scroll the whole screen after writing it.
    PutCell(console, 80, 25, 177, 31);

    LoadSlotDirectory(state.files, state.SaveDirPrefix, state.slots);
    PaintSlotList(console, 44, 8, state.slots.SlotLines, 0, PaneFocus::Inactive);

    state.SourceShownLast = state.sources.SourceLastIndex;
    if (state.SourceShownLast > LastPaneRow) state.SourceShownLast = LastPaneRow;
    PaintSourceList(console, 4, 8, state.sources.SourceLines, state.selection.SourceTopIndex, state.SourceShownLast, 0,
                    PaneFocus::Active);

    state.selection = Selection{Pane::Source, 0, 0, 0};
    SetWindow(console, SourcePaneWindow);
    if (state.SourceShownLast == -1) {
        SetForeground(console, Colour::LightRed);
        SetCursor(console, 1, 1);
        WriteLine(console, Text::NoSourceLine1);
        WriteLine(console, Text::NoSourceLine2);
        WriteLine(console, Text::NoSourceLine3);
    }
}

}  // namespace s2
