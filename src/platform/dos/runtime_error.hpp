#pragma once
// The run-time error stop: a failed file call (or heap request) ends the
// program with "Runtime error NNN at SSSS:OOOO." and the code as exit status.

#include <cstdint>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

#include "platform/dos/dos_failure.hpp"

namespace s2 {

// Where a failed call stands in the program: the same call site gives the
// same location in every run.
struct CodeLocation {
    std::uint16_t segment = 0;  // from the source file's name
    std::uint16_t offset = 0;   // the line
};

CodeLocation LocationOf(const std::source_location& where);

// Why the program refused a change before it began, where no file call failed.
enum class Refusal : std::uint8_t {
    None,
    CaseTwin,         // another file has the name in other letter case
    LeftOver,         // a name an installation uses while it runs is taken
    CannotMove,       // a slot file or backup that cannot be moved aside
    IsALink,          // dir.dat is a symbolic link
    JournalNotAFile,  // the journal's name is a folder, a device or a link
    NotOurs,          // the name of a file of the program's own holds something else
};

// Thrown by a checked call; only the entry point and tests catch it.
class RuntimeError : public std::runtime_error {
public:
    RuntimeError(std::uint16_t code, CodeLocation location);
    std::uint16_t code;
    CodeLocation location;
    // Set when putting the files back after the failure failed too.
    std::uint16_t undoCode = 0;
    // The file call's failure behind code, where the one who stops knows it
    // (an undo runs calls of its own before the stop reaches the entry point).
    std::optional<DosFailure> cause;
    // Set when the stop is a refusal; cause then names the file.
    Refusal refusal = Refusal::None;
};

// Stops the program with code unless it is 0.
void Check(std::uint16_t code, std::source_location where = std::source_location::current());
// Stops the program with code.
[[noreturn]] void Stop(std::uint16_t code, std::source_location where = std::source_location::current());

// The report's exact bytes, CR LF included; a failed undo adds a second line.
std::string ErrorReport(const RuntimeError& error);

}  // namespace s2
