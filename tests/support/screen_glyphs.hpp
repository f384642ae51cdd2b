#pragma once
// The glyph a text-mode screen shows for each byte of code page 437, written
// out here, sixteen to a row, rather than taken from the program, so that a
// screen read as text is an independent account of what stands on it. The
// control codes show as their screen glyphs; 0 and 255 show as blanks.
// It needs nothing but the standard library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace s2::test {

inline constexpr std::array<std::string_view, 16> Cp437Rows = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",   // 00
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",   // 10
    " !\"#$%&'()*+,-./",  // 20
    "0123456789:;<=>?",   // 30
    "@ABCDEFGHIJKLMNO",   // 40
    "PQRSTUVWXYZ[\\]^_",  // 50
    "`abcdefghijklmno",   // 60
    "pqrstuvwxyz{|}~⌂",   // 70
    "ÇüéâäàåçêëèïîìÄÅ",   // 80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",   // 90
    "áíóúñÑªº¿⌐¬½¼¡«»",   // A0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",   // B0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",   // C0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",   // D0
    "αßΓπΣσµτΦΘΩδ∞φε∩",   // E0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",   // F0
};

// The length of the UTF-8 glyph that starts at byte at of text: its first
// byte and the continuation bytes (10xxxxxx) after it.
constexpr std::size_t GlyphLength(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

constexpr std::size_t GlyphCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += GlyphLength(text, at)) ++count;
    return count;
}

// The glyph of one byte, as UTF-8.
constexpr std::string_view Cp437Glyph(std::uint8_t code) {
    const std::string_view row = Cp437Rows[code >> 4];
    std::size_t at = 0;
    for (int before = 0; before < (code & 0x0F); ++before) at += GlyphLength(row, at);
    return row.substr(at, GlyphLength(row, at));
}

static_assert([] {
    for (std::string_view row : Cp437Rows)
        if (GlyphCount(row) != 16) return false;
    return true;
}());
static_assert(Cp437Glyph(0x00) == " " && Cp437Glyph(0x10) == "►" && Cp437Glyph(0xB1) == "▒" &&
              Cp437Glyph(0xC9) == "╔" && Cp437Glyph(0x9A) == "Ü" && Cp437Glyph(0xFF) == " ");

}  // namespace s2::test
