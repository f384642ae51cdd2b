// s2slot: installs passed-on SIEDLER2 savegames into the game's save slots.
// Run it in the game's save directory, in a terminal of at least 80x25.

#include <cstdio>
#include <memory>
#include <string>

#include "app/session.hpp"
#include "app/shell.hpp"
#include "platform/host.hpp"

int main() {
    if (!s2::HostHasTerminal()) {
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
    const std::unique_ptr<s2::PcHost> host = s2::MakeHost();
    std::string error;
    if (!host->Start(error)) {
        std::fprintf(stderr, "s2slot: %s\n", error.c_str());
        return 1;
    }
    return s2::RunSession(*host, files);
}
