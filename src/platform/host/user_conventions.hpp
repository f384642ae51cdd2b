#pragma once
// What the host system says about the person at the keyboard: the languages
// they read, how its programs ask for help, and how text reaches them on
// standard output and error. Each host folder implements the host part.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace s2 {

// Whether the host's programs take "/?" for help, as Windows programs do.
enum class SlashHelp : std::uint8_t { No, Yes };
// Where a user of this host reads more: the manual page, or the text beside the program.
enum class FurtherReading : std::uint8_t { ManualPage, ReadmeFile };

// The message languages gettext would choose from these variables (each null
// when unset), most wanted first, as ISO 639 codes ("en", "de"): none when
// the first set of LC_ALL, LC_MESSAGES and LANG is C or POSIX (or unset);
// else the entries of LANGUAGE, or the language of that locale.
std::vector<std::string> MessageLanguagesFrom(const char* language, const char* lcAll, const char* lcMessages,
                                              const char* lang);
// The language part of a locale or language name: "en_GB.UTF-8" and "en-GB" are "en".
std::string LanguageOfLocale(std::string_view locale);
// Whether the system keeps the words and letters it starts with: the locale
// of LC_CTYPE and of LC_MESSAGES (LC_ALL before each, LANG after; null when
// unset) is C, POSIX or C.something, and LANGUAGE is unset.
bool SystemWordsStayAsAtStart(const char* language, const char* lcAll, const char* lcCtype, const char* lcMessages,
                              const char* lang);

// Makes the system speak as the user's locale says where it words its own
// messages (strerror and the like): on POSIX systems the categories
// LC_MESSAGES and LC_CTYPE (gettext converts its words into the locale's
// character set), and no other, so that numbers and the screen do not
// change. A locale that is not there leaves the system's English.
void UseUserLocaleForSystemMessages();
// The user's message languages on this host, most wanted first.
std::vector<std::string> UserMessageLanguages();
SlashHelp HostSlashHelp();
FurtherReading HostFurtherReading();
// Writes UTF-8 text to standard output or error (stream) as this host shows
// it; false when it could not be written.
bool WriteUserText(std::FILE* stream, std::string_view text);

}  // namespace s2
