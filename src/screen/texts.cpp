#include "screen/texts.hpp"

#include <cstdint>

#include "platform/pc/cp437.hpp"
#include "screen/text_table.hpp"

namespace s2 {
namespace {

constexpr const char* GermanLanguage = "de";

// The next character of UTF-8 text from position i on, which moves past it;
// a malformed byte counts as one character of its own (U+FFFD).
char32_t NextCharacter(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
    const std::uint8_t lead = byte(i);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t character = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const std::uint8_t next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        character = (character << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    return character;
}

}  // namespace

Texts::Texts() : Texts(GermanLanguage, nullptr) {}

Texts::Texts(const char* language, const char* const* translation) : language_(language) {
    const auto german = CatalogueGerman();
    for (std::size_t i = 0; i < TextCount; ++i) {
        utf8_[i] = translation != nullptr && translation[i] != nullptr ? translation[i] : german[i];
        screen_[i] = Cp437FromUtf8(utf8_[i]);
    }
}

Texts Texts::ForLanguages(std::span<const std::string> preferred) {
    for (const std::string& wanted : preferred) {
        if (wanted == GermanLanguage) return Texts();
        for (const CatalogueLanguage& translation : CatalogueTranslations())
            if (wanted == translation.language) return Texts(translation.language, translation.texts);
    }
    return Texts();
}

std::vector<std::string> CatalogueLanguages() {
    std::vector<std::string> languages{GermanLanguage};
    for (const CatalogueLanguage& translation : CatalogueTranslations()) languages.emplace_back(translation.language);
    return languages;
}

std::string Cp437FromUtf8(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        const int code = Cp437FromUnicode(NextCharacter(text, i));
        bytes.push_back(code < 0 ? '?' : static_cast<char>(code));
    }
    return bytes;
}

std::size_t Utf8Cells(std::string_view text) {
    std::size_t cells = 0;
    for (std::size_t i = 0; i < text.size(); ++cells) NextCharacter(text, i);
    return cells;
}

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    std::string text;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            if (next != arguments.end()) text += *next++;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

}  // namespace s2
