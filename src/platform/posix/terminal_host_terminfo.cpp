/*
 * Load makes one terminfo entry current, and the lookups after it read that entry, turning
 * ncurses' failure values into an empty string, -1 or false.
 */
#include "platform/posix/terminal_host_terminfo.hpp"

#include <unistd.h>

#include <cstring>

#include <term.h>

namespace s2::terminfo {
namespace {

TERMINAL* loaded = nullptr;

std::string WithoutPadding(const char* value) {
    std::string bytes;
    // tigetstr gives null for an absent capability and -1 as a pointer for a name that is no
    // string capability.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return bytes;
    for (const char* at = value; *at != '\0'; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            if (const char* close = std::strchr(at, '>')) {
                // The loop's ++at then steps past the '>', so "a$<5>b" gives "ab"; an unclosed
                // "$<" is kept as text.
                at = close;
                continue;
            }
        }
        bytes.push_back(*at);
    }
    return bytes;
}

}  // namespace

bool Load() {
    Unload();
    int status = 0;
    // Reads the entry and nothing else: the terminal is not touched.
    if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) return false;
    loaded = cur_term;
    return true;
}

void Unload() {
    if (loaded == nullptr) return;
    del_curterm(loaded);
    loaded = nullptr;
}

std::string String(const char* name) { return WithoutPadding(tigetstr(name)); }

int Number(const char* name) {
    const int value = tigetnum(name);
    // tigetnum's -2, for a name that is not numeric, becomes -1 too.
    return value >= 0 ? value : -1;
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

std::string Expand(const std::string& capability, int first, int second) {
    if (capability.empty()) return {};
    return WithoutPadding(tiparm(capability.c_str(), first, second));
}

}  // namespace s2::terminfo
