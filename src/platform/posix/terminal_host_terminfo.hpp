#pragma once
// The terminal's terminfo entry, read through ncursesw. It lives in a file
// of its own because <term.h> names every capability as a macro (bell,
// columns, lines, ...), which must not leak into the host's code.

#include <string>

namespace s2::terminfo {

// Reads the entry of $TERM for standard output; false when there is none.
bool Load();
// Lets go of the entry read by Load; safe to call when none is loaded.
void Unload();
// A string capability as the terminal receives it, padding ($<5>) left out
// (it is for the delays of old hardware terminals); empty when absent.
std::string String(const char* name);
// A numeric capability; -1 when absent.
int Number(const char* name);
// A boolean capability.
bool Flag(const char* name);
// A parametrised string capability with its parameters filled in, padding left out.
std::string Expand(const std::string& capability, int first, int second = 0);

}  // namespace s2::terminfo
