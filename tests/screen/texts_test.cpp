// The catalogue's texts in every language the build carries: each one fits
// the cells its German text stands in, shows on the screen's code page, and
// a language is chosen from the user's list as gettext would.

#include "screen/texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/slot_directory.hpp"
#include "platform/pc/cp437.hpp"
#include "platform/pc/small_window.hpp"
#include "screen/help_frame.hpp"
#include "screen/text_table.hpp"

namespace s2 {
namespace {

// How a text must fit its place: exactly or at most so many cells, with
// cells (from 1) that must stay blank and names that must stand at a cell.
struct Fit {
    // Cells count characters on the screen from 1, not bytes, so a box glyph of three UTF-8 bytes
    // is one cell.
    TextId id;
    const char* name;
    // An upper limit, unless exact is set: then a shorter text fails as well as a longer one.
    std::size_t cells;
    bool exact;
    // The defaults 0 and -1 make an empty range, so a text without a blank stretch skips the blank
    // check altogether.
    int firstBlank = 0, lastBlank = -1;
    // Pairs of cell and name: the first occurrence of the name in the text must begin at that
    // cell.
    std::vector<std::pair<int, std::string>> fixed = {};
};

// Builds the table of places anew on each call. The widths are written out here, except for the
// help texts, whose limits come from HelpFrameLayout and so follow a change of that layout.
std::vector<Fit> ScreenFits() {
    using L = HelpFrameLayout;
    const auto keys = static_cast<std::size_t>(L::KeyCells);
    const auto meanings = static_cast<std::size_t>(L::DescriptionCells);
    std::vector<Fit> fits = {
        {TextId::Title, "title", 80, true},
        {TextId::SourceHeading, "left heading (3 digits and \")    \" follow)", 27, false},
        {TextId::SlotHeading, "right heading", 34, false},
        {TextId::ModeLine, "mode line, blank under the indicator", 42, false, 17, 35},
        {TextId::OnePlayer, "one-player indicator", 9, true},
        {TextId::TwoPlayers, "two-player indicator", 9, true},
        {TextId::ReturnLine, "RETURN line, blank under RETURN", 72, false, 1, 7},
        {TextId::KeyLine,
         "key line",
         79,
         true,
         0,
         -1,
         {{3, "ESC"}, {17, "TAB"}, {49, "\xE2\x96\xB2\xE2\x96\xBC"}, {62, "12"}}},
        {TextId::NoSourceLine1, "no-source line 1", 35, false},
        {TextId::NoSourceLine2, "no-source line 2", 35, false},
        {TextId::NoSourceLine3, "no-source line 3", 35, false},
        {TextId::EmptySlot, "an empty slot's line", 34, false, 1, 6},
        {TextId::Question1, "question row 1", 6, true},
        {TextId::Question2, "question row 2", 6, true},
        {TextId::Question3, "question row 4", 41, false},
        {TextId::NotFound, "after a file name of 12", 23, false},
        {TextId::Aborted, "abandon line", 35, false},
        {TextId::ContinueWithEsc, "abandon's last line", 35, false},
        {TextId::MakingBackup, "progress: backup", 41, false},
        {TextId::MakingSlotFile, "progress: slot file", 41, false},
        {TextId::UpdatingDirectory, "progress: dir.dat", 41, false},
        {TextId::HelpHeading, "help heading", static_cast<std::size_t>(L::InnerCells - 2), false},
        {TextId::HelpFooter, "help footer", static_cast<std::size_t>(L::InnerCells - 2), false},
    };
    // Each help row gives two texts, the key names and their meaning, each with the width of its
    // own column. Rows added to HelpRows are therefore checked without a change here.
    for (const auto& [names, meaning] : HelpRows) {
        fits.push_back({names, "help: key names", keys, false});
        fits.push_back({meaning, "help: what the keys do", meanings, false});
    }
    return fits;
}

// The languages the catalogue has, German first.
std::vector<std::string> CatalogueLanguages() {
    // A default Texts is the German one. Its language is copied into a string while the temporary
    // object still exists.
    std::vector<std::string> languages{std::string(Texts().Language())};
    for (const CatalogueLanguage& translation : CatalogueTranslations()) languages.emplace_back(translation.language);
    return languages;
}

// One Texts for each catalogue language, German first; the tests below loop over this, so a new
// translation is covered as soon as the catalogue lists it.
std::vector<Texts> EveryLanguage() {
    std::vector<Texts> all;
    for (const std::string& language : CatalogueLanguages()) {
        all.push_back(Texts::ForLanguages(std::vector<std::string>{language}));
        // An unknown language falls back to German, so without this check a translation that was
        // not found would pass unnoticed as a second German. It is EXPECT because ASSERT can't be
        // used in a function that returns a value.
        EXPECT_EQ(all.back().Language(), language);
    }
    return all;
}

// The cells of a UTF-8 text, one character each.
std::vector<std::string> CellsOf(std::string_view text) {
    std::vector<std::string> cells;
    for (char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a new cell. The
        // bytes E2 96 B2 thus make one cell: E2 opens it, and 96 and B2 are appended. The test for
        // empty gives a stray continuation byte at the start a cell to go into, since back() needs
        // one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 || cells.empty()) cells.emplace_back();
        cells.back() += c;
    }
    return cells;
}

TEST(Texts, EveryScreenTextFitsWhereTheGermanOneStands) {
    for (const Texts& texts : EveryLanguage()) {
        for (const Fit& fit : ScreenFits()) {
            SCOPED_TRACE(std::string(texts.Language()) + ": " + fit.name);
            const std::string_view text = texts.Utf8(fit.id);
            const std::vector<std::string> cells = CellsOf(text);
            if (fit.exact) {
                EXPECT_EQ(cells.size(), fit.cells) << text;
            } else {
                EXPECT_LE(cells.size(), fit.cells) << text;
            }
            for (int cell = fit.firstBlank; cell <= fit.lastBlank; ++cell) {
                // A text may end before or inside its blank range; cells beyond its end count as
                // blank.
                if (static_cast<std::size_t>(cell) <= cells.size()) {
                    EXPECT_EQ(cells[static_cast<std::size_t>(cell - 1)], " ") << "cell " << cell << " of " << text;
                }
            }
            for (const auto& [cell, name] : fit.fixed) {
                const std::size_t at = text.find(name);
                // find gives a byte offset, so the part before the name is measured in cells. For
                // TAB at cell 17 that part must be 16 cells, however many bytes its glyphs take.
                EXPECT_TRUE(at != std::string_view::npos &&
                            Utf8Cells(text.substr(0, at)) + 1 == static_cast<std::size_t>(cell))
                    << name << " is not at cell " << cell << " of " << text;
            }
            // The screen shows code page 437: every character must have its byte there.
            EXPECT_EQ(texts.Screen(fit.id).size(), cells.size());
            // A character without a code page byte is turned into '?'. Some texts may hold real
            // question marks, so the counts before and after the conversion are compared: one more
            // on the screen side means a character was lost.
            EXPECT_EQ(std::count(texts.Screen(fit.id).begin(), texts.Screen(fit.id).end(), '?'),
                      std::count(text.begin(), text.end(), '?'))
                << "a character of " << text << " is not in code page 437";
        }
    }
}

TEST(Texts, AnswerKeysAreTwoDifferentLowerCaseLetters) {
    for (const Texts& texts : EveryLanguage()) {
        SCOPED_TRACE(texts.Language());
        const std::string_view yes = texts.Utf8(TextId::AnswerYes), no = texts.Utf8(TextId::AnswerNo);
        // ASSERT, because the checks below index the first character, which an empty answer would
        // not have.
        ASSERT_EQ(yes.size(), 1u);
        ASSERT_EQ(no.size(), 1u);
        EXPECT_TRUE(yes[0] >= 'a' && yes[0] <= 'z') << yes;
        EXPECT_TRUE(no[0] >= 'a' && no[0] <= 'z') << no;
        EXPECT_NE(yes, no);
        // The question names them.
        EXPECT_NE(texts.Utf8(TextId::Question3).find(std::string("(") + yes[0] + "/" + no[0] + ")"),
                  std::string_view::npos);
    }
}

// A line for the streams ends its line and takes as many arguments as the German one.
TEST(Texts, StreamLinesEndTheirLineAndKeepTheirArguments) {
    // A new text written to the streams has to be added to this list by hand to be checked.
    const TextId lines[] = {TextId::Usage,
                            TextId::UsageSlashHelp,
                            TextId::UsageKeys,
                            TextId::MoreInManual,
                            TextId::MoreInReadme,
                            TextId::UnknownOption,
                            TextId::SecondDirectory,
                            TextId::CannotEnterDirectory,
                            TextId::NeedsTerminal,
                            TextId::AnotherInstance,
                            TextId::AnotherInstanceHeldBy,
                            TextId::HoldFileNotOurs,
                            TextId::TakeoverToken,
                            TextId::TakeoverTokenHeldBy,
                            TextId::CannotHoldDirectory,
                            TextId::NoTextMode,
                            TextId::OutOfMemory,
                            TextId::UnexpectedFailure,
                            TextId::NotASaveDirectory};
    const Texts german;
    const auto arguments = [](std::string_view text) {
        std::size_t count = 0;
        // The search goes on two characters after each hit, past the whole "%s". Only this form is
        // counted; a lone percent sign is not an argument.
        for (std::size_t at = text.find("%s"); at != std::string_view::npos; at = text.find("%s", at + 2)) ++count;
        return count;
    };
    for (const Texts& texts : EveryLanguage())
        for (const TextId id : lines) {
            SCOPED_TRACE(std::string(texts.Language()) + ": " + std::string(texts.Utf8(id)));
            EXPECT_EQ(texts.Utf8(id).back(), '\n');
            EXPECT_EQ(arguments(texts.Utf8(id)), arguments(german.Utf8(id)));
        }
    // The small window's notice is broken into lines by the host: it ends no
    // line itself, and its German is the notice the hosts show today.
    std::string notice;
    // NoticeText yields UTF-32 characters, which are encoded one by one to compare them with the
    // catalogue's UTF-8. Its numbers 23, 79, 24 fill the text's places in the reverse order, 24,
    // 79, 23.
    for (const char32_t c : NoticeText(23, 79, 24)) AppendUtf8(notice, c);
    EXPECT_EQ(FormatText(german.Utf8(TextId::WindowTooSmall), {"24", "79", "23"}), notice);
    for (const Texts& texts : EveryLanguage()) EXPECT_EQ(arguments(texts.Utf8(TextId::WindowTooSmall)), 3u);
}

TEST(Texts, EveryTranslationIsComplete) {
    // The same index picks a text in the German table and in each translation, so the trace can
    // show the German for an entry that is missing, which is a null pointer.
    for (const CatalogueLanguage& translation : CatalogueTranslations())
        for (std::size_t id = 0; id < TextCount; ++id) {
            SCOPED_TRACE(std::string(translation.language) + ": " + CatalogueGerman()[id]);
            EXPECT_NE(translation.texts[id], nullptr) << "not translated, or fuzzy, or made for another msgid";
        }
}

TEST(Texts, TheFirstLanguageTheCatalogueHasIsChosen) {
    struct Case {
        std::vector<std::string> preferred;
        const char* chosen;
    };
    // The order of the user's list decides, not that of the catalogue: fr is skipped because it is
    // not there, then en wins over de or the reverse. An empty list, or one with no known
    // language, such as "C", gives German.
    const Case cases[] = {
        {{}, "de"},           {{"en"}, "en"}, {{"de"}, "de"}, {{"fr", "en", "de"}, "en"}, {{"fr", "de", "en"}, "de"},
        {{"fr", "it"}, "de"}, {{"C"}, "de"},
    };
    for (const Case& c : cases) {
        std::string list;
        // The joined list, such as "fr:en:de:", only labels a failure; ForLanguages gets the
        // vector.
        for (const auto& language : c.preferred) list += language + ":";
        SCOPED_TRACE(list);
        EXPECT_EQ(Texts::ForLanguages(c.preferred).Language(), c.chosen);
    }
}

TEST(Texts, GermanIsTheCodePageTextOfTheCatalogue) {
    const Texts german;
    EXPECT_EQ(german.Screen(TextId::EmptySlot), EmptySlotLine);
    EXPECT_EQ(german.Screen(TextId::SlotHeading), "   Von S2 angelegte Spielst\x84nde   ");
    EXPECT_EQ(german.Screen(TextId::NoSourceLine3), "Endung \"*.das\"");
    // Offset 47 is cell 48, as the code page text has one byte per cell. The arrows 1E and 1F
    // therefore stand at cells 49 and 50, where the fit table wants them.
    EXPECT_EQ(german.Screen(TextId::KeyLine).substr(47, 4), "\xB1\x1E\x1F ");
}

TEST(Texts, CodePageAndCellsOfUtf8) {
    // The ü becomes 81 and the corner C9, while the euro sign has no place in the code page and
    // becomes '?'.
    EXPECT_EQ(Cp437FromUtf8("F\xC3\xBC\x72 \xE2\x95\x94\xE2\x82\xAC"), "F\x81r \xC9?");
    // The literal is split because the b would otherwise be read as another hex digit of \xFF. The
    // C3 at the end is the start of a sequence that never finishes, and gives one '?' as well.
    EXPECT_EQ(Cp437FromUtf8("a\xFF"
                            "b\xC3"),
              "a?b?")
        << "a malformed byte is one unknown character";
    // Two arrows of three bytes each, a blank and two letters: nine bytes, five cells.
    EXPECT_EQ(Utf8Cells("\xE2\x96\xB2\xE2\x96\xBC ok"), 5u);
}

// The English notice never leaves "q." alone on its last line, whatever the
// window's width.
TEST(Texts, TheEnglishNoticeKeepsItsLastWordsTogether) {
    const Texts english = Texts::ForLanguages(std::vector<std::string>{"en"});
    VideoMemory video;
    // Each width from 12 to 79 breaks the notice at other places, so all are tried.
    for (int columns = 12; columns < 80; ++columns) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        for (const std::u32string& line : NoticeLines(video, -1, 20, columns, english.Utf8(TextId::WindowTooSmall)))
            EXPECT_NE(line, U"q.");
    }
}

TEST(Texts, NamesAreQuotedAsGnuToolsQuoteThem) {
    // Plain names get single quotes. An apostrophe switches to double quotes, unless the name also
    // has a character such as $ that a shell would expand inside them; then the apostrophe is
    // written as '\''. Control characters go into a $'...' piece of their own, as \n or in octal.
    const struct {
        std::string_view name, quoted;
    } cases[] = {
        {"cntrl217.das", "'cntrl217.das'"},
        {"", "''"},
        {"Neue Spielstände", "'Neue Spielstände'"},
        {"it's", "\"it's\""},
        {"it's $HOME", "'it'\\''s $HOME'"},
        {"a\nb", "'a'$'\\n''b'"},
        {"bell\a", "'bell'$'\\007'''"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(Quoted(c.name), c.quoted);
    }
}

TEST(Texts, FormatFillsEachPlaceInTurnAndLeavesTheRest) {
    // The second argument itself contains "%s", which must come out as it is: text that was put in
    // is not searched for places again.
    EXPECT_EQ(FormatText("s2slot: %s: x %s\n", {"a b", "100%s"}), "s2slot: a b: x 100%s\n");
    // A place with no argument left becomes empty.
    EXPECT_EQ(FormatText("%s and %s", {"one"}), "one and ");
    // A percent sign not followed by s is ordinary text, also as the very last character.
    EXPECT_EQ(FormatText("100% sure %", {}), "100% sure %");
}

}  // namespace
}  // namespace s2
