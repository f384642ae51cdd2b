/*
 * Checks how TerminalKeyDecoder turns the bytes a terminal sends into PC key words, reports and
 * mouse events. The tests hand bytes to Feed, which adds what it recognises to the caller's
 * vectors and holds back an unfinished sequence; Pending tells of such a rest, and Settle decides
 * what it was once nothing more follows. One table of byte strings serves two tests, fed whole and
 * then byte by byte, so the outcome must not depend on where a read ends. Keys are first turned
 * into small comparable words, which makes a failure print as character and scan code.
 */
#include "platform/posix/terminal_keys.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace s2 {

// The bytes the decoder keeps back, for the checks of their bound.
struct TerminalKeyDecoderProbe {
    // Reads the decoder's own buffer, so it stands outside the unnamed namespace below: a friend
    // declaration can name s2::TerminalKeyDecoderProbe, whereas a type in the unnamed namespace
    // would be a different one.
    static std::size_t KeptBytes(const TerminalKeyDecoder& decoder) { return decoder.pending_.size(); }
};

namespace {

using namespace std::string_view_literals;

// A keyboard buffer word, printed the way a BIOS listing writes it.
struct Word {
    // The code page 437 byte, or 0 for a key without a character: ä is 0x84, cursor up is 0.
    int character;
    // The key's place on the US keyboard, or 0 where the character has no key there, as with é.
    int scan;
    // Lets EXPECT_EQ compare whole vectors, so the number of keys and their order count as well as
    // their values.
    bool operator==(const Word&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Word.
// The key q prints as 71/10; without this function a failure would show raw bytes.
void PrintTo(const Word& word, std::ostream* out) {
    // Two byte values need five characters and the terminator; snprintf cuts longer output off
    // instead of writing past the end.
    char text[16];
    std::snprintf(text, sizeof text, "%02X/%02X", word.character, word.scan);
    *out << text;
}

// Keeps the order of the keys and drops nothing, so an unwanted extra key shows up as an extra
// word.
std::vector<Word> Words(const std::vector<KeyboardBuffer::Key>& keys) {
    std::vector<Word> words;
    for (const auto& key : keys) words.push_back({key.character, key.scan});
    return words;
}

// One input and the words it must give. An empty list of keys means that the bytes are swallowed
// without a trace.
struct Case {
    const char* name;
    // A view with its own length, because the input may hold a zero byte: Ctrl-2 is the single
    // byte 0 and needs the sv suffix. Without the suffix the literal would be measured up to its
    // terminator and come out empty.
    std::string_view bytes;
    std::vector<Word> keys;
};

// Two tests walk through these rows and expect the decoder to hold nothing back afterwards. Input
// that ends in the middle of a sequence therefore does not belong here but in the test of Settle.
const std::vector<Case>& KeyCases() {
    // Built once, on the first call. When adding rows, mind that a hex escape in C++ takes in
    // every hex digit that follows: ESC and the digit 1 are written as two adjoining literals,
    // since in one literal the digit would become part of the escape. The same holds for the byte
    // 0xFF before the letter a.
    static const std::vector<Case> cases = {
        // Typewriter keys of the US layout.
        {"a", "a", {{0x61, 0x1E}}},
        {"q", "q", {{0x71, 0x10}}},
        {"Q", "Q", {{0x51, 0x10}}},
        {"j", "j", {{0x6A, 0x24}}},
        {"N", "N", {{0x4E, 0x31}}},
        {"z", "z", {{0x7A, 0x2C}}},
        {"1", "1", {{0x31, 0x02}}},
        {"2", "2", {{0x32, 0x03}}},
        {"0", "0", {{0x30, 0x0B}}},
        {"exclamation mark", "!", {{0x21, 0x02}}},
        {"minus", "-", {{0x2D, 0x0C}}},
        {"underscore", "_", {{0x5F, 0x0C}}},
        {"plus", "+", {{0x2B, 0x0D}}},
        {"bracket", "[", {{0x5B, 0x1A}}},
        {"semicolon", ";", {{0x3B, 0x27}}},
        {"apostrophe", "'", {{0x27, 0x28}}},
        {"quote", "\"", {{0x22, 0x28}}},
        {"backquote", "`", {{0x60, 0x29}}},
        {"backslash", "\\", {{0x5C, 0x2B}}},
        {"comma", ",", {{0x2C, 0x33}}},
        {"slash", "/", {{0x2F, 0x35}}},
        {"question mark", "?", {{0x3F, 0x35}}},
        {"space", " ", {{0x20, 0x39}}},
        // Keys that make control codes.
        {"RETURN", "\r", {{0x0D, 0x1C}}},
        {"TAB", "\t", {{0x09, 0x0F}}},
        {"Backspace (DEL)", "\x7f", {{0x08, 0x0E}}},
        {"Backspace (Ctrl-H)", "\b", {{0x08, 0x0E}}},
        {"Ctrl-A", "\x01", {{0x01, 0x1E}}},
        {"Ctrl-C", "\x03", {{0x03, 0x2E}}},
        {"Ctrl-J", "\n", {{0x0A, 0x24}}},
        {"Ctrl-Z", "\x1a", {{0x1A, 0x2C}}},
        {"Ctrl-2", "\0"sv, {{0x00, 0x03}}},
        {"Ctrl-]", "\x1d", {{0x1D, 0x1B}}},
        // Cursor keys, normal and application mode.
        {"up", "\x1b[A", {{0x00, 0x48}}},
        {"down", "\x1b[B", {{0x00, 0x50}}},
        {"left", "\x1b[D", {{0x00, 0x4B}}},
        {"right", "\x1b[C", {{0x00, 0x4D}}},
        {"up, application mode", "\x1bOA", {{0x00, 0x48}}},
        {"down, application mode", "\x1bOB", {{0x00, 0x50}}},
        {"left, application mode", "\x1bOD", {{0x00, 0x4B}}},
        {"right, application mode", "\x1bOC", {{0x00, 0x4D}}},
        // The editing block as the various terminals send it.
        {"Home (xterm)", "\x1b[H", {{0x00, 0x47}}},
        {"Home (application mode)", "\x1bOH", {{0x00, 0x47}}},
        {"Home (VT220)", "\x1b[1~", {{0x00, 0x47}}},
        {"Home (rxvt)", "\x1b[7~", {{0x00, 0x47}}},
        {"End (xterm)", "\x1b[F", {{0x00, 0x4F}}},
        {"End (VT220)", "\x1b[4~", {{0x00, 0x4F}}},
        {"End (rxvt)", "\x1b[8~", {{0x00, 0x4F}}},
        {"Page Up", "\x1b[5~", {{0x00, 0x49}}},
        {"Page Down", "\x1b[6~", {{0x00, 0x51}}},
        {"Insert", "\x1b[2~", {{0x00, 0x52}}},
        {"Delete", "\x1b[3~", {{0x00, 0x53}}},
        // Function keys.
        {"F1 (xterm)", "\x1bOP", {{0x00, 0x3B}}},
        {"F1 (VT220)", "\x1b[11~", {{0x00, 0x3B}}},
        {"F1 (Linux console)", "\x1b[[A", {{0x00, 0x3B}}},
        {"F4", "\x1bOS", {{0x00, 0x3E}}},
        {"F5", "\x1b[15~", {{0x00, 0x3F}}},
        {"F5 (Linux console)", "\x1b[[E", {{0x00, 0x3F}}},
        {"F6", "\x1b[17~", {{0x00, 0x40}}},
        {"F10", "\x1b[21~", {{0x00, 0x44}}},
        {"F11", "\x1b[23~", {{0x00, 0x85}}},
        {"F12", "\x1b[24~", {{0x00, 0x86}}},
        // Shift, Ctrl and Alt with keys that have no character.
        {"Shift-up", "\x1b[1;2A", {{0x00, 0x48}}},
        {"Ctrl-left", "\x1b[1;5D", {{0x00, 0x73}}},
        {"Ctrl-right (old xterm)", "\x1bO5C", {{0x00, 0x74}}},
        {"Alt-down", "\x1b[1;3B", {{0x00, 0xA0}}},
        {"Ctrl-Home", "\x1b[1;5H", {{0x00, 0x77}}},
        {"Shift-F1", "\x1b[1;2P", {{0x00, 0x54}}},
        {"Ctrl-F5", "\x1b[15;5~", {{0x00, 0x62}}},
        {"Alt-F12", "\x1b[24;3~", {{0x00, 0x8C}}},
        {"Shift-up (rxvt)", "\x1b[a", {{0x00, 0x48}}},
        {"Ctrl-up (rxvt)", "\x1bOa", {{0x00, 0x8D}}},
        {"Ctrl-Page Up (rxvt)", "\x1b[5^", {{0x00, 0x84}}},
        {"Shift-Insert (rxvt)", "\x1b[2$", {{0x00, 0x52}}},
        {"Shift-TAB", "\x1b[Z", {{0x00, 0x0F}}},
        // The numeric keypad in application mode: the digit as with Num Lock
        // and the keypad key's scan code.
        {"keypad 7", "\x1bOw", {{0x37, 0x47}}},
        {"keypad 8", "\x1bOx", {{0x38, 0x48}}},
        {"keypad 9", "\x1bOy", {{0x39, 0x49}}},
        {"keypad 4", "\x1bOt", {{0x34, 0x4B}}},
        {"keypad 5", "\x1bOu", {{0x35, 0x4C}}},
        {"keypad 6", "\x1bOv", {{0x36, 0x4D}}},
        {"keypad 1", "\x1bOq", {{0x31, 0x4F}}},
        {"keypad 2", "\x1bOr", {{0x32, 0x50}}},
        {"keypad 3", "\x1bOs", {{0x33, 0x51}}},
        {"keypad 0", "\x1bOp", {{0x30, 0x52}}},
        {"keypad point", "\x1bOn", {{0x2E, 0x53}}},
        {"keypad plus", "\x1bOk", {{0x2B, 0x4E}}},
        {"keypad Enter", "\x1bOM", {{0x0D, 0x1C}}},
        {"keypad 5 without Num Lock", "\x1b[E", {{0x00, 0x4C}}},
        // Text beyond ASCII: German letters carry the scan code of the US key
        // in their place, other letters none.
        {"a umlaut", "ä", {{0x84, 0x28}}},
        {"A umlaut", "Ä", {{0x8E, 0x28}}},
        {"o umlaut", "ö", {{0x94, 0x27}}},
        {"O umlaut", "Ö", {{0x99, 0x27}}},
        {"u umlaut", "ü", {{0x81, 0x1A}}},
        {"U umlaut", "Ü", {{0x9A, 0x1A}}},
        {"sharp s", "ß", {{0xE1, 0x0C}}},
        {"e acute", "é", {{0x82, 0x00}}},
        {"pound sign", "£", {{0x9C, 0x00}}},
        {"euro sign, not in the code page", "€", {}},
        {"smiley, a control code's glyph", "☺", {}},
        {"emoji", "\xf0\x9f\x98\x80", {}},
        // Alt with typewriter keys.
        {"Alt-q", "\x1bq", {{0x00, 0x10}}},
        {"Alt-Q", "\x1bQ", {{0x00, 0x10}}},
        {"Alt-1",
         "\x1b"
         "1",
         {{0x00, 0x78}}},
        {"Alt-0",
         "\x1b"
         "0",
         {{0x00, 0x81}}},
        // Several keys in one read, and bytes that are no key.
        {"q, down, j", "q\x1b[Bj", {{0x71, 0x10}, {0x00, 0x50}, {0x6A, 0x24}}},
        {"ESC, then RETURN", "\x1b\r", {{0x1B, 0x01}, {0x0D, 0x1C}}},
        {"ESC, then up", "\x1b\x1b[A", {{0x1B, 0x01}, {0x00, 0x48}}},
        {"a report, then q", "\x1b[?1;2cq", {{0x71, 0x10}}},
        {"paste marker", "\x1b[200~", {}},
        {"sequence broken off by another", "\x1b[1\x1b[A", {{0x00, 0x48}}},
        {"stray byte, then a",
         "\xff"
         "a",
         {{0x61, 0x1E}}},
        {"UTF-8 broken off by (", "\xc3(", {{0x28, 0x0A}}},
        // Numbers too large for any key are noise, and no number overflows.
        {"number past any int", "\x1b[99999999999~", {}},
        {"number past any int, then q", "\x1b[99999999999~q", {{0x71, 0x10}}},
        {"modifier past any int", "\x1b[1;99999999999999999999A", {}},
        {"character past Unicode", "\x1b[1114112u", {}},
        {"many numbers", "\x1b[1;2;3;4;5;6;7;8;9A", {{0x00, 0x48}}},
        // Kitty's keyboard protocol with "disambiguate escape codes" on.
        {"ESC (protocol)", "\x1b[27u", {{0x1B, 0x01}}},
        {"Alt-ESC (protocol)", "\x1b[27;3u", {{0x00, 0x01}}},
        {"RETURN (protocol)", "\x1b[13u", {{0x0D, 0x1C}}},
        {"Ctrl-RETURN (protocol)", "\x1b[13;5u", {{0x0A, 0x1C}}},
        {"Shift-TAB (protocol)", "\x1b[9;2u", {{0x00, 0x0F}}},
        {"Ctrl-Backspace (protocol)", "\x1b[127;5u", {{0x7F, 0x0E}}},
        {"Ctrl-c (protocol)", "\x1b[99;5u", {{0x03, 0x2E}}},
        {"Ctrl-h (protocol), not Backspace", "\x1b[104;5u", {{0x08, 0x23}}},
        {"Ctrl-Shift-a (protocol)", "\x1b[97;6u", {{0x01, 0x1E}}},
        {"Ctrl-[ (protocol)", "\x1b[91;5u", {{0x1B, 0x1A}}},
        {"Ctrl-period (protocol), no BIOS key", "\x1b[46;5u", {}},
        {"Alt-q (protocol)", "\x1b[113;3u", {{0x00, 0x10}}},
        {"Alt-Shift-q (protocol)", "\x1b[113;4u", {{0x00, 0x10}}},
        {"Ctrl-Alt-q (protocol)", "\x1b[113;7u", {{0x00, 0x10}}},
        {"Alt-1 (protocol)", "\x1b[49;3u", {{0x00, 0x78}}},
        {"q with Caps Lock and Num Lock (protocol)", "\x1b[113;193u", {{0x71, 0x10}}},
        {"Alt-a umlaut (protocol)", "\x1b[228;3u", {{0x00, 0x28}}},
        {"Ctrl-a umlaut (protocol), no BIOS key", "\x1b[228;5u", {}},
        {"keypad 2 (protocol)", "\x1b[57401u", {{0x32, 0x50}}},
        {"keypad 8 with Num Lock (protocol)", "\x1b[57407;129u", {{0x38, 0x48}}},
        {"keypad Enter (protocol)", "\x1b[57414u", {{0x0D, 0x1C}}},
        {"keypad down without Num Lock (protocol)", "\x1b[57420u", {{0x00, 0x50}}},
        {"keypad Ctrl-left (protocol)", "\x1b[57417;5u", {{0x00, 0x73}}},
        {"keypad 5 without Num Lock (protocol)", "\x1b[57427~", {{0x00, 0x4C}}},
        {"up with modifiers field (protocol)", "\x1b[1;1A", {{0x00, 0x48}}},
        {"key release (protocol flag 2)", "\x1b[113;1:3u", {}},
        {"key repeat (protocol flag 2)", "\x1b[113;1:2u", {{0x71, 0x10}}},
        {"alternate keys and text (protocol flags 4, 16)", "\x1b[97:65;2;65u", {{0x41, 0x1E}}},
        {"F13 (protocol), no PC key", "\x1b[57376u", {}},
        {"left Shift alone (protocol flag 8)", "\x1b[57441;2u", {}},
        {"the protocol's answer, then q", "\x1b[?1uq", {{0x71, 0x10}}},
        {"a push of protocol flags echoed, then q", "\x1b[>1uq", {{0x71, 0x10}}},
    };
    // The modifier field in these rows is 1 plus a sum of bits: 1 Shift, 2 Alt, 4 Ctrl, 64 Caps
    // Lock, 128 Num Lock. So 5 is Ctrl, 7 is Ctrl with Alt and gives the same word as Alt alone,
    // and 193 = 1 + 64 + 128 leaves q a plain q. A number after a colon in that field is the kind
    // of event: 2, a repeat, gives the key again, and 3, a release, gives none.
    return cases;
}

// Feeds each row in a single call, the case of a read that delivers complete sequences.
TEST(TerminalKeyDecoder, TurnsTerminalBytesIntoPcKeys) {
    for (const Case& row : KeyCases()) {
        SCOPED_TRACE(row.name);
        // A new decoder for each row, so bytes wrongly held back by one row cannot spoil the next.
        TerminalKeyDecoder decoder;
        std::vector<KeyboardBuffer::Key> keys;
        decoder.Feed(row.bytes, keys);
        EXPECT_EQ(Words(keys), row.keys);
        // Holds for the rows without keys too: a paste marker must be dropped, not kept back, or
        // it would swallow the next key.
        EXPECT_FALSE(decoder.Pending());
    }
}

TEST(TerminalKeyDecoder, KeysSplitAcrossReadsComeOutWhole) {
    // A terminal's bytes may arrive one read at a time; no sequence may fall
    // apart into ESC and letters (an ESC alone would end the program).
    for (const Case& row : KeyCases()) {
        SCOPED_TRACE(row.name);
        TerminalKeyDecoder decoder;
        std::vector<KeyboardBuffer::Key> keys;
        // The view covers one loop variable that changes with the next turn, so bytes held back
        // between calls cannot be read through an earlier view. Cursor up arrives here as three
        // calls and must still give the one word 00/48.
        for (char byte : row.bytes) decoder.Feed(std::string_view(&byte, 1), keys);
        EXPECT_EQ(Words(keys), row.keys);
        EXPECT_FALSE(decoder.Pending());
    }
}

// A lone ESC may be the key or the start of a sequence, and the bytes alone cannot tell. Feed has
// to wait, and Settle makes the choice when the caller knows that nothing more follows.
TEST(TerminalKeyDecoder, SettlesWhatNothingFollowed) {
    // ESC with [ or O is at once the start of longer sequences and a key pressed with Alt, so
    // settling yields the Alt key. Once a number has followed it can be no such key, and the rest
    // is dropped without a word, as are two bytes of a three-byte UTF-8 character.
    const std::vector<Case> cases = {
        {"ESC alone", "\x1b", {{0x1B, 0x01}}},  {"Alt-[", "\x1b[", {{0x00, 0x1A}}},  {"Alt-O", "\x1bO", {{0x00, 0x18}}},
        {"sequence cut short", "\x1b[1;5", {}}, {"UTF-8 cut short", "\xe2\x95", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TerminalKeyDecoder decoder;
        std::vector<KeyboardBuffer::Key> keys;
        decoder.Feed(row.bytes, keys);
        // No early guess is allowed: a key given out here could not be taken back when the rest of
        // the sequence arrives.
        EXPECT_TRUE(keys.empty());
        EXPECT_TRUE(decoder.Pending());
        decoder.Settle(keys);
        EXPECT_EQ(Words(keys), row.keys);
        // What comes next is a key of its own.
        keys.clear();
        // The letter A is chosen on purpose: after a leftover ESC [ or ESC O it would complete
        // cursor up, and after a leftover ESC it would be Alt-A. Only an emptied decoder gives
        // 41/1E.
        decoder.Feed("A", keys);
        EXPECT_EQ(Words(keys), (std::vector<Word>{{0x41, 0x1E}}));
        EXPECT_FALSE(decoder.Pending());
    }
}

TEST(TerminalKeyDecoder, AnswersToTheHostsQueriesAreReportsNotKeys) {
    TerminalKeyDecoder decoder;
    std::vector<KeyboardBuffer::Key> keys;
    std::vector<TerminalReport> reports;
    // Split anywhere, as a slow link delivers them.
    const std::string_view answers = "\x1b[?1u\x1b[?62;22cq";
    for (char byte : answers) decoder.Feed(std::string_view(&byte, 1), keys, reports);
    EXPECT_EQ(Words(keys), (std::vector<Word>{{0x71, 0x10}}));
    // Reports keep the order of arrival. The value for the device attributes is 0 although the
    // answer carries 62 and 22; that the answer came is what counts.
    EXPECT_EQ(reports, (std::vector<TerminalReport>{{TerminalReport::Kind::KeyboardFlags, 1},
                                                    {TerminalReport::Kind::DeviceAttributes, 0}}));
    // Feed adds to the vectors and does not empty them, so the reports seen so far must go before
    // the next check.
    reports.clear();
    // Flags of 0 still make a report, which differs from no answer at all.
    decoder.Feed("\x1b[?0u", keys, reports);
    EXPECT_EQ(reports, (std::vector<TerminalReport>{{TerminalReport::Kind::KeyboardFlags, 0}}));
    reports.clear();
    // The too large number must not be cut down to some valid value, and the > in place of the ?
    // makes the second sequence something other than an answer.
    decoder.Feed("\x1b[?99999999999999u\x1b[>1u\x1b[12;5R", keys, reports);
    EXPECT_TRUE(reports.empty()) << "a flags answer past any int, a push and a cursor report are no answers";
}

// Feeds the bytes one at a time, as a slow link may deliver them.
void FeedByteByByte(TerminalKeyDecoder& decoder, std::string_view bytes, std::vector<KeyboardBuffer::Key>& keys,
                    std::vector<TerminalReport>& reports) {
    // The vectors collect across the calls, so at the end they hold what the whole input gave.
    for (char byte : bytes) decoder.Feed(std::string_view(&byte, 1), keys, reports);
}

// Fed byte by byte, the decoder must decide at the $ without having seen the y. What tells the two
// forms apart by then is the ? near the start: ESC [ 2 $ ends there as Shift-Insert, ESC [ ? 69 ;
// 2 $ goes on.
TEST(TerminalKeyDecoder, TheSideMarginsAnswerIsAReportAndLeavesNoKeyBehind) {
    // rxvt ends a Shift key's report with '$'; in an answer it is an
    // intermediate byte, and the 'y' after it is no key.
    struct Row {
        const char* name;
        std::string_view bytes;
        std::vector<TerminalReport> reports;
    };
    // The number after 69 is passed on as it stands, 0 included. The answer for another mode gives
    // no report, yet must be consumed just as completely.
    const std::vector<Row> rows = {
        {"known, reset", "\x1b[?69;2$y", {{TerminalReport::Kind::SideMargins, 2}}},
        {"known, set", "\x1b[?69;1$y", {{TerminalReport::Kind::SideMargins, 1}}},
        {"not recognised", "\x1b[?69;0$y", {{TerminalReport::Kind::SideMargins, 0}}},
        {"another mode", "\x1b[?25;1$y", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TerminalKeyDecoder decoder;
        std::vector<KeyboardBuffer::Key> keys;
        std::vector<TerminalReport> reports;
        FeedByteByByte(decoder, row.bytes, keys, reports);
        // Ending the sequence at the $ would leave the y to come out as a typed letter.
        EXPECT_TRUE(keys.empty());
        EXPECT_EQ(reports, row.reports);
        EXPECT_FALSE(decoder.Pending());
    }
}

// A press of the left button and turns of the wheel up or down are events; releases, motion, other
// buttons and sideways turns are consumed in silence.
TEST(TerminalKeyDecoder, SgrMouseReportsBecomePressesAndWheelTurns) {
    using Kind = MouseEvent::Kind;
    struct Row {
        const char* name;
        std::string_view bytes;
        std::vector<MouseEvent> events;  // on the terminal's cells, from 1
    };
    // The first number is a button code with flags added: 4 Shift, 16 Ctrl, 32 motion, 64 wheel.
    // So 69 = 64 + 4 + 1 is the wheel down with Shift, and 16 is still the left button. In the
    // older form the bytes after M are data: the space is button 32 - 32 = 0, * is column 42 - 32
    // = 10 and ) is row 41 - 32 = 9. The byte 0xFF gives 255 - 32 = 223.
    const std::vector<Row> rows = {
        {"left button pressed", "\x1b[<0;5;9M", {{Kind::Press, 5, 9}}},
        {"left button with Ctrl", "\x1b[<16;5;9M", {{Kind::Press, 5, 9}}},
        {"left button let go", "\x1b[<0;5;9m", {}},
        {"middle and right buttons", "\x1b[<1;5;9M\x1b[<2;5;9M", {}},
        {"wheel up", "\x1b[<64;40;12M", {{Kind::WheelUp, 40, 12}}},
        {"wheel down with Shift", "\x1b[<69;40;12M", {{Kind::WheelDown, 40, 12}}},
        {"wheel sideways", "\x1b[<66;40;12M\x1b[<67;40;12M", {}},
        {"motion with the button held", "\x1b[<32;6;9M", {}},
        {"large cells", "\x1b[<0;300;120M", {{Kind::Press, 300, 120}}},
        {"a field missing", "\x1b[<0;5M", {}},
        {"cell 0", "\x1b[<0;0;9M", {}},
        {"a number past any cell", "\x1b[<0;99999999999;9M", {}},
        {"between keys", "q\x1b[<0;1;1Mq", {{Kind::Press, 1, 1}}},
        // The older form of terminals without SGR mouse mode: 32 plus each number.
        {"X10: left button pressed", "\x1b[M *)", {{Kind::Press, 10, 9}}},
        {"X10: a release", "\x1b[M#*)", {}},
        {"X10: wheel up and down", "\x1b[M`*)\x1b[Ma*)", {{Kind::WheelUp, 10, 9}, {Kind::WheelDown, 10, 9}}},
        {"X10: motion", "\x1b[M@*)", {}},
        {"X10: the last cell it can name", "\x1b[M \xff\xff", {{Kind::Press, 223, 223}}},
        {"X10: cell 0 is none", "\x1b[M  )", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TerminalKeyDecoder decoder;
        std::vector<KeyboardBuffer::Key> keys;
        std::vector<TerminalReport> reports;
        FeedByteByByte(decoder, row.bytes, keys, reports);
        std::vector<MouseEvent> events;
        for (const TerminalReport& report : reports) {
            EXPECT_EQ(report.kind, TerminalReport::Kind::Mouse);
            events.push_back(report.mouse);
        }
        EXPECT_EQ(events, row.events);
        // The row with typed keys sends q alone, so a leftover ; or ) from a report cannot pass
        // for typed input.
        for (const auto& key : keys) EXPECT_EQ(key.character, 'q') << "a mouse report left a key behind";
        EXPECT_FALSE(decoder.Pending());
    }
}

TEST(TerminalKeyDecoder, KeepsBackNoMoreThanTheLongestSequence) {
    // A sequence that never ends is dropped once it is longer than any key;
    // what follows is decoded afresh.
    TerminalKeyDecoder decoder;
    std::vector<KeyboardBuffer::Key> keys;
    // Opens a sequence that the digits below continue but never end.
    decoder.Feed("\x1b[", keys);
    for (int i = 0; i < 1000; ++i) {
        decoder.Feed("9", keys);
        // Checked after each byte, since a look at the end alone could miss a buffer that had
        // grown too long in between.
        ASSERT_LE(TerminalKeyDecoderProbe::KeptBytes(decoder), TerminalKeyDecoder::LongestSequence);
    }
    // Digits that follow a dropped sequence may come out as typed keys. How many depends on
    // LongestSequence, so they are cleared rather than counted.
    keys.clear();
    decoder.Feed("q", keys);
    // Were the opening still held, the q would be taken as its final byte and no key would appear.
    EXPECT_EQ(Words(keys), (std::vector<Word>{{0x71, 0x10}}));
    EXPECT_FALSE(decoder.Pending());
}

}  // namespace
}  // namespace s2
