#pragma once
// The handlers that change what is selected and how it is installed.

#include "state/program_state.hpp"

namespace s2 {

// Scan codes of the keys the program acts on (US layout, PC BIOS).
namespace ScanCode {
inline constexpr std::uint8_t F1 = 0x3B;
inline constexpr std::uint8_t Home = 0x47;
inline constexpr std::uint8_t Up = 0x48;
inline constexpr std::uint8_t PageUp = 0x49;
inline constexpr std::uint8_t Left = 0x4B;
inline constexpr std::uint8_t Right = 0x4D;
inline constexpr std::uint8_t End = 0x4F;
inline constexpr std::uint8_t Down = 0x50;
inline constexpr std::uint8_t PageDown = 0x51;
}  // namespace ScanCode

// True for a key of the cursor block that has no character: the BIOS gives
// 00h, or E0h for the grey keys of an enhanced keyboard. With Num Lock on the
// keypad's keys carry a digit with the same scan codes, and stay digits.
inline bool IsCursorKey(KeyState key) { return key.KeyChar == 0x00 || key.KeyChar == 0xE0; }
// The keys MoveSelection acts on: up and down by their scan code alone, as
// ever; PgUp, PgDn, Home and End only as cursor keys.
bool IsSelectionKey(KeyState key);

// Up and down arrows move the highlight in the active pane one row, scrolling
// the left pane one row at a time; PgUp and PgDn move it by the pane's height
// and Home and End to the first and the last entry, each as that many ups or
// downs would, stopping at the list's ends.
void MoveSelection(ProgramState& state, KeyState key);
// TAB, left and right arrows: hands the keyboard to the other pane.
void SwitchPane(ProgramState& state);
// Keys 1 and 2: one-player or two-player installation.
void SetPlayerMode(ProgramState& state, KeyState key);
// Selects row (0 to 10) of the pane, first handing that pane the keyboard;
// a row below the left list's last entry selects nothing.
void SelectPaneRow(ProgramState& state, Pane pane, int row);

}  // namespace s2
