#include "app/mouse.hpp"

#include "app/selection.hpp"

namespace s2 {
namespace {

bool Inside(const ConsoleWindow& window, int column, int row) {
    return column >= window.x1 && column <= window.x2 && row >= window.y1 && row <= window.y2;
}

// A pane's frame with its heading, as the main screen draws it: columns 2-38
// on the left and 42-78 on the right, rows 5-19.
constexpr ConsoleWindow SourcePaneFrame{2, 5, 38, 19};
constexpr ConsoleWindow SlotPaneFrame{42, 5, 78, 19};

// The wheel turned over a pane without the keyboard hands it over first, as
// mc and htop scroll the pane under the pointer.
void WheelOver(ProgramState& state, const MouseEvent& event, std::uint8_t scan) {
    const bool overSource = Inside(SourcePaneFrame, event.column, event.row);
    const bool overSlots = Inside(SlotPaneFrame, event.column, event.row);
    if ((overSource && state.selection.ActivePane != Pane::Source) ||
        (overSlots && state.selection.ActivePane != Pane::Slot))
        SwitchPane(state);
    MoveSelection(state, KeyState{0, scan});
}

}  // namespace

void ActOnMouse(ProgramState& state, const MouseEvent& event) {
    switch (event.kind) {
        case MouseEvent::Kind::WheelUp: WheelOver(state, event, ScanCode::Up); break;
        case MouseEvent::Kind::WheelDown: WheelOver(state, event, ScanCode::Down); break;
        case MouseEvent::Kind::Press:
            if (Inside(SourcePaneWindow, event.column, event.row))
                SelectPaneRow(state, Pane::Source, event.row - SourcePaneWindow.y1);
            else if (Inside(SlotPaneWindow, event.column, event.row))
                SelectPaneRow(state, Pane::Slot, event.row - SlotPaneWindow.y1);
            break;
    }
}

}  // namespace s2
