#include "platform/host/user_conventions.hpp"

namespace s2 {
namespace {

bool IsCLocale(std::string_view locale) { return locale == "C" || locale == "POSIX" || locale.substr(0, 2) == "C."; }

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

// A category's locale as the C library takes it: LC_ALL, then the
// category's own variable, then LANG, else C.
const char* LocaleOf(const char* lcAll, const char* category, const char* lang) {
    return Set(lcAll) ? lcAll : Set(category) ? category : Set(lang) ? lang : "C";
}

}  // namespace

std::string LanguageOfLocale(std::string_view locale) {
    return std::string(locale.substr(0, locale.find_first_of("_.@-")));
}

bool SystemWordsStayAsAtStart(const char* language, const char* lcAll, const char* lcCtype, const char* lcMessages,
                              const char* lang) {
    return !Set(language) && IsCLocale(LocaleOf(lcAll, lcCtype, lang)) && IsCLocale(LocaleOf(lcAll, lcMessages, lang));
}

std::vector<std::string> MessageLanguagesFrom(const char* language, const char* lcAll, const char* lcMessages,
                                              const char* lang) {
    const char* locale = LocaleOf(lcAll, lcMessages, lang);
    // gettext leaves LANGUAGE aside in the C locale: the program's own texts stand.
    if (IsCLocale(locale)) return {};
    std::vector<std::string> languages;
    if (Set(language)) {
        std::string_view list(language);
        while (!list.empty()) {
            const std::size_t colon = list.find(':');
            const std::string entry = LanguageOfLocale(list.substr(0, colon));
            if (!entry.empty()) languages.push_back(entry);
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        }
    }
    if (languages.empty()) languages.push_back(LanguageOfLocale(locale));
    return languages;
}

}  // namespace s2
