#pragma once
// The handlers that change what is selected and how it is installed.

#include "state/program_state.hpp"

namespace s2 {

// Scan codes of the keys the program acts on (US layout, PC BIOS).
namespace ScanCode {
inline constexpr std::uint8_t Up = 0x48;
inline constexpr std::uint8_t Down = 0x50;
inline constexpr std::uint8_t Left = 0x4B;
inline constexpr std::uint8_t Right = 0x4D;
}  // namespace ScanCode

// Up and down arrows: moves the highlight in the active pane, scrolling the
// left pane one row at a time.
void MoveSelection(ProgramState& state);
// TAB, left and right arrows: hands the keyboard to the other pane.
void SwitchPane(ProgramState& state);
// Keys 1 and 2: one-player or two-player installation.
void SetPlayerMode(ProgramState& state);

}  // namespace s2
