#pragma once
// The command line, "s2slot [OPTION]... [DIRECTORY]", as the system's tools
// take theirs; and what the program writes for it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host/user_conventions.hpp"
#include "screen/texts.hpp"

namespace s2 {

// What the command line asks for.
enum class CommandKind : std::uint8_t {
    Run,              // the program, in directory when one is given
    Help,             // --help (or /? on Windows)
    Version,          // --version
    UnknownOption,    // refused: an option the program does not have
    SecondDirectory,  // refused: more than one directory
};

struct Command {
    CommandKind kind = CommandKind::Run;
    std::optional<std::string> directory;  // none: the current directory
    std::string refused;                   // the argument a refusal names
};

// Exit statuses of a refused command line and of a directory that cannot be entered.
inline constexpr int StatusUsage = 2;
inline constexpr int StatusCannotStart = 1;

// Reads the arguments (without the program's name) from left to right: the
// first help, version or refusal decides; "--" ends the options, after which
// everything is a directory, as is "-" and anything else not starting with "-".
Command ParseCommandLine(std::span<const std::string_view> arguments, SlashHelp slashHelp);

// The text of --help: usage, options, keys and where to read more.
std::string HelpText(const Texts& texts, SlashHelp slashHelp, FurtherReading reading);
// The text of --version: the name and the version the program was built as.
std::string VersionText();
// The one line that refuses a command (UnknownOption, SecondDirectory).
std::string RefusalText(const Texts& texts, const Command& command);

}  // namespace s2
