#include "app/shell.hpp"

#include <string>

#include "app/install_screen.hpp"
#include "app/key_help.hpp"
#include "app/main_screen.hpp"
#include "app/mouse.hpp"
#include "app/restore_screen.hpp"
#include "app/selection.hpp"
#include "install/slot_transaction.hpp"

namespace s2 {

namespace KeyCode {
inline constexpr std::uint8_t Tab = 0x09;
inline constexpr std::uint8_t Return = 0x0D;
inline constexpr std::uint8_t Escape = 0x1B;
inline constexpr std::uint8_t One = 0x31;
inline constexpr std::uint8_t Two = 0x32;
inline constexpr std::uint8_t Quit = 0x71;      // q
inline constexpr std::uint8_t Renumber = 0x72;  // r
inline constexpr std::uint8_t Restore = 0x62;   // b
}  // namespace KeyCode

UnsupportedVideoMode::UnsupportedVideoMode(int videoMode)
    : std::runtime_error("video mode " + std::to_string(videoMode) + " has no 80-column text screen"),
      mode(videoMode) {}

DosPath SaveDirectoryPrefix(const DosPath& currentDirectory) {
    // The program's entry point locks the folder this returns, and StartUp works in it, so both
    // must use this one rule.
    return currentDirectory == DevelopmentDirectory ? DosPath(DefaultSaveDirPrefix) : DosPath();
}

void StartUp(ProgramState& state) {
    InitConsole(state.console, state.pc);
    if (!InitVideo(state.video, state.pc)) throw UnsupportedVideoMode(GetVideoMode(state.pc));
    state.PlayerMode = Players::One;
    state.CurrentDirectory = DosPath(state.files.CurrentDirectory());
    state.SaveDirPrefix = SaveDirectoryPrefix(state.CurrentDirectory);
    if (state.CurrentDirectory == DevelopmentDirectory) WriteChar(state.console, '\a');
    // The recovery and the first screen as one look at the folder: what the
    // recovery found (and changed itself) need not be looked at again.
    const DosFiles::SteadyView view(state.files);
    {
        const InterruptionsHeld held(state.pc);
        RecoverSaveDirectory(state.files, state.SaveDirPrefix, state.notices, state.pc.heap);
    }
    HideCursor(state.pc);
    BuildMainScreen(state);
}

void MainLoop(ProgramState& state) {
    KeyState& keys = state.keys;
    do {
        PollKey(state.pc, keys.KeyChar, keys.KeyScan);
        // Help acts with or without sources; the key that closes it does nothing more.
        if (IsHelpKey(keys)) {
            ShowKeyHelp(state);
            keys = KeyState{};
            continue;
        }
        if (state.SourceShownLast < 0) {
            state.pc.mouse.Clear();
            continue;
        }
        for (MouseEvent event; state.pc.mouse.Pop(event);) ActOnMouse(state, event);
        if (keys.KeyChar == KeyCode::One || keys.KeyChar == KeyCode::Two) SetPlayerMode(state, keys);
        if (keys.KeyChar == KeyCode::Renumber) {
            const InterruptionsHeld held(state.pc);
            RenumberSlots(state.files, state.SaveDirPrefix, state.slots.SlotDirectory, state.pc.heap);
        }
        // The restore, like the installation, reads its own keys.
        if (keys.KeyChar == KeyCode::Restore) {
            RestoreSlot(state);
            state.pc.mouse.Clear();
        }
        // The installation reads its own keys: the rows after it see them.
        // The mouse's events meanwhile are dropped, as its waits drop type-ahead.
        if (keys.KeyChar == KeyCode::Return) {
            InstallSave(state);
            state.pc.mouse.Clear();
        }
        if (IsSelectionKey(keys)) MoveSelection(state, keys);
        if (keys.KeyChar == KeyCode::Tab || keys.KeyScan == ScanCode::Left || keys.KeyScan == ScanCode::Right)
            SwitchPane(state);
    } while (keys.KeyChar != KeyCode::Quit && keys.KeyChar != KeyCode::Escape);
}

void Shutdown(ProgramState& state) {
    // Colours and the full window are set before clearing, which fills just the current window
    // with the current background.
    SetBackground(state.console, Colour::Black);
    SetForeground(state.console, Colour::LightGrey);
    SetWindow(state.console, WholeScreen);
    ClearWindow(state.console);
    RestoreCursor(state.pc, state.video);
}

}  // namespace s2
