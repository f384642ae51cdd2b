// s2slot: installs passed-on SIEDLER2 savegames into the game's save slots.
// Run it in the game's save directory, in a terminal of at least 80x25.

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "app/shell.hpp"
#include "catalogue/runtime_error.hpp"
#include "platform/terminal_host.hpp"

int main() {
    if (!s2::TerminalHost::StandardStreamsAreTerminals()) {
        std::fputs("s2slot: needs a terminal: standard input and output must not be redirected\n", stderr);
        return 1;
    }
    // One s2slot per save directory: the hold lasts as long as the process,
    // so a killed one never blocks the next start.
    s2::DosFiles files;
    const s2::DosPath saveDirectory = s2::SaveDirectoryPrefix(s2::DosPath(files.CurrentDirectory()));
    if (files.LockFolder(saveDirectory.View()) == s2::DosCode::LockViolation) {
        std::fputs("s2slot: another s2slot is working in this save directory\n", stderr);
        return 1;
    }
    s2::TerminalHost host;
    std::string error;
    if (!host.Start(error)) {
        std::fprintf(stderr, "s2slot: %s\n", error.c_str());
        return 1;
    }
    auto pc = std::make_unique<s2::Pc>();
    pc->host = &host;
    auto state = std::make_unique<s2::ProgramState>(*pc, files);
    try {
        const int status = s2::RunProgram(*state);
        host.Present(*pc);
        host.Restore();
        return status;
    } catch (const s2::RuntimeError& failure) {
        // The terminal comes back first, so that the report stands in the shell.
        host.Restore();
        const std::string report = s2::ErrorReport(failure);
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
        return failure.code;
    } catch (const s2::UnsupportedVideoMode& failure) {
        host.Restore();
        std::fprintf(stderr, "s2slot: %s\n", failure.what());
        return 1;
    } catch (const std::bad_alloc&) {
        host.Restore();
        std::fputs("s2slot: out of memory\n", stderr);
        return 203;
    } catch (const std::exception& failure) {
        host.Restore();
        std::fprintf(stderr, "s2slot: %s\n", failure.what());
        return 1;
    }
}
