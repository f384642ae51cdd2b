#pragma once
// What a failed DOS file call leaves behind beside its result code: the
// host's own error and the file it was about, so that the run-time report can
// be followed by a line in the words of the system the user knows.

#include <cstdint>
#include <string>

namespace s2 {

// One failure of the DOS file services.
struct DosFailure {
    std::uint16_t code = 0;   // the DOS result code the call returned
    int hostError = 0;        // errno or GetLastError(); 0 where the host gave none
    std::string hostMessage;  // the system's own words for hostError, UTF-8; empty when it has none
    std::string name;         // the file as the user knows it: the last part of its DOS path
};

}  // namespace s2
