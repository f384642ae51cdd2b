#pragma once
// DOS file names and search patterns: 8.3 names, letters folded as DOS folds
// them, and the wildcards '*' and '?' matched as the directory entry has them.

#include <string>
#include <string_view>

namespace s2 {

// True when name is a valid 8.3 file name that DOS would list.
bool IsDosName(std::string_view name);
// True when the 8.3 name matches the DOS wildcard pattern ('*' and '?').
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// A letter as DOS folds it: a to z to upper case, every other byte as it is.
inline char FoldedByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// Negative, zero or positive as a's folded form sorts before, with or after b's.
int CompareFolded(std::string_view a, std::string_view b);
// The pattern's eleven characters of the directory entry, '*' expanded.
std::string ExpandedPattern(std::string_view pattern);
// The name against an expanded pattern, laid out as the directory entry has
// it (the name padded to 8, the extension to 3, folded), without making that
// copy: a search tries every name of the folder.
bool MatchesExpanded(const std::string& expanded, std::string_view name);

}  // namespace s2
