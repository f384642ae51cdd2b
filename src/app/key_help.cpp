#include "app/key_help.hpp"

#include "app/selection.hpp"
#include "screen/help_frame.hpp"

namespace s2 {
namespace {

// Waits until a key with a code or a mouse press arrives; both are used up.
void WaitForKeyOrClick(Pc& pc) {
    for (;;) {
        KeyState key;
        PollKey(pc, key.KeyChar, key.KeyScan);
        if (key.KeyChar != 0 || key.KeyScan != 0) return;
        MouseEvent event;
        while (pc.mouse.Pop(event))
            if (event.kind == MouseEvent::Kind::Press) return;
    }
}

}  // namespace

bool IsHelpKey(KeyState key) {
    return (IsCursorKey(key) && key.KeyScan == ScanCode::F1) || key.KeyChar == '?' || key.KeyChar == 'h';
}

void ShowKeyHelp(ProgramState& state) {
    ScreenImage screen{};
    SaveScreen(state.pc, state.video, screen);
    const Console console = state.console;
    SetWindow(state.console, WholeScreen);
    DrawHelpFrame(state.console, state.LineBuffer, state.texts);
    WaitForKeyOrClick(state.pc);
    RestoreScreen(state.pc, state.video, screen);
    state.console = console;
}

}  // namespace s2
