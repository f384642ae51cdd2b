/*
 * Builds the quoted string byte by byte; the bytes of multi-byte UTF-8 characters are all 0x80 or
 * above and pass through unchanged.
 */
#include "app/json_text.hpp"

namespace s2 {

std::string JsonString(std::string_view utf8) {
    constexpr std::string_view Hex = "0123456789abcdef";
    std::string text = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            text += "\\u00";
            // High half first: a newline, 0x0A, ends as 000a.
            text += Hex[byte >> 4];
            text += Hex[byte & 0xF];
        } else {
            text += c;
        }
    }
    text += '"';
    return text;
}

}  // namespace s2
