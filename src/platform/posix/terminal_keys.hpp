#pragma once
// The terminal's key bytes turned into the (character, scan) pairs a US PC
// keyboard would have put into the BIOS keyboard buffer.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/pc.hpp"

namespace s2 {

// What the terminal sends that is no key: an answer to a query of the host,
// or a mouse report.
struct TerminalReport {
    enum class Kind {
        KeyboardFlags,     // CSI ? flags u: the terminal speaks kitty's keyboard protocol
        DeviceAttributes,  // CSI ? ... c: the answer every terminal gives to CSI c
        SideMargins,       // CSI ? 69 ; state $ y: whether it has left and right margins (DECLRMM)
        Mouse,             // CSI < button ; column ; row M: a press or a wheel turn (SGR mouse mode)
    };
    Kind kind = Kind::DeviceAttributes;
    int value = 0;  // the flags of KeyboardFlags; the state of SideMargins (0 unknown, 1 set, 2 reset, 3-4 fixed)
    // Of Mouse: what happened, on the terminal's cell (column, row, from 1).
    MouseEvent mouse{};
    bool operator==(const TerminalReport&) const = default;
};

// Decodes what a terminal sends for key presses: UTF-8 text, control codes,
// the escape sequences of xterm-like, VT220, rxvt and Linux console terminals
// in normal and application cursor and keypad modes, and the CSI u reports of
// kitty's keyboard protocol. It reads no terminal itself, so bytes can come
// from anywhere and split anywhere, and no input makes it overflow.
class TerminalKeyDecoder {
public:
    // How long the host waits after an ESC for the rest of a sequence before
    // it takes the ESC as the key of its own, unless ESCDELAY says otherwise.
    static constexpr int EscapeWaitMilliseconds = 25;
    // No escape sequence of a key is longer; longer ones are dropped as noise,
    // so that at most this many bytes are ever kept back.
    static constexpr std::size_t LongestSequence = 32;

    // Decodes bytes after those fed before; complete keys are appended to keys,
    // a key whose bytes have not all arrived yet is kept back. Answers to the
    // host's queries go to reports; the first form drops them.
    void Feed(std::string_view bytes, std::vector<KeyboardBuffer::Key>& keys);
    void Feed(std::string_view bytes, std::vector<KeyboardBuffer::Key>& keys, std::vector<TerminalReport>& reports);
    // True while bytes are kept back: an ESC that may begin a sequence, part of
    // a sequence, or part of a UTF-8 character.
    bool Pending() const { return !pending_.empty(); }
    // Nothing more came: an ESC alone is the ESC key, ESC and one character
    // are that character's key with Alt, and anything cut short is dropped.
    void Settle(std::vector<KeyboardBuffer::Key>& keys);

private:
    // The key tests' look at the bytes kept back (never more than LongestSequence).
    friend struct TerminalKeyDecoderProbe;
    std::string pending_;
};

}  // namespace s2
