#pragma once
// Start-up, the main loop with its key dispatch, and shutdown.

#include <stdexcept>

#include "state/program_state.hpp"

namespace s2 {

// The folder the game's developer started the program in; there it works on
// the game's default save directory.
inline constexpr std::string_view DevelopmentDirectory = "C:\\BP\\SIEDLER2";
inline constexpr std::string_view DefaultSaveDirPrefix = "C:\\SIEDLER2\\SAVE\\";

// Started in a video mode without 80-column text: nothing is drawn.
class UnsupportedVideoMode : public std::runtime_error {
public:
    explicit UnsupportedVideoMode(int mode);
    int mode;
};

// The save directory as a prefix of file names: the current directory (""),
// or the game's default save directory when started in the development directory.
DosPath SaveDirectoryPrefix(const DosPath& currentDirectory);

// Console, video state, player mode, save directory, a change left unfinished
// put right, hidden cursor, main screen.
void StartUp(ProgramState& state);
// Polls the keyboard and dispatches each key until q or ESC.
void MainLoop(ProgramState& state);
// Clears the screen to light grey on black and restores the cursor.
void Shutdown(ProgramState& state);

}  // namespace s2
