#pragma once
// The hold on the save directory that every run which may change it takes
// first, the screen's and each action's alike.

#include "platform/dos/dos_files.hpp"
#include "screen/texts.hpp"

namespace s2 {

// Holds the save directory the current directory stands for, for as long
// as files lives: 0; or, when another s2slot holds it or no hold can be
// made, 1 after one line on standard error that says so.
int HoldSaveDirectory(DosFiles& files, const Texts& texts);

}  // namespace s2
