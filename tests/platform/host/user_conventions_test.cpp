// The user's message languages from the locale variables, in gettext's order.

#include "platform/host/user_conventions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace s2 {
namespace {

// The locale is the first non-empty value of LC_ALL, LC_MESSAGES and LANG. Without one, or with C
// or POSIX, the list is empty whatever LANGUAGE holds; otherwise the entries of a non-empty
// LANGUAGE take the place of the locale's own language.
TEST(UserConventions, MessageLanguagesInGettextsOrder) {
    struct Case {
        const char* what;
        // Null stands for an unset variable, "" for one set to nothing. The rows fill these fields
        // by position and all are the same type, so two swapped values would still compile.
        const char *language, *lcAll, *lcMessages, *lang;
        std::vector<std::string> expected;
    };
    // With LANG=de_DE.UTF-8, "fr_FR:en_GB" gives fr, then en; de is not added at the end.
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, {}},
        {"LANG=C", nullptr, nullptr, nullptr, "C", {}},
        {"LANG=C.UTF-8", nullptr, nullptr, nullptr, "C.UTF-8", {}},
        {"LANG=POSIX", nullptr, nullptr, nullptr, "POSIX", {}},
        {"LANG=de_DE.UTF-8", nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de"}},
        {"LANG=en_US.UTF-8", nullptr, nullptr, nullptr, "en_US.UTF-8", {"en"}},
        {"LANG=en", nullptr, nullptr, nullptr, "en", {"en"}},
        {"LANG=en_GB@euro", nullptr, nullptr, nullptr, "en_GB@euro", {"en"}},
        {"LC_MESSAGES before LANG", nullptr, nullptr, "en_US.UTF-8", "de_DE.UTF-8", {"en"}},
        {"LC_ALL before both", nullptr, "de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", {"de"}},
        {"an empty one counts as unset", nullptr, "", "", "en_US.UTF-8", {"en"}},
        {"LC_ALL=C wins over LANG", nullptr, "C", nullptr, "en_US.UTF-8", {}},
        {"LANGUAGE before the locale", "en:de", nullptr, nullptr, "de_DE.UTF-8", {"en", "de"}},
        {"LANGUAGE entries by their language", "fr_FR:en_GB", nullptr, nullptr, "de_DE.UTF-8", {"fr", "en"}},
        {"LANGUAGE is left aside in the C locale", "en", nullptr, nullptr, "C.UTF-8", {}},
        {"LANGUAGE without a locale", "en", nullptr, nullptr, nullptr, {}},
        {"an empty LANGUAGE", "", nullptr, nullptr, "en_US.UTF-8", {"en"}},
        {"empty entries of LANGUAGE", "::en", nullptr, nullptr, "de_DE", {"en"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageLanguagesFrom(c.language, c.lcAll, c.lcMessages, c.lang), c.expected);
    }
}

// Both LC_CTYPE and LC_MESSAGES must come out as C or POSIX, or unset, after LC_ALL and LANG are
// weighed. A non-empty LANGUAGE gives false even in C.UTF-8, where the message list above ignores
// it.
TEST(UserConventions, TheSystemsWordsStayOnlyInTheCLocalesWithoutLanguage) {
    struct Case {
        const char* what;
        const char *language, *lcAll, *lcCtype, *lcMessages, *lang;
        bool expected;
    };
    // One category is enough for false: LC_CTYPE=de_DE.ISO-8859-1 does it although LANG=C still
    // covers the messages.
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, nullptr, true},
        {"LANG=C.UTF-8", nullptr, nullptr, nullptr, nullptr, "C.UTF-8", true},
        {"LANG=POSIX", nullptr, nullptr, nullptr, nullptr, "POSIX", true},
        {"LANG=de_DE.UTF-8", nullptr, nullptr, nullptr, nullptr, "de_DE.UTF-8", false},
        {"LC_ALL=C over LANG", nullptr, "C", nullptr, nullptr, "de_DE.UTF-8", true},
        {"LC_MESSAGES alone", nullptr, nullptr, nullptr, "de_DE.UTF-8", "C", false},
        {"LC_CTYPE alone", nullptr, nullptr, "de_DE.ISO-8859-1", nullptr, "C", false},
        {"LC_ALL over both", nullptr, "en_US.UTF-8", "C", "C", nullptr, false},
        {"LANGUAGE set, for the C library to weigh", "de", nullptr, nullptr, nullptr, "C.UTF-8", false},
        {"an empty LANGUAGE", "", nullptr, nullptr, nullptr, "C.UTF-8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SystemWordsStayAsAtStart(c.language, c.lcAll, c.lcCtype, c.lcMessages, c.lang), c.expected);
    }
}

// The language ends at the first separator, hyphen or underscore: de_AT.ISO-8859-1 has hyphens
// further on, in its charset, and still gives de. A name without one comes back whole.
TEST(UserConventions, LanguageOfALocaleOrWindowsName) {
    EXPECT_EQ(LanguageOfLocale("en-US"), "en");
    EXPECT_EQ(LanguageOfLocale("de_AT.ISO-8859-1"), "de");
    EXPECT_EQ(LanguageOfLocale("de"), "de");
}

}  // namespace
}  // namespace s2
