#pragma once
// The terminal's key bytes turned into the (character, scan) pairs a US PC
// keyboard would have put into the BIOS keyboard buffer.

#include <string>
#include <string_view>
#include <vector>

#include "platform/pc.hpp"

namespace s2 {

// Decodes what a terminal sends for key presses: UTF-8 text, control codes,
// and the escape sequences of xterm-like, VT220, rxvt and Linux console
// terminals, in normal and application cursor and keypad modes. It reads no
// terminal itself, so bytes can come from anywhere and split anywhere.
class TerminalKeyDecoder {
public:
    // How long the host waits after an ESC for the rest of a sequence before
    // it takes the ESC as the key of its own.
    static constexpr int EscapeWaitMilliseconds = 25;

    // Decodes bytes after those fed before; complete keys are appended to keys,
    // a key whose bytes have not all arrived yet is kept back.
    void Feed(std::string_view bytes, std::vector<KeyboardBuffer::Key>& keys);
    // True while bytes are kept back: an ESC that may begin a sequence, part of
    // a sequence, or part of a UTF-8 character.
    bool Pending() const { return !pending_.empty(); }
    // Nothing more came: an ESC alone is the ESC key, ESC and one character
    // are that character's key with Alt, and anything cut short is dropped.
    void Settle(std::vector<KeyboardBuffer::Key>& keys);

private:
    std::string pending_;
};

}  // namespace s2
