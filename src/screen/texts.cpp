/*
 * Lays a translation over the German catalogue and keeps the result in two forms: views of the
 * UTF-8 text and converted code page 437 strings. The views refer to the catalogue's own
 * characters, so those must outlive a Texts. A language is picked in order of preference, with
 * German as the last resort. Cell counting and shell quoting are independent helpers.
 */
#include "screen/texts.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/pc/cp437.hpp"
#include "platform/pc/utf8_text.hpp"
#include "screen/text_table.hpp"

namespace s2 {
namespace {

constexpr const char* GermanLanguage = "de";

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
        // Tested before the translations, so a wish for "de", then "en" gives German and English
        // is not looked at.
        if (wanted == GermanLanguage) return Texts();
        for (const CatalogueLanguage& translation : CatalogueTranslations())
            if (wanted == translation.language) return Texts(translation.language, translation.texts);
    }
    return Texts();
}

std::string Cp437FromUtf8(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        const int code = Cp437FromUnicode(NextUtf8Character(text, i));
        bytes.push_back(code < 0 ? '?' : static_cast<char>(code));
    }
    return bytes;
}

std::size_t Utf8Cells(std::string_view text) {
    std::size_t cells = 0;
    // NextUtf8Character moves i past one whole character, and the count rises by one for it: "ä"
    // is two bytes but one cell.
    for (std::size_t i = 0; i < text.size(); ++cells) NextUtf8Character(text, i);
    return cells;
}

std::string Quoted(std::string_view name) {
    // An apostrophe alone is easier to read between double quotes, where
    // only these characters would need escaping.
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
    });
    // The name it's becomes "it's"; a'$b comes out as 'a'\''$b', since a shell would expand $b
    // between double quotes.
    if (name.find('\'') != std::string_view::npos && name.find_first_of("\"$`\\!") == std::string_view::npos &&
        !control)
        return "\"" + std::string(name) + "\"";
    std::string text = "'";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'') {
            text += "'\\''";
        } else if (byte < 0x20 || byte == 0x7F) {
            const char* escape = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : nullptr;
            text += "'$'";
            if (escape != nullptr) {
                text += escape;
            } else {
                // Three octal digits hold the byte's top two bits, then three and three: 0x1B
                // gives 0, 3, 3, written \033.
                text += '\\';
                text += static_cast<char>('0' + (byte >> 6));
                text += static_cast<char>('0' + ((byte >> 3) & 7));
                text += static_cast<char>('0' + (byte & 7));
            }
            text += "''";
        } else {
            text += c;
        }
    }
    text += '\'';
    return text;
}

}  // namespace s2
