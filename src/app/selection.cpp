/*
 * Moves the highlight in the two panes and switches pane and player mode. Every longer move is a
 * run of single steps, and each step repaints the old row white and the new one light red.
 * Painting uses coordinates relative to the console's window, so the active pane and the window
 * must change together. The source functions need at least one source; the main loop skips them
 * while the list is empty.
 */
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
    PaintSlotRow(state.console, 2, s.SlotCursor + 1,
                 state.slots.SlotLines[static_cast<std::size_t>(s.SlotCursor)].View(), colour);
}

enum class Direction : std::uint8_t { Up, Down };

// One row up or down in the left pane, scrolling it one row when the
// selection would leave it; false at the list's end, where nothing changes.
bool StepSourceSelection(ProgramState& state, Direction direction) {
    // The old row turns white before anything moves, because a scroll carries the row along with
    // its colour.
    Selection& s = state.selection;
    if (direction == Direction::Down) {
        if (s.SelectedSource() >= state.sources.SourceLastIndex) return false;
        PaintSelectedSource(state, Colour::White);
        ++s.SourceCursorRow;
        // With the cursor on row 10 and top index 0, a step down gives row 11, which is set back
        // to 10 while the top index becomes 1. Deleting the window's first line moves the rest up,
        // and the final paint fills the freed bottom row with source 11.
        if (s.SourceCursorRow > LastPaneRow) {
            s.SourceCursorRow = LastPaneRow;
            ++s.SourceTopIndex;
            SetCursor(state.console, 1, 1);
            DeleteLine(state.console);
        }
    } else {
        if (s.SelectedSource() <= 0) return false;
        PaintSelectedSource(state, Colour::White);
        --s.SourceCursorRow;
        // The mirror case: row -1 becomes 0, the top index drops by one, and the line inserted at
        // the top is filled by the final paint.
        if (s.SourceCursorRow < 0) {
            s.SourceCursorRow = 0;
            --s.SourceTopIndex;
            SetCursor(state.console, 1, 1);
            InsertLine(state.console);
        }
    }
    PaintSelectedSource(state, Colour::LightRed);
    return true;
}

// One row up or down in the right pane, which never scrolls.
bool StepSlotSelection(ProgramState& state, Direction direction) {
    Selection& s = state.selection;
    if (direction == Direction::Down) {
        if (s.SlotCursor >= SlotCount - 1) return false;
        PaintSelectedSlot(state, Colour::White);
        ++s.SlotCursor;
    } else {
        if (s.SlotCursor <= 0) return false;
        PaintSelectedSlot(state, Colour::White);
        --s.SlotCursor;
    }
    PaintSelectedSlot(state, Colour::LightRed);
    return true;
}

bool StepSelection(ProgramState& state, Direction direction) {
    return state.selection.ActivePane == Pane::Source ? StepSourceSelection(state, direction)
                                                      : StepSlotSelection(state, direction);
}

// How many rows, and which way, a key moves the selection: a list of at
// most 201 sources is crossed by that many steps at most.
struct Move {
    Direction direction;
    int steps;
};
// As many steps as the list can hold, so Home and End reach the end from anywhere; the step that
// returns false stops them sooner.
constexpr int WholeList = SourceCapacity;

Move MoveFor(KeyState key) {
    switch (key.KeyScan) {
        case ScanCode::Up: return {Direction::Up, 1};
        case ScanCode::Down: return {Direction::Down, 1};
        case ScanCode::PageUp: return {Direction::Up, PaneRows};
        case ScanCode::PageDown: return {Direction::Down, PaneRows};
        case ScanCode::Home: return {Direction::Up, WholeList};
        // Safe as the default only because MoveSelection has already turned away keys that
        // IsSelectionKey does not accept.
        default: return {Direction::Down, WholeList};  // End
    }
}

}  // namespace

bool IsSelectionKey(KeyState key) {
    switch (key.KeyScan) {
        case ScanCode::Up:
        case ScanCode::Down: return true;
        case ScanCode::PageUp:
        case ScanCode::PageDown:
        case ScanCode::Home:
        case ScanCode::End: return IsCursorKey(key);
        default: return false;
    }
}

void MoveSelection(ProgramState& state, KeyState key) {
    if (!IsSelectionKey(key)) return;
    const Move move = MoveFor(key);
    // The steps happen in the condition, so the body is empty. Home from source 4 makes four
    // steps, and the fifth returns false and ends the loop.
    for (int step = 0; step < move.steps && StepSelection(state, move.direction); ++step) {
    }
}

void SwitchPane(ProgramState& state) {
    if (state.selection.ActivePane == Pane::Source) {
        // Red marks the selection of the pane losing the keyboard. It must be painted before
        // SetWindow, while the window is still that pane's.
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

void SetPlayerMode(ProgramState& state, KeyState key) {
    Console& console = state.console;
    // Row 20 lies outside the pane windows and is addressed in whole-screen coordinates; the last
    // call puts the active pane's window back.
    SetWindow(console, WholeScreen);
    const bool onePlayer = key.KeyChar == '1';
    state.PlayerMode = onePlayer ? Players::One : Players::Two;
    SetForeground(console, Colour::Yellow);
    // The mode not chosen is repainted yellow first, then the chosen one light red: key 1 writes
    // column 44, then 34. Any character other than 1 selects two players.
    SetCursor(console, onePlayer ? 44 : 34, 20);
    WriteText(console, state.texts.Screen(onePlayer ? TextId::TwoPlayers : TextId::OnePlayer));
    SetForeground(console, Colour::LightRed);
    SetCursor(console, onePlayer ? 34 : 44, 20);
    WriteText(console, state.texts.Screen(onePlayer ? TextId::OnePlayer : TextId::TwoPlayers));
    SetActivePaneWindow(state);
}

void SelectPaneRow(ProgramState& state, Pane pane, int row) {
    if (row < 0 || row > LastPaneRow) return;
    if (pane == Pane::Source && state.selection.SourceTopIndex + row > state.sources.SourceLastIndex) return;
    // Must come before the steps, since StepSelection moves whichever pane is active.
    if (state.selection.ActivePane != pane) SwitchPane(state);
    const int current = pane == Pane::Source ? state.selection.SourceCursorRow : state.selection.SlotCursor;
    const Direction direction = row < current ? Direction::Up : Direction::Down;
    // The distance uses the row saved before the loop, as the cursor changes with each step. From
    // row 7 to row 3 takes four steps up; the target is already visible, so nothing scrolls.
    for (int step = 0; step < (row < current ? current - row : row - current); ++step) StepSelection(state, direction);
}

}  // namespace s2
