/*
 * Cuts paths down to bare names, and throws refusals that carry such a name as their cause.
 */
#include "install/notices.hpp"

namespace s2 {

std::string BareName(std::string_view path) {
    // "C:\SAVE\DIR.DAT" gives "DIR.DAT"; a path ending in a backslash or colon gives "".
    const std::size_t cut = path.find_last_of("\\:");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

void StopOnName(std::uint16_t code, const DosPath& path, Refusal why, std::source_location where) {
    RuntimeError failure(code, LocationOf(where));
    failure.cause = DosFailure{code, 0, "", BareName(path.View())};
    failure.refusal = why;
    throw failure;
}

}  // namespace s2
