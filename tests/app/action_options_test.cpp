// The actions' options as the command line reads them: each action with its
// values, and each refusal with the argument it names, in both languages.

#include "app/action_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.hpp"

namespace s2 {
namespace {

// Compares the fields of the parsed Command row by row. The slot of a --restore is not in this
// table, because it lands in restoreSlot, which RestoreTakesTheSlotFromTheTop checks.
TEST(ActionOptions, EachActionIsReadWithItsValues) {
    struct Case {
        std::vector<std::string_view> arguments;
        ActionKind kind;
        std::string source;
        int slot;
        int players;
        bool yes;
        bool json;
        // An empty optional demands that no directory was read, since it equals only another empty
        // one.
        std::optional<std::string> directory;
    };
    // The rows fix how values are taken: a value follows its option or an equals sign, "01" is
    // read as 1, and "-x" after --install is its value although it begins like an option. --json
    // alone selects List, the same action given twice is accepted, and after "--" the word --list
    // is a directory.
    const Case cases[] = {
        {{"--list"}, ActionKind::List, "", 0, 0, false, false, {}},
        {{"--list", "save"}, ActionKind::List, "", 0, 0, false, false, "save"},
        {{"--json"}, ActionKind::List, "", 0, 0, false, true, {}},
        {{"--list", "--json"}, ActionKind::List, "", 0, 0, false, true, {}},
        {{"--install", "3", "--slot", "1"}, ActionKind::Install, "3", 1, 0, false, false, {}},
        {{"--slot=11", "--install=cntrl001.das", "--players", "2", "--yes"},
         ActionKind::Install,
         "cntrl001.das",
         11,
         2,
         true,
         false,
         {}},
        {{"d", "--install", "-x", "--slot", "01", "--players=1"}, ActionKind::Install, "-x", 1, 1, false, false, "d"},
        {{"--renumber", "--yes"}, ActionKind::Renumber, "", 0, 0, true, false, {}},
        {{"--restore", "4", "--yes"}, ActionKind::Restore, "", 0, 0, true, false, {}},
        {{"--restore=11"}, ActionKind::Restore, "", 0, 0, false, false, {}},
        {{"--check", "--", "--list"}, ActionKind::Check, "", 0, 0, false, false, "--list"},
        {{"--check", "--check"}, ActionKind::Check, "", 0, 0, false, false, {}},
        {{"save"}, ActionKind::None, "", 0, 0, false, false, "save"},
    };
    for (const Case& c : cases) {
        // Brackets show where an argument begins and ends, as in [--slot] [01]. The trace is
        // needed because a failed check has the same source line for whichever row it came from.
        std::string line;
        for (auto argument : c.arguments) line += "[" + std::string(argument) + "] ";
        SCOPED_TRACE(line);
        const Command command = ParseCommandLine(c.arguments, SlashHelp::No);
        // A bare directory gives Run as well, with ActionKind::None, so this kind tells only that
        // the line was accepted; action.kind says what is to be done.
        EXPECT_EQ(command.kind, CommandKind::Run);
        EXPECT_EQ(command.action.kind, c.kind);
        EXPECT_EQ(command.action.source, c.source);
        EXPECT_EQ(command.action.slot, c.slot);
        EXPECT_EQ(command.action.players, c.players);
        EXPECT_EQ(command.action.yes, c.yes);
        EXPECT_EQ(command.action.json, c.json);
        EXPECT_EQ(command.directory, c.directory);
    }
}

TEST(ActionOptions, RestoreTakesTheSlotFromTheTop) {
    // The first list spells out its type, from which the loop's element type is deduced; the bare
    // list after it is converted to that type.
    for (const std::vector<std::string_view>& arguments :
         {std::vector<std::string_view>{"--restore", "11"}, {"--restore=11", "--yes"}}) {
        const Command command = ParseCommandLine(arguments, SlashHelp::No);
        EXPECT_EQ(command.action.kind, ActionKind::Restore);
        EXPECT_EQ(command.action.restoreSlot, 11);
        // A restore leaves the slot of --install at 0, so the action's kind must be known before
        // either slot field is read.
        EXPECT_EQ(command.action.slot, 0);
    }
}

// A row is parsed once, and the same Command is then worded in one or both languages, so it must
// hold what the message names and not a finished sentence.
TEST(ActionOptions, RefusalsNameWhatIsWrong) {
    const Texts german;
    // If the catalogue had no "en", this would give German without complaint and the English
    // comparisons would fail. The temporary list may go afterwards, as the result does not point
    // into it.
    const Texts english = Texts::ForLanguages(std::vector<std::string>{"en"});
    struct Case {
        std::vector<std::string_view> arguments;
        std::string english;
        std::string german;
    };
    // Slots 0 and 12 lie just outside 1 to 11, and "x" gets the same message as a number out of
    // range. Of two different actions the second is named. An option that does not fit the action
    // is refused even when it comes first, as in --players 2 --list.
    const Case cases[] = {
        {{"--slot", "0", "--install", "0"},
         "s2slot: '0': no such slot; the slots are 1 to 11\n",
         "s2slot: '0': kein Spielstandplatz; die Plätze sind 1 bis 11\n"},
        {{"--install", "0", "--slot=12"}, "s2slot: '12': no such slot; the slots are 1 to 11\n", ""},
        {{"--install", "0", "--slot", "x"}, "s2slot: 'x': no such slot; the slots are 1 to 11\n", ""},
        {{"--restore", "0"}, "s2slot: '0': no such slot; the slots are 1 to 11\n", ""},
        {{"--restore", "3", "--slot", "3"}, "s2slot: '--slot' goes only with --install; see \"s2slot --help\"\n", ""},
        {{"--restore", "3", "--install", "0"},
         "s2slot: '--install': only one action at a time; see \"s2slot --help\"\n",
         ""},
        {{"--install", "0", "--slot", "1", "--players", "3"},
         "s2slot: '3': installations are for 1 or 2 players\n",
         "s2slot: '3': die Installation ist für 1 oder 2 Spieler\n"},
        {{"--install", "0", "--slot"},
         "s2slot: '--slot' needs a value; see \"s2slot --help\"\n",
         "s2slot: '--slot' braucht einen Wert; siehe \"s2slot --help\"\n"},
        {{"--install="}, "s2slot: '--install' needs a value; see \"s2slot --help\"\n", ""},
        {{"--install", "0"}, "s2slot: --install needs --slot N (1 to 11); see \"s2slot --help\"\n", ""},
        {{"--list", "--renumber"},
         "s2slot: '--renumber': only one action at a time; see \"s2slot --help\"\n",
         "s2slot: '--renumber': nur eine Aktion auf einmal; siehe \"s2slot --help\"\n"},
        {{"--slot", "3"},
         "s2slot: '--slot' goes only with --install; see \"s2slot --help\"\n",
         "s2slot: '--slot' gibt es nur mit --install; siehe \"s2slot --help\"\n"},
        {{"--players", "2", "--list"}, "s2slot: '--players' goes only with --install; see \"s2slot --help\"\n", ""},
        {{"--check", "--json"}, "s2slot: '--json' goes only with --list; see \"s2slot --help\"\n", ""},
        {{"--list", "--yes"},
         "s2slot: '--yes' goes only with --install, --restore, --renumber; see \"s2slot --help\"\n",
         ""},
        {{"--yes"}, "s2slot: '--yes' goes only with --install, --restore, --renumber; see \"s2slot --help\"\n", ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (auto argument : c.arguments) line += "[" + std::string(argument) + "] ";
        SCOPED_TRACE(line);
        const Command command = ParseCommandLine(c.arguments, SlashHelp::No);
        // The rows share this one kind, so only the message below tells a bad value from a wrong
        // combination.
        EXPECT_EQ(command.kind, CommandKind::ActionRefused);
        EXPECT_EQ(RefusalText(english, command), c.english);
        // A row without German text is compared in English only.
        if (!c.german.empty()) {
            EXPECT_EQ(RefusalText(german, command), c.german);
        }
    }
}

// Help and version decide as before when they come first; a flag written
// with a value is no action's option.
TEST(ActionOptions, TheFirstDecidingArgumentStillDecides) {
    // Slot 99 would be refused, so getting Help shows that reading ends at --help and the rest is
    // not checked.
    const std::vector<std::string_view> help = {"--list", "--help", "--slot", "99"};
    EXPECT_EQ(ParseCommandLine(help, SlashHelp::No).kind, CommandKind::Help);
    // With the bad slot in front, the refusal is what ends the reading, and the later --help has
    // no effect.
    const std::vector<std::string_view> refusedFirst = {"--slot", "99", "--help"};
    EXPECT_EQ(ParseCommandLine(refusedFirst, SlashHelp::No).kind, CommandKind::ActionRefused);
    const std::vector<std::string_view> flagWithValue = {"--list=all"};
    const Command command = ParseCommandLine(flagWithValue, SlashHelp::No);
    EXPECT_EQ(command.kind, CommandKind::UnknownOption);
    // The argument is kept whole, with its "=all", so a message can show it as it was typed.
    EXPECT_EQ(command.refused, "--list=all");
}

}  // namespace
}  // namespace s2
