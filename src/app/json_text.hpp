#pragma once
// The little JSON that --json writes: strings quoted as RFC 8259 asks.

#include <string>
#include <string_view>

namespace s2 {

// The UTF-8 text as a JSON string, quotes included: '"' and '\' escaped,
// every control character (below 0x20, and DEL) as \u00XX, the rest as it is.
std::string JsonString(std::string_view utf8);

}  // namespace s2
