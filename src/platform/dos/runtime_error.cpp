#include "platform/dos/runtime_error.hpp"

#include <cstdio>
#include <string_view>

namespace s2 {
namespace {

// CRC-16/CCITT of the file's base name, so a location does not depend on the
// folder the program was built in.
std::uint16_t NameHash(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    std::uint16_t crc = 0xFFFF;
    for (char c : path) {
        crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint8_t>(c) << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string Describe(std::uint16_t code, CodeLocation location) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n", static_cast<unsigned>(code),
                  static_cast<unsigned>(location.segment), static_cast<unsigned>(location.offset));
    return text;
}

}  // namespace

CodeLocation LocationOf(const std::source_location& where) {
    return CodeLocation{NameHash(where.file_name()), static_cast<std::uint16_t>(where.line())};
}

RuntimeError::RuntimeError(std::uint16_t errorCode, CodeLocation errorLocation)
    : std::runtime_error(Describe(errorCode, errorLocation)), code(errorCode), location(errorLocation) {}

void Check(std::uint16_t code, std::source_location where) {
    if (code != 0) throw RuntimeError(code, LocationOf(where));
}

void Stop(std::uint16_t code, std::source_location where) { throw RuntimeError(code, LocationOf(where)); }

std::string ErrorReport(const RuntimeError& error) {
    std::string report = Describe(error.code, error.location);
    if (error.undoCode != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Undo error %03u: s2slot puts the save directory right at its next start.\r\n",
                      static_cast<unsigned>(error.undoCode));
        report += text;
    }
    return report;
}

}  // namespace s2
