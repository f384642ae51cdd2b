/*
 * Turns the arguments into one Command and words the help, version and refusal texts.
 * ParseCommandLine reads from left to right and returns at the first argument that asks for help
 * or the version or is refused. Action options gather in command.action, and whether they fit
 * together is judged after the last argument, so their order does not matter for that.
 */
#include "app/command_line.hpp"

#include "screen/help_frame.hpp"

namespace s2 {
namespace {

// "/x", "/?", "/help": a slash, then letters or "?" up to the end; "/games/x"
// and "/" stay paths.
bool IsSlashOption(std::string_view argument) {
    // The length is tested first because front() of an empty text is undefined.
    if (argument.size() < 2 || argument.front() != '/') return false;
    for (const char c : argument.substr(1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '?')) return false;
    return true;
}

}  // namespace

Command ParseCommandLine(std::span<const std::string_view> arguments, SlashHelp slashHelp) {
    Command command;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // A lone "-" is too short for an option and is taken as the directory.
        const bool option = !optionsEnded && argument.size() > 1 &&
                            (argument.front() == '-' || (slashHelp == SlashHelp::Yes && IsSlashOption(argument)));
        if (option && argument == "--") {
            // From here on everything is a directory, even "-x" or a second "--".
            optionsEnded = true;
        } else if ((option && (argument == "--help" || argument == "-h")) ||
                   (!optionsEnded && slashHelp == SlashHelp::Yes && argument == "/?")) {
            // A fresh Command drops what was read so far.
            return Command{CommandKind::Help, {}, {}};
        } else if (option && argument == "--monochrome") {
            command.monochrome = true;
        } else if (option && (argument == "--version" || argument == "-V")) {
            return Command{CommandKind::Version, {}, {}};
        } else if (option && IsActionOption(argument)) {
            // The index goes by reference: for "--slot 3" it moves on to the 3, which would
            // otherwise be read as the directory.
            if (!TakeActionOption(arguments, index, command.action))
                return Command{CommandKind::ActionRefused, {}, {}, command.action};
        } else if (option) {
            return Command{CommandKind::UnknownOption, {}, std::string(argument)};
        } else if (command.directory.has_value()) {
            return Command{CommandKind::SecondDirectory, {}, std::string(argument)};
        } else {
            command.directory = std::string(argument);
        }
    }
    // Catches sets that are wrong as a whole, though each option was accepted alone.
    if (!CompleteActionOptions(command.action)) command.kind = CommandKind::ActionRefused;
    return command;
}

std::string HelpText(const Texts& texts, SlashHelp slashHelp, FurtherReading reading) {
    std::string text(texts.Utf8(TextId::Usage));
    if (slashHelp == SlashHelp::Yes) text += texts.Utf8(TextId::UsageSlashHelp);
    text += '\n';
    text += texts.Utf8(TextId::UsageKeys);
    text += HelpKeyTable(texts);
    text += '\n';
    text += texts.Utf8(reading == FurtherReading::ManualPage ? TextId::MoreInManual : TextId::MoreInReadme);
    return text;
}

// The literals are joined by the compiler, so the macro must be a quoted string.
std::string VersionText() { return "s2slot " S2SLOT_VERSION "\n"; }

std::string RefusalText(const Texts& texts, const Command& command) {
    if (command.kind == CommandKind::ActionRefused) return ActionRefusalText(texts, command.action);
    // Any kind but the two tested here is worded as a second directory, so call this for refusals
    // alone.
    const TextId id = command.kind == CommandKind::UnknownOption ? TextId::UnknownOption : TextId::SecondDirectory;
    return FormatText(texts.Utf8(id), {Quoted(command.refused)});
}

}  // namespace s2
