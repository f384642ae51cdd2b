#pragma once
// The command line, "s2slot [OPTION]... [DIRECTORY]", as the system's tools
// take theirs; and what the program writes for it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/action_options.hpp"
#include "platform/host/user_conventions.hpp"
#include "screen/texts.hpp"

namespace s2 {

// What the command line asks for.
enum class CommandKind : std::uint8_t {
    Run,              // the program, in directory when one is given
    Help,             // --help or -h (or /? on Windows)
    Version,          // --version or -V
    UnknownOption,    // refused: an option the program does not have
    SecondDirectory,  // refused: more than one directory
    ActionRefused,    // refused: the action's options (action.refusal says why)
};

struct Command {
    Command() = default;
    Command(CommandKind commandKind, std::optional<std::string> commandDirectory, std::string refusedArgument,
            ActionOptions actionOptions = {})
        : kind(commandKind),
          directory(std::move(commandDirectory)),
          refused(std::move(refusedArgument)),
          action(std::move(actionOptions)) {}
    CommandKind kind = CommandKind::Run;
    std::optional<std::string> directory;  // none: the current directory
    std::string refused;                   // the argument a refusal names
    ActionOptions action;                  // an action to do without the screen, if any
    bool monochrome = false;               // --monochrome: no colours, as on a terminal without them
};

// Exit statuses of a refused command line and of a directory that cannot be entered.
inline constexpr int StatusUsage = 2;
inline constexpr int StatusCannotStart = 1;

// Reads the arguments (without the program's name) from left to right: the
// first help, version or refusal decides; "--" ends the options, after which
// everything is a directory, as is "-" and anything else not starting with "-"
// (or, where "/?" is help, with "/" and a letter, as the options of that
// host's own programs are written: "/x" there is an unknown option).
Command ParseCommandLine(std::span<const std::string_view> arguments, SlashHelp slashHelp);

// The text of --help: usage, options, keys and where to read more.
std::string HelpText(const Texts& texts, SlashHelp slashHelp, FurtherReading reading);
// The text of --version: the name and the version the program was built as.
std::string VersionText();
// The one line that refuses a command (UnknownOption, SecondDirectory, ActionRefused).
std::string RefusalText(const Texts& texts, const Command& command);

}  // namespace s2
