#include "platform/host/user_conventions.hpp"

namespace s2 {
namespace {

bool IsCLocale(std::string_view locale) { return locale == "C" || locale == "POSIX" || locale.substr(0, 2) == "C."; }

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string LanguageOfLocale(std::string_view locale) {
    return std::string(locale.substr(0, locale.find_first_of("_.@-")));
}

bool SystemWordsStayAsAtStart(const char* language, const char* lcAll, const char* lcCtype, const char* lcMessages,
                              const char* lang) {
    const auto localeOf = [&](const char* category) {
        return Set(lcAll) ? lcAll : Set(category) ? category : Set(lang) ? lang : "C";
    };
    return !Set(language) && IsCLocale(localeOf(lcCtype)) && IsCLocale(localeOf(lcMessages));
}

std::vector<std::string> MessageLanguagesFrom(const char* language, const char* lcAll, const char* lcMessages,
                                              const char* lang) {
    const char* locale = Set(lcAll) ? lcAll : Set(lcMessages) ? lcMessages : Set(lang) ? lang : "C";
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
