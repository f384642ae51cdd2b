// The command line and the language, as a person meets them: the built
// s2slot with options and a directory, with and without a terminal, and in
// the locales a system may have set.

#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_launch.hpp"
#include "pty_terminal.hpp"
#include "sample_screen.hpp"
#include "scratch_folder.hpp"

namespace s2::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every wait for an exit or a screen in these tests takes this limit. One that runs out gives an
// empty status or false, which the test then reports as a failure.
constexpr auto Patience = 15s;

// The harness's locale is C.UTF-8 (German); these make it English.
const std::vector<std::string> English = {"LC_ALL=en_US.UTF-8"};

// Reads a fixed 25 rows of 80 columns, so that a whole screen can be compared with an expected one
// in a single ==. The size does not follow the terminal's own: on a taller one the rows below are
// not looked at.
std::vector<std::string> ScreenRows(const PtyTerminal& terminal) {
    std::vector<std::string> rows;
    for (int row = 0; row < 25; ++row) rows.push_back(terminal.Text(row, 0, 80));
    return rows;
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1, and an
// empty text gives 0.
std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What a run prints and how it ends, in both ways of starting it.
struct Outcome {
    // -1 stands for a run that did not end. The tests expect 0, 1 or 2, so it also fails their
    // comparison of the status.
    int status = -1;
    std::string standardOutput, standardError;
};

// Runs the program with no terminal and turns its end into a plain number. The check is an EXPECT
// because an ASSERT can only be used in a function returning void, so the caller goes on after a
// failure and still compares the output.
Outcome RunPlain(const Launch& launch) {
    const PlainRun run = RunWithoutTerminal(launch, Patience);
    EXPECT_TRUE(run.status.has_value()) << "the program did not end";
    // The run may have no status here, as the EXPECT above does not stop the function; reading the
    // empty optional would be undefined behaviour.
    return {run.status ? run.status->ShellStatus() : -1, run.standardOutput, run.standardError};
}

TEST(CommandLine, OptionsAndRefusalsWithoutATerminal) {
    // All cases share this one folder, so the check for emptiness after the loop covers every run.
    drive::ScratchFolder folder("s2slot-cli");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // Set for this run on top of the harness's locale; an empty list therefore means German
        // output.
        std::vector<std::string> environment;
        int status;
        std::string outputStart;  // the start of standard output; "" for none
        std::string error;        // all of standard error
    };
    const std::string version = std::string("s2slot ") + S2SLOT_VERSION + "\n";
    // Status 0 goes with help and version, 2 with a wrong command line, 1 with a directory that
    // cannot be entered. The arguments count in their order: "-x --help" is refused for -x, while
    // "somewhere --help" prints the help although no such directory exists, so options are read
    // before a directory is entered.
    const Case cases[] = {
        {"--help", {"--help"}, {}, 0, "Aufruf: s2slot [OPTION]... [VERZEICHNIS]\n", ""},
        {"--help in English", {"--help"}, English, 0, "Usage: s2slot [OPTION]... [DIRECTORY]\n", ""},
        {"--help after a directory", {"somewhere", "--help"}, {}, 0, "Aufruf: ", ""},
        {"--version", {"--version"}, {}, 0, version, ""},
        {"-h", {"-h"}, {}, 0, "Aufruf: s2slot [OPTION]... [VERZEICHNIS]\n", ""},
        {"-V", {"-V"}, English, 0, version, ""},
        {"-h after --monochrome", {"--monochrome", "-h"}, English, 0, "Usage: ", ""},
        {"--version in English", {"--version"}, English, 0, version, ""},
        {"an unknown option",
         {"--bogus"},
         {},
         2,
         "",
         "s2slot: '--bogus': unbekannte Option; siehe \"s2slot --help\"\n"},
        {"an unknown option in English",
         {"-x", "--help"},
         English,
         2,
         "",
         "s2slot: '-x': unknown option; see \"s2slot --help\"\n"},
        {"a second directory",
         {".", "elsewhere"},
         English,
         2,
         "",
         "s2slot: 'elsewhere': only one directory can be given; see \"s2slot --help\"\n"},
        {"a missing directory",
         {"no such folder"},
         English,
         1,
         "",
         "s2slot: 'no such folder': cannot enter the directory: No such file or directory\n"},
        {"-- ends the options",
         {"--", "--help"},
         English,
         1,
         "",
         "s2slot: '--help': cannot enter the directory: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = RunPlain(ProgramWith(folder.Path(), c.arguments, c.environment));
        EXPECT_EQ(run.status, c.status);
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix and the rest of a long help text may change freely.
        EXPECT_EQ(run.standardOutput.rfind(c.outputStart, 0), 0u) << run.standardOutput;
        // An empty prefix matches any output, so the cases that must print nothing need this check
        // of their own.
        if (c.outputStart.empty()) {
            EXPECT_EQ(run.standardOutput, "");
        }
        EXPECT_EQ(run.standardError, c.error);
    }
    EXPECT_TRUE(fs::is_empty(folder.Path())) << "a refusal left a file behind";
}

TEST(CommandLine, HelpListsTheKeysAndWhereToReadMore) {
    drive::ScratchFolder folder("s2slot-cli");
    const Outcome run = RunPlain(ProgramWith(folder.Path(), {"--help"}, English));
    // The spaces around a key or option are part of the search: they tie it to its place in the
    // list, where the bare letter of "  q ESC " would be found in almost any text.
    for (const char* line : {"  -h, --help ", "  -V, --version ", "  --monochrome ", "  PgUp PgDn ", "  Home End ",
                             "  F1 ? h ", "  q ESC ", "man s2slot"})
        EXPECT_NE(run.standardOutput.find(line), std::string::npos) << line << "\n" << run.standardOutput;
}

// The system's own words (here strerror's) come in the user's locale, as
// those of ls do beside them; the C locale keeps them English. The German
// locale is the system's where it is generated, else one localedef makes for
// this test alone.
TEST(CommandLine, TheSystemsWordsComeInTheUsersLocale) {
    drive::ScratchFolder folder("s2slot-cli");
    // Without this catalogue strerror stays English even in a German locale, and the expected
    // German text could not appear.
    if (!fs::exists("/usr/share/locale/de/LC_MESSAGES/libc.mo"))
        GTEST_SKIP() << "the C library has no German messages here (Debian package libc-l10n)";
    std::vector<std::string> german = {"LC_ALL=de_DE.UTF-8"};
    // Only a probe: newlocale gives null when the locale cannot be loaded, and it leaves the
    // locale of the test process itself unchanged. What it returns has to be freed.
    if (locale_t generated = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr)) {
        freelocale(generated);
    } else {
        const fs::path locales = folder / "locales";
        fs::create_directory(locales);
        // The quotes keep the path one word for the shell. As the output name contains a slash,
        // localedef writes a directory there and leaves the system's locale archive alone.
        const std::string make =
            "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0 || !fs::exists(locales / "de_DE.UTF-8"))
            GTEST_SKIP()
                << "de_DE.UTF-8 is not generated here, and localedef could not make it (Debian package locales)";
        // The C library of the started program looks for its locales in LOCPATH. The directory
        // lies in the scratch folder, which lives until the end of the test and so outlasts the
        // runs.
        german.push_back("LOCPATH=" + locales.string());
    }
    // The runs start in a folder of their own, apart from the locales made above.
    const fs::path save = folder / "save";
    fs::create_directory(save);
    // Both messages begin with the program's own German words; only the part after the last colon
    // follows the locale. In the C locale the two languages therefore meet in one line.
    const struct {
        const char* what;
        std::vector<std::string> environment;
        std::string error;
    } cases[] = {
        {"German", german,
         "s2slot: 'nosuch': kann nicht in das Verzeichnis wechseln: Datei oder Verzeichnis nicht gefunden\n"},
        {"the C locale",
         {"LC_ALL=C"},
         "s2slot: 'nosuch': kann nicht in das Verzeichnis wechseln: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = RunPlain(ProgramWith(save, {"nosuch"}, c.environment));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.standardError, c.error);
    }
}

// In a terminal, --help and the refusals print their lines and leave the
// terminal as it was: no alternate screen, nothing drawn.
TEST(CommandLine, InATerminalOptionsAndRefusalsLeaveTheTerminalAlone) {
    drive::ScratchFolder folder("s2slot-cli");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string shown;
    };
    const Case cases[] = {
        {"--help", {"--help"}, 0, "Usage: s2slot [OPTION]... [DIRECTORY]"},
        {"--version", {"--version"}, 0, "s2slot " S2SLOT_VERSION},
        {"unknown option", {"--bogus"}, 2, "s2slot: '--bogus': unknown option"},
        {"missing directory", {"missing"}, 1, "s2slot: 'missing': cannot enter the directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tall enough for all of --help, whose first line is looked for.
        Launch launch = ProgramWith(folder.Path(), c.arguments, English);
        launch.rows = 60;
        PtyTerminal terminal(launch);
        const auto status = terminal.WaitForExit(Patience);
        // The status is read next, so the test has to stop here if there is none.
        ASSERT_TRUE(status.has_value()) << terminal.Dump();
        EXPECT_EQ(status->ShellStatus(), c.status);
        EXPECT_NE(terminal.FindRow(c.shown), -1) << terminal.Dump();
        // Terminal control sequences begin with ESC, so output without that byte has switched no
        // screen, moved no cursor and set no colour.
        EXPECT_EQ(terminal.Output().find('\x1b'), std::string::npos) << "the program wrote to the terminal's screen";
        EXPECT_TRUE(terminal.LineModeRestored());
    }
}

// A directory given works as if s2slot had been started in it, whatever
// the current directory and however the name is written.
TEST(CommandLine, ADirectoryArgumentIsWorkedInAsTheCurrentOne) {
    drive::ScratchFolder root("s2slot-cli");
    fs::copy(S2SLOT_SAMPLE_DIR, root / "save dir with spaces", fs::copy_options::recursive);
    const fs::path absolute = root / "save dir with spaces";
    struct Case {
        const char* what;
        fs::path from;
        std::string argument;
    };
    // In the second case the starting directory is the save directory's parent, reached through
    // "..", and the argument leads back down with "./" in front and a slash behind.
    const Case cases[] = {
        {"relative, with spaces", root.Path(), "save dir with spaces"},
        {"relative, with dots", absolute / "..", "./save dir with spaces/"},
        {"absolute, from elsewhere", "/", absolute.string()},
        {"after --", root.Path(), "--"},
    };
    // A directory really named "--" is needed for the last case. It exists before the copy, which
    // then fills it with the sample's files.
    fs::create_directory(root / "--");
    fs::copy(S2SLOT_SAMPLE_DIR, root / "--", fs::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {c.argument};
        // A single "--" would only end the options and name no directory; the second one is the
        // name.
        if (c.argument == "--") arguments = {"--", "--"};
        PtyTerminal terminal(ProgramWith(c.from, arguments));
        ASSERT_TRUE(terminal.WaitUntil([&] { return ScreenRows(terminal) == SampleStartScreen; }, Patience))
            << terminal.Dump();
        terminal.Type("q");
        // Each run must end before the next case starts: three of the cases work in the same
        // directory, and a second s2slot is refused while another holds it.
        const auto status = terminal.WaitForExit(Patience);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->ShellStatus(), 0);
    }
}

// German is the program's own language and the C locale's; English where
// the user's messages are English.
TEST(Language, TheStartScreenSpeaksTheUsersLanguage) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        bool english;
    };
    // An empty LC_ALL counts as unset and lets the weaker variables decide; one with a value would
    // override them. LC_MESSAGES then beats LANG, so en_GB over de_DE gives English.
    // LANGUAGE=en:de picks English under de_DE, but has no effect in the C locale.
    const Case cases[] = {
        {"C", {"LC_ALL=C", "LANG=C"}, false},
        {"C.UTF-8", {"LC_ALL=C.UTF-8"}, false},
        {"de_DE.UTF-8", {"LC_ALL=de_DE.UTF-8"}, false},
        {"unset", {"LC_ALL=", "LANG="}, false},
        {"LANGUAGE=en in the C locale", {"LC_ALL=C.UTF-8", "LANGUAGE=en"}, false},
        {"LANG=en_US.UTF-8", {"LC_ALL=", "LANG=en_US.UTF-8"}, true},
        {"LC_MESSAGES=en_GB.UTF-8", {"LC_ALL=", "LANG=de_DE.UTF-8", "LC_MESSAGES=en_GB.UTF-8"}, true},
        {"LANGUAGE=en:de", {"LC_ALL=de_DE.UTF-8", "LANGUAGE=en:de"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive::ScratchFolder sample("s2slot-lang", S2SLOT_SAMPLE_DIR);
        PtyTerminal terminal(ProgramWith(sample.Path(), {}, c.environment));
        const std::vector<std::string> expected = c.english ? SampleStartScreenInEnglish() : SampleStartScreen;
        // An EXPECT, so that after a wrong screen the program is still told to quit and its exit
        // status is still checked.
        EXPECT_TRUE(terminal.WaitUntil([&] { return ScreenRows(terminal) == expected; }, Patience)) << terminal.Dump();
        terminal.Type("q");
        const auto status = terminal.WaitForExit(Patience);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->ShellStatus(), 0);
    }
}

TEST(Language, RefusalsSpeakTheUsersLanguage) {
    drive::ScratchFolder sample("s2slot-lang", S2SLOT_SAMPLE_DIR);
    // The directory is a complete sample, which leaves the lack of a terminal as the reason for
    // the refusal.
    const Outcome german = RunPlain(ProgramWith(sample.Path(), {}));
    const Outcome english = RunPlain(ProgramWith(sample.Path(), {}, English));
    EXPECT_EQ(german.standardError,
              "s2slot: braucht ein Terminal: Standardein- und -ausgabe d\xC3\xBC"
              "rfen nicht umgeleitet sein\n");
    EXPECT_EQ(english.standardError, "s2slot: needs a terminal: standard input and output must not be redirected\n");
    EXPECT_EQ(Lines(german.standardError), 1u);
}

// Started in a folder without dir.dat (or given one), s2slot says after the
// run-time report that this is no save directory and how to name one.
TEST(Language, AFolderWithoutDirDatGetsAHintInTheUsersLanguage) {
    drive::ScratchFolder empty("s2slot-lang");
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::string hint;
    };
    const Case cases[] = {
        {"German", {}, "s2slot: hier ist kein Spielstandverzeichnis von SIEDLER2 (dir.dat fehlt)"},
        {"English", English, "s2slot: this is not a SIEDLER2 save directory (dir.dat is missing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting in "/" means that only the argument can lead to the empty folder. No key is
        // typed: the program has to end by itself.
        PtyTerminal terminal(ProgramWith(fs::path("/"), {empty.Path().string()}, c.environment));
        const auto status = terminal.WaitForExit(Patience);
        ASSERT_TRUE(status.has_value()) << terminal.Dump();
        EXPECT_EQ(status->ShellStatus(), 2);
        const int report = terminal.FindRow("Runtime error 002 at ");
        // The next rows are found by counting from this one. With -1 the checks below would read
        // rows 0 and 1, so the test stops here instead.
        ASSERT_NE(report, -1) << terminal.Dump();
        EXPECT_EQ(terminal.RowText(report + 1).rfind("s2slot: 'dir.dat': No such file or directory", 0), 0u)
            << terminal.Dump();
        // Only the start of the row is compared, as the hint goes on to name the directory
        // argument.
        EXPECT_EQ(terminal.RowText(report + 2).rfind(c.hint, 0), 0u) << terminal.Dump();
        // The host had switched mouse reporting on, and the error switched it off.
        EXPECT_NE(terminal.Output().find("\x1b[?1000h"), std::string::npos);
        EXPECT_FALSE(terminal.MouseReporting()) << "mouse reporting is still on after the error";
        // The word depends on the language of the case, and either is accepted in whichever row it
        // falls.
        EXPECT_TRUE(terminal.FindRow("DIRECTORY") != -1 || terminal.FindRow("VERZEICHNIS") != -1)
            << "the hint names the directory argument\n"
            << terminal.Dump();
    }
}

}  // namespace
}  // namespace s2::e2e
