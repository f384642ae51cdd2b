#pragma once
// The main screen's fixed pieces, as code page 437 bytes; its words come from
// the texts of the user's language (screen/texts.hpp), in the same places.

#include <array>
#include <string_view>
#include <utility>

namespace s2::Text {

// Row 2 from column 24 holds 35 blanks.
inline constexpr std::string_view CreditLine = "                                   ";
inline constexpr std::string_view SourceHeadingEnd = ")    ";
inline constexpr char PaneArrow = '\x10';  // ► character 16
inline constexpr std::string_view ModeSeparator = "/";
inline constexpr std::string_view ReturnKey = "RETURN";
// The key names written over the key line in yellow, each at its column;
// every language's key line has them in these cells.
inline constexpr std::array<std::pair<int, std::string_view>, 4> KeyLineKeys{{
    {3, "ESC"},
    {17, "TAB"},
    {49, "\x1E\x1F"},
    {62, "12"},
}};

static_assert(CreditLine.size() == 35);

}  // namespace s2::Text
