// s2slot: installs passed-on SIEDLER2 savegames into the game's save slots.
// Run it in the game's save directory (or name that directory), in a
// terminal of at least 80x24, or name an action (--list, --install, ...) to
// work without the screen; "s2slot --help" says more.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/actions.hpp"
#include "app/command_line.hpp"
#include "app/save_directory_hold.hpp"
#include "app/session.hpp"
#include "app/shell.hpp"
#include "platform/host/user_conventions.hpp"
#include "platform/pc/host.hpp"

namespace {

// The words for a host that could not start.
s2::TextId HostStartText(s2::HostStartFailure::Reason reason) {
    using Reason = s2::HostStartFailure::Reason;
    switch (reason) {
        case Reason::UnknownTerminal: return s2::TextId::HostUnknownTerminal;
        case Reason::TerminalCannotPosition: return s2::TextId::HostTerminalCannotPosition;
        case Reason::TerminalSettings: return s2::TextId::HostTerminalSettings;
        case Reason::NoConsoleInput: return s2::TextId::HostNoConsoleInput;
        case Reason::NoConsoleOutput: return s2::TextId::HostNoConsoleOutput;
        case Reason::NoScreenBuffer: break;
    }
    return s2::TextId::HostNoScreenBuffer;
}

}  // namespace

int main(int argc, char** argv) {
    s2::UseUserLocaleForSystemMessages();
    const s2::Texts texts = s2::Texts::ForLanguages(s2::UserMessageLanguages());
    const auto refuse = [&](s2::TextId id, std::string_view detail = {}) {
        s2::WriteUserText(stderr, s2::FormatText(texts.Utf8(id), {detail}));
    };

    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const s2::Command command = s2::ParseCommandLine(arguments, s2::HostSlashHelp());
    switch (command.kind) {
        case s2::CommandKind::Help:
            return s2::WriteUserText(stdout, s2::HelpText(texts, s2::HostSlashHelp(), s2::HostFurtherReading())) ? 0
                                                                                                                 : 1;
        case s2::CommandKind::Version: return s2::WriteUserText(stdout, s2::VersionText()) ? 0 : 1;
        case s2::CommandKind::UnknownOption:
        case s2::CommandKind::SecondDirectory:
        case s2::CommandKind::ActionRefused:
            s2::WriteUserText(stderr, s2::RefusalText(texts, command));
            return s2::StatusUsage;
        case s2::CommandKind::Run: break;
    }
    // The directory becomes the current one before anything else looks at
    // it, so that every rule of the current directory applies to it.
    if (command.directory.has_value()) {
        std::error_code error;
        std::filesystem::current_path(std::filesystem::path(*command.directory), error);
        if (error) {
            s2::WriteUserText(stderr, s2::FormatText(texts.Utf8(s2::TextId::CannotEnterDirectory),
                                                     {s2::Quoted(*command.directory), error.message()}));
            return s2::StatusCannotStart;
        }
    }

    // An action works without the screen, with or without a terminal.
    if (command.action.kind != s2::ActionKind::None) {
        s2::DosFiles files;
        return s2::RunAction(command.action, files, texts,
                             s2::HostHasTerminal() ? s2::Answerer::Terminal : s2::Answerer::None);
    }

    if (!s2::HostHasTerminal()) {
        refuse(s2::TextId::NeedsTerminal);
        return 1;
    }
    s2::DosFiles files;
    if (const int refused = s2::HoldSaveDirectory(files, texts); refused != 0) return refused;
    // NO_COLOR, set and not empty, asks every program for no colours, as --monochrome does.
    const char* noColour = std::getenv("NO_COLOR");
    const bool monochrome = command.monochrome || (noColour != nullptr && *noColour != '\0');
    const std::unique_ptr<s2::PcHost> host =
        s2::MakeHost(monochrome ? s2::HostColours::Monochrome : s2::HostColours::AsTheTerminalCan);
    s2::HostStartFailure failure;
    if (!host->Start(failure)) {
        // An unset TERM names no type to quote: that is what is wrong.
        if (failure.reason == s2::HostStartFailure::Reason::UnknownTerminal && failure.detail.empty())
            refuse(s2::TextId::HostNoTerminalType);
        else if (failure.reason == s2::HostStartFailure::Reason::UnknownTerminal ||
                 failure.reason == s2::HostStartFailure::Reason::TerminalCannotPosition)
            refuse(HostStartText(failure.reason), s2::Quoted(failure.detail));
        else
            refuse(HostStartText(failure.reason), failure.detail);
        return 1;
    }
    return s2::RunSession(*host, files, texts);
}
