#include "app/selection.hpp"


namespace s2 {
namespace {

void PaintSelectedSource(ProgramState& state, int colour) {
    const Selection& s = state.selection;
    const int index = s.SelectedSource();
    PaintSourceRow(state.console, 2, s.SourceCursorRow + 1, index,
                   state.sources.SourceLines[static_cast<std::size_t>(index)].View(), colour);
}

void PaintSelectedSlot(ProgramState& state, int colour) {
    const Selection& s = state.selection;
    PaintSlotRow(state.console, 2, s.SlotCursor + 1, state.slots.SlotLines[static_cast<std::size_t>(s.SlotCursor)].View(),
                 colour);
}

void MoveSourceSelection(ProgramState& state, std::uint8_t scan) {
    Selection& s = state.selection;
    if (scan == ScanCode::Down) {
        if (s.SelectedSource() >= state.sources.SourceLastIndex) return;
        PaintSelectedSource(state, Colour::White);
        ++s.SourceCursorRow;
        if (s.SourceCursorRow > LastPaneRow) {
            s.SourceCursorRow = LastPaneRow;
            ++s.SourceTopIndex;
            SetCursor(state.console, 1, 1);
            DeleteLine(state.console);
        }
    } else {
        if (s.SelectedSource() <= 0) return;
        PaintSelectedSource(state, Colour::White);
        --s.SourceCursorRow;
        if (s.SourceCursorRow < 0) {
            s.SourceCursorRow = 0;
            --s.SourceTopIndex;
            SetCursor(state.console, 1, 1);
            InsertLine(state.console);
        }
    }
    PaintSelectedSource(state, Colour::LightRed);
}

void MoveSlotSelection(ProgramState& state, std::uint8_t scan) {
    Selection& s = state.selection;
    if (scan == ScanCode::Down) {
        if (s.SlotCursor >= SlotCount - 1) return;
        PaintSelectedSlot(state, Colour::White);
        ++s.SlotCursor;
    } else {
        if (s.SlotCursor <= 0) return;
        PaintSelectedSlot(state, Colour::White);
        --s.SlotCursor;
    }
    PaintSelectedSlot(state, Colour::LightRed);
}

}  // namespace

void MoveSelection(ProgramState& state) {
    const std::uint8_t scan = state.keys.KeyScan;
    if (scan != ScanCode::Down && scan != ScanCode::Up) return;
    if (state.selection.ActivePane == Pane::Source)
        MoveSourceSelection(state, scan);
    else
        MoveSlotSelection(state, scan);
}

void SwitchPane(ProgramState& state) {
    if (state.selection.ActivePane == Pane::Source) {
        PaintSelectedSource(state, Colour::Red);
        state.selection.ActivePane = Pane::Slot;
        SetWindow(state.console, SlotPaneWindow);
        PaintSelectedSlot(state, Colour::LightRed);
    } else {
        PaintSelectedSlot(state, Colour::Red);
        state.selection.ActivePane = Pane::Source;
        SetWindow(state.console, SourcePaneWindow);
        PaintSelectedSource(state, Colour::LightRed);
    }
}

void SetPlayerMode(ProgramState& state) {
    Console& console = state.console;
    SetWindow(console, WholeScreen);
    const bool onePlayer = state.keys.KeyChar == '1';
    state.PlayerMode = onePlayer ? 1 : 2;
    SetForeground(console, Colour::Yellow);
    SetCursor(console, onePlayer ? 44 : 34, 20);
    WriteText(console, state.texts.Screen(onePlayer ? TextId::TwoPlayers : TextId::OnePlayer));
    SetForeground(console, Colour::LightRed);
    SetCursor(console, onePlayer ? 34 : 44, 20);
    WriteText(console, state.texts.Screen(onePlayer ? TextId::OnePlayer : TextId::TwoPlayers));
    SetActivePaneWindow(state);
}

}  // namespace s2
