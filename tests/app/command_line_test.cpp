// The command line read as the system's tools read theirs, and the texts of
// --help, --version and the refusals in both languages.

#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace s2 {
namespace {

// The slash rule is a parameter of the parser and not something it finds out from the system, so
// the Windows rows can run on any platform.
TEST(CommandLine, EachArgumentIsReadInTurn) {
    struct Case {
        std::vector<std::string_view> arguments;
        SlashHelp slashHelp;
        CommandKind kind;
        std::optional<std::string> directory;
        std::string refused;
        // Rows that leave this off get false, which works only while it stands last in the struct.
        bool monochrome = false;
    };
    // The first argument that decides ends the reading: "--version --bogus" is Version, "--bogus
    // --help" is UnknownOption. Help and refusals carry no directory, not even one read before
    // them: "a b" expects none and "b" as refused. After "--" the rest are names, so "-- -x y"
    // takes -x as the directory and refuses y. With SlashHelp::Yes "/x" is an unknown option,
    // while "/games/save" and "/" stay directories.
    const Case cases[] = {
        {{}, SlashHelp::No, CommandKind::Run, {}, ""},
        {{"save dir"}, SlashHelp::No, CommandKind::Run, "save dir", ""},
        {{"/abs/olute"}, SlashHelp::No, CommandKind::Run, "/abs/olute", ""},
        {{"-"}, SlashHelp::No, CommandKind::Run, "-", ""},
        {{""}, SlashHelp::No, CommandKind::Run, "", ""},
        {{"--help"}, SlashHelp::No, CommandKind::Help, {}, ""},
        {{"dir", "--help"}, SlashHelp::No, CommandKind::Help, {}, ""},
        {{"--version"}, SlashHelp::No, CommandKind::Version, {}, ""},
        {{"--version", "--bogus"}, SlashHelp::No, CommandKind::Version, {}, ""},
        {{"--bogus", "--help"}, SlashHelp::No, CommandKind::UnknownOption, {}, "--bogus"},
        {{"-h"}, SlashHelp::No, CommandKind::Help, {}, ""},
        {{"-V"}, SlashHelp::No, CommandKind::Version, {}, ""},
        {{"-v"}, SlashHelp::No, CommandKind::UnknownOption, {}, "-v"},
        {{"-H"}, SlashHelp::No, CommandKind::UnknownOption, {}, "-H"},
        {{"--monochrome"}, SlashHelp::No, CommandKind::Run, {}, "", true},
        {{"save", "--monochrome"}, SlashHelp::No, CommandKind::Run, "save", "", true},
        {{"--", "--monochrome"}, SlashHelp::No, CommandKind::Run, "--monochrome", ""},
        {{"--monochrome=yes"}, SlashHelp::No, CommandKind::UnknownOption, {}, "--monochrome=yes"},
        {{"--help=all"}, SlashHelp::No, CommandKind::UnknownOption, {}, "--help=all"},
        {{"a", "b"}, SlashHelp::No, CommandKind::SecondDirectory, {}, "b"},
        {{"--", "--help"}, SlashHelp::No, CommandKind::Run, "--help", ""},
        {{"--", "-x", "y"}, SlashHelp::No, CommandKind::SecondDirectory, {}, "y"},
        {{"--", "--"}, SlashHelp::No, CommandKind::Run, "--", ""},
        {{"/?"}, SlashHelp::Yes, CommandKind::Help, {}, ""},
        {{"/?"}, SlashHelp::No, CommandKind::Run, "/?", ""},
        {{"--", "/?"}, SlashHelp::Yes, CommandKind::Run, "/?", ""},
        {{"/x"}, SlashHelp::Yes, CommandKind::UnknownOption, {}, "/x"},
        {{"/help"}, SlashHelp::Yes, CommandKind::UnknownOption, {}, "/help"},
        {{"/x"}, SlashHelp::No, CommandKind::Run, "/x", ""},
        {{"/games/save"}, SlashHelp::Yes, CommandKind::Run, "/games/save", ""},
        {{"/"}, SlashHelp::Yes, CommandKind::Run, "/", ""},
        {{"--", "/x"}, SlashHelp::Yes, CommandKind::Run, "/x", ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (auto argument : c.arguments) line += "[" + std::string(argument) + "] ";
        // Arguments such as "/?" stand in rows with either setting, so the trace adds which one
        // was used.
        SCOPED_TRACE(line + (c.slashHelp == SlashHelp::Yes ? "(Windows)" : ""));
        const Command command = ParseCommandLine(c.arguments, c.slashHelp);
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_EQ(command.directory, c.directory);
        // Accepted rows are compared too, so a refusal left behind in an accepted Command would
        // show.
        EXPECT_EQ(command.refused, c.refused);
        EXPECT_EQ(command.monochrome, c.monochrome);
    }
}

TEST(CommandLine, HelpHasUsageKeysAndWhereToReadMore) {
    const Texts german;
    const Texts english = Texts::ForLanguages(std::vector<std::string>{"en"});
    // The two calls differ in language, slash help and further reading at once, so a check made on
    // one text says nothing about the other.
    const std::string de = HelpText(german, SlashHelp::No, FurtherReading::ManualPage);
    const std::string en = HelpText(english, SlashHelp::Yes, FurtherReading::ReadmeFile);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this line.
    EXPECT_EQ(de.rfind("Aufruf: s2slot [OPTION]... [VERZEICHNIS]\n", 0), 0u) << de;
    EXPECT_EQ(en.rfind("Usage: s2slot [OPTION]... [DIRECTORY]\n", 0), 0u) << en;
    // The arrows and the umlaut are spelled as UTF-8 bytes. The description starts 13 cells after
    // the indent: 11 cells of key names and 2 blanks here, 9 and 4 for PgUp PgDn. Padding counted
    // in bytes would shift this row, as an arrow takes three bytes.
    EXPECT_NE(de.find("\n  Bild\xE2\x86\x91 Bild\xE2\x86\x93  seitenweise bl\xC3\xA4ttern\n"), std::string::npos) << de;
    EXPECT_NE(en.find("\n  PgUp PgDn    move by one page\n"), std::string::npos) << en;
    EXPECT_NE(en.find("\n  F1 ? h       this help\n"), std::string::npos) << en;
    // The blank after the name keeps a longer option with the same beginning from matching.
    for (const char* option : {"  -h, --help ", "  -V, --version ", "  --monochrome "}) {
        EXPECT_NE(de.find(option), std::string::npos) << option << "\n" << de;
        EXPECT_NE(en.find(option), std::string::npos) << option << "\n" << en;
    }
    EXPECT_EQ(de.find("/?"), std::string::npos) << "/? belongs to Windows only";
    EXPECT_NE(en.find("  /?  "), std::string::npos);
    EXPECT_NE(de.find("man s2slot\n"), std::string::npos);
    EXPECT_NE(en.find("README.txt"), std::string::npos);
    EXPECT_EQ(en.back(), '\n');
}

// S2SLOT_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
TEST(CommandLine, VersionNamesTheProgramAndItsBuild) { EXPECT_EQ(VersionText(), "s2slot " S2SLOT_VERSION "\n"); }

TEST(CommandLine, RefusalsNameTheArgumentAndPointAtHelp) {
    const Texts german;
    const Texts english = Texts::ForLanguages(std::vector<std::string>{"en"});
    // Filled in by hand in the order kind, directory, refused, so the wording is tested without
    // the parser.
    const Command unknown{CommandKind::UnknownOption, {}, "--bogus"};
    const Command second{CommandKind::SecondDirectory, {}, "zwei"};
    EXPECT_EQ(RefusalText(english, unknown), "s2slot: '--bogus': unknown option; see \"s2slot --help\"\n");
    EXPECT_EQ(RefusalText(german, unknown), "s2slot: '--bogus': unbekannte Option; siehe \"s2slot --help\"\n");
    EXPECT_EQ(RefusalText(english, second), "s2slot: 'zwei': only one directory can be given; see \"s2slot --help\"\n");
}

}  // namespace
}  // namespace s2
