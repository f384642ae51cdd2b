#pragma once
// How an end-to-end test starts the built s2slot (S2SLOT_PROGRAM, which the
// test's build names): in a folder, with arguments and more environment.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pty_terminal.hpp"

namespace s2::e2e {

inline Launch ProgramWith(const std::filesystem::path& folder, std::vector<std::string> arguments,
                          std::vector<std::string> environment = {}) {
    Launch launch;
    launch.program = S2SLOT_PROGRAM;
    launch.workingDirectory = folder;
    launch.arguments = std::move(arguments);
    launch.environment = std::move(environment);
    return launch;
}

}  // namespace s2::e2e
