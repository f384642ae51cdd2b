#pragma once
// Code page 437: the glyph of every byte the text screen can hold.

#include <cstdint>
#include <string>

namespace s2 {

// The Unicode character that shows the glyph of byte code; the control codes
// show as their screen glyphs (1 ☺, 16 ►, 30 ▲ ...), 0 and 255 as blanks.
char32_t Cp437ToUnicode(std::uint8_t code);
// The byte whose glyph is character, or -1 when code page 437 has none.
int Cp437FromUnicode(char32_t character);
// Appends character as UTF-8.
void AppendUtf8(std::string& text, char32_t character);

}  // namespace s2
