// The POSIX host: the locale variables as gettext reads them, the manual
// page, and UTF-8 on the streams whatever the locale, as on the terminal.

#include <clocale>
#include <cstdlib>

#include "platform/host/user_conventions.hpp"

namespace s2 {

std::vector<std::string> UserMessageLanguages() {
    return MessageLanguagesFrom(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                std::getenv("LANG"));
}

void UseUserLocaleForSystemMessages() {
    // The C locales word strerror in the C library's own English and leave
    // the letters as the process starts with them: their files (a score of
    // system calls where no locale archive is installed) would change nothing.
    if (SystemWordsStayAsAtStart(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                                 std::getenv("LC_MESSAGES"), std::getenv("LANG")))
        return;
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
}

SlashHelp HostSlashHelp() { return SlashHelp::No; }
FurtherReading HostFurtherReading() { return FurtherReading::ManualPage; }

bool WriteUserText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace s2
