// The Windows host: the user's display language, "/?", the text beside the
// program, and UTF-16 for a console (a file or pipe gets the UTF-8 bytes).

#include <windows.h>

#include <io.h>

#include "platform/host/user_conventions.hpp"

namespace s2 {

std::vector<std::string> UserMessageLanguages() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    const int length = LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0);
    // The length counts the closing null: 0 is a failure, 1 an empty name, and both give no
    // language.
    if (length <= 1) return {};
    std::string ascii;
    // Stops before that null: "de-DE" comes with length 6 and gives five characters.
    for (int i = 0; i + 1 < length; ++i) ascii.push_back(name[i] < 0x80 ? static_cast<char>(name[i]) : '?');
    return {LanguageOfLocale(ascii)};
}

// Windows words its messages in the user's display language already.
void UseUserLocaleForSystemMessages() {}

SlashHelp HostSlashHelp() { return SlashHelp::Yes; }
FurtherReading HostFurtherReading() { return FurtherReading::ReadmeFile; }

bool WriteUserText(std::FILE* stream, std::string_view text) {
    // What the stream still buffers has to go out first, since WriteConsoleW bypasses it and would
    // print ahead of it.
    std::fflush(stream);
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode fails on a file or pipe, which is how those are told from a console.
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    const int size = static_cast<int>(text.size());
    // This first call only measures: an umlaut's two bytes of UTF-8, for example, need one unit.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, converted.data(), wide);
    DWORD written = 0;
    return WriteConsoleW(handle, converted.data(), static_cast<DWORD>(converted.size()), &written, nullptr) != 0;
}

}  // namespace s2
