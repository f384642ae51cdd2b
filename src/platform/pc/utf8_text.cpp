/*
 * Decodes UTF-8 and fills the %s places of a pattern. NextUtf8Character needs i inside the text
 * and moves it on by at least one byte even on malformed input, which is what ends DecodeUtf8's
 * loop.
 */
#include "platform/pc/utf8_text.hpp"

#include <cstdint>

namespace s2 {

char32_t NextUtf8Character(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    const std::uint8_t lead = byte(i);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // Masks the length marker off the lead byte: for C3 B6, 7Fh >> 2 = 1Fh leaves 3, and (3 << 6)
    // | 36h gives F6h, ö.
    char32_t character = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const std::uint8_t next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            // Skips the lead byte alone, so the byte that broke the sequence is read next as a
            // possible lead.
            ++i;
            return 0xFFFD;
        }
        character = (character << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    return character;
}

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string characters;
    for (std::size_t i = 0; i < text.size();) characters += NextUtf8Character(text, i);
    return characters;
}

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    std::string text;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            // Inserted text is not scanned again, so a %s inside an argument stays as it is.
            if (next != arguments.end()) text += *next++;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

}  // namespace s2
