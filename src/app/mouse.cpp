/*
 * Turns mouse events into the same selection moves the keyboard makes, so list ends and scrolling
 * follow one set of rules.
 */
#include "app/mouse.hpp"

#include "app/selection.hpp"

namespace s2 {
namespace {

bool Inside(const ConsoleWindow& window, int column, int row) {
    return column >= window.x1 && column <= window.x2 && row >= window.y1 && row <= window.y2;
}

}  // namespace

void ActOnMouse(ProgramState& state, const MouseEvent& event) {
    switch (event.kind) {
        case MouseEvent::Kind::WheelUp: MoveSelection(state, KeyState{0, ScanCode::Up}); break;
        case MouseEvent::Kind::WheelDown: MoveSelection(state, KeyState{0, ScanCode::Down}); break;
        case MouseEvent::Kind::Press:
            // Rows count from the window's top, so a press at y1 gives row 0. SelectPaneRow still
            // rejects a row below the last source.
            if (Inside(SourcePaneWindow, event.column, event.row))
                SelectPaneRow(state, Pane::Source, event.row - SourcePaneWindow.y1);
            else if (Inside(SlotPaneWindow, event.column, event.row))
                SelectPaneRow(state, Pane::Slot, event.row - SlotPaneWindow.y1);
            break;
    }
}

}  // namespace s2
