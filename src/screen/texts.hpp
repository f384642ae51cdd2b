#pragma once
// The program's texts in the language the user reads: chosen once at the
// start from the user's message languages and kept in the program state.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/utf8_text.hpp"
#include "screen/text_id.hpp"

namespace s2 {

// The texts of one language, as code page 437 for the screen and as UTF-8 for
// standard output and error. A default one is German.
class Texts {
public:
    Texts();
    // The first of the languages (ISO 639 codes, most wanted first) that the
    // catalogue has; German when none is, as in the C locale.
    static Texts ForLanguages(std::span<const std::string> preferred);
    // The language the texts are in: "de", or a translation's as in LINGUAS.
    std::string_view Language() const { return language_; }
    // The text as code page 437 bytes; a character that code page lacks is "?".
    std::string_view Screen(TextId id) const { return screen_[Index(id)]; }
    std::string_view Utf8(TextId id) const { return utf8_[Index(id)]; }

private:
    explicit Texts(const char* language, const char* const* translation);
    static std::size_t Index(TextId id) { return static_cast<std::size_t>(id); }

    std::string language_;
    std::array<std::string_view, TextCount> utf8_;
    std::array<std::string, TextCount> screen_;
};

// The UTF-8 text as code page 437 bytes; a character that code page lacks becomes "?".
std::string Cp437FromUtf8(std::string_view text);
// The number of characters (screen cells) of a UTF-8 text.
std::size_t Utf8Cells(std::string_view text);
// A name (a file, a directory, an option) as GNU tools quote it in their
// messages: between apostrophes, or between double quotes when it holds an
// apostrophe and nothing a shell expands there; else an apostrophe as '\''
// and a control character as $'\n' or $'\ooo' outside the apostrophes. So
// the name stands apart from the words around it and can be typed into a
// shell as it is written.
std::string Quoted(std::string_view name);
// FormatText (platform/pc/utf8_text.hpp) fills a text's "%s" in order; a
// translated text never reaches printf.

}  // namespace s2
