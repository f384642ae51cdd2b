#pragma once
// UTF-8 text as the catalogue and the hosts hold it: read one character at
// a time, and patterns whose %s take arguments in order.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace s2 {

// The next character of UTF-8 text from position i on, which moves past it;
// a malformed byte counts as one character of its own (U+FFFD).
char32_t NextUtf8Character(std::string_view text, std::size_t& i);
// The text as characters, decoded as NextUtf8Character does.
std::u32string DecodeUtf8(std::string_view text);
// The pattern with each %s replaced by the next argument (nothing once they
// have run out).
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> arguments);

}  // namespace s2
