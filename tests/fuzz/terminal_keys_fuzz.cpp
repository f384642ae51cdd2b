// libFuzzer target for the terminal key decoder: any bytes, split into reads
// anywhere, with the ESC wait running out anywhere. The sanitizers find
// overflows and bad reads; the checks below find broken promises.
//
// The input is a row of pieces: a control byte, then as many bytes as its low
// six bits say (fewer at the end). Those bytes are one read of the terminal;
// bit 7 of the control byte lets the ESC wait run out after it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/posix/terminal_keys.hpp"

namespace s2 {
// The bytes the decoder keeps back, for the checks of their bound.
struct TerminalKeyDecoderProbe {
    static std::size_t KeptBytes(const TerminalKeyDecoder& decoder) { return decoder.pending_.size(); }
};
}  // namespace s2

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    s2::TerminalKeyDecoder decoder;
    std::vector<s2::KeyboardBuffer::Key> keys;
    std::vector<s2::TerminalReport> reports;
    std::size_t at = 0;
    std::size_t fed = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::size_t length = std::min<std::size_t>(control & 0x3F, size - at);
        decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + at), length), keys, reports);
        at += length;
        fed += length;
        // Nothing is held back for ever, and never more than the longest key.
        if (s2::TerminalKeyDecoderProbe::KeptBytes(decoder) > s2::TerminalKeyDecoder::LongestSequence) std::abort();
        if ((control & 0x80) != 0) decoder.Settle(keys);
    }
    decoder.Settle(keys);
    if (decoder.Pending()) std::abort();
    // Every key and every report takes a byte at least.
    if (keys.size() + reports.size() > fed) std::abort();
    // A word of 0 and 0 would stand in the keyboard buffer as Ctrl-Break.
    for (const auto& key : keys)
        if (key.character == 0 && key.scan == 0) std::abort();
    return 0;
}
