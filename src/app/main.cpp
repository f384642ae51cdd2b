// s2slot: installs passed-on SIEDLER2 savegames into the game's save slots.
// Run it in the game's save directory (or name that directory), in a
// terminal of at least 80x24; "s2slot --help" says more.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/command_line.hpp"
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
                                                     {*command.directory, error.message()}));
            return s2::StatusCannotStart;
        }
    }

    if (!s2::HostHasTerminal()) {
        refuse(s2::TextId::NeedsTerminal);
        return 1;
    }
    // One s2slot per save directory, whichever host system it runs on: the
    // hold lasts as long as the process, and one a killed process left is
    // taken over by the next start.
    s2::DosFiles files;
    const s2::DosPath saveDirectory = s2::SaveDirectoryPrefix(s2::DosPath(files.CurrentDirectory()));
    const std::uint16_t hold = files.LockFolder(saveDirectory.View());
    if (hold == s2::DosCode::LockViolation) {
        // The holder as its lock file names it, where it does.
        const s2::FolderHolder holder = files.FolderHolderSeen();
        if (!holder.known) {
            refuse(s2::TextId::AnotherInstance);
        } else {
            s2::WriteUserText(stderr, s2::FormatText(texts.Utf8(s2::TextId::AnotherInstanceHeldBy),
                                                     {std::to_string(holder.processId), holder.hostName,
                                                      holder.system == "windows" ? "Windows" : "POSIX"}));
        }
        return 1;
    }
    if (hold != s2::DosCode::Ok) {
        const std::string& reason = files.LastFailure().hostMessage;
        s2::WriteUserText(stderr, s2::FormatText(texts.Utf8(s2::TextId::CannotHoldDirectory),
                                                 {reason.empty() ? "DOS " + std::to_string(hold) : reason}));
        return 1;
    }
    const std::unique_ptr<s2::PcHost> host = s2::MakeHost();
    s2::HostStartFailure failure;
    if (!host->Start(failure)) {
        refuse(HostStartText(failure.reason), failure.detail);
        return 1;
    }
    return s2::RunSession(*host, files, texts);
}
