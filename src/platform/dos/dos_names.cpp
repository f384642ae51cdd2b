#include "platform/dos/dos_names.hpp"

#include <algorithm>
#include <cstring>

namespace s2 {

int CompareFolded(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(FoldedByte(a[i]));
        const auto y = static_cast<unsigned char>(FoldedByte(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

bool IsDosNameCharacter(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// A pattern field expanded as DOS does: '*' fills the rest of the field with '?'.
std::string ExpandField(std::string_view field, std::size_t width) {
    std::string expanded;
    for (char c : field) {
        if (expanded.size() == width) break;
        if (c == '*') {
            expanded.resize(width, '?');
            break;
        }
        expanded.push_back(c);
    }
    expanded.resize(width, ' ');
    return Fold(expanded);
}

}  // namespace

bool IsDosName(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string_view::npos && extension.empty()) return false;
    for (char c : base)
        if (!IsDosNameCharacter(static_cast<unsigned char>(c))) return false;
    for (char c : extension)
        if (!IsDosNameCharacter(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string ExpandedPattern(std::string_view pattern) {
    const std::size_t dot = pattern.find('.');
    return ExpandField(pattern.substr(0, dot), 8) +
           ExpandField(dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1), 3);
}

bool MatchesExpanded(const std::string& expanded, std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    for (std::size_t i = 0; i < 11; ++i) {
        const std::string_view field = i < 8 ? base : extension;
        const std::size_t at = i < 8 ? i : i - 8;
        const char c = at < field.size() ? FoldedByte(field[at]) : ' ';
        if (expanded[i] != '?' && expanded[i] != c) return false;
    }
    return true;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
    return MatchesExpanded(ExpandedPattern(pattern), name);
}

}  // namespace s2
