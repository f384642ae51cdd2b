#pragma once
// The PC the program runs on: text-mode video memory, the BIOS keyboard
// buffer, the speaker and the heap. Hosts (terminal, tests) drive them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace s2 {

// Text-mode video memory and the video BIOS state that functions 0Fh and 01h
// of interrupt 10h report and set.
struct VideoMemory {
    static constexpr int Columns = 80;
    static constexpr int Rows = 25;
    static constexpr int RowBytes = Columns * 2;                        // 160
    static constexpr std::size_t Bytes = std::size_t{RowBytes} * Rows;  // 4000

    // Cell (column c, row r), both from 1, is at offset RowBytes*(r-1) + 2*(c-1):
    //   byte 0: character, code page 437
    //   byte 1: attribute, bits 0-3 foreground, bits 4-6 background, bit 7 blink
    std::array<std::uint8_t, Bytes> bytes{};
    std::uint8_t mode = 3;         // BIOS video mode; 3 is 80x25 colour text
    std::uint8_t cursorStart = 6;  // cursor shape; bit 5 of the start line hides it
    std::uint8_t cursorEnd = 7;

    // The offset of cell (column, row), both from 1, counted as the hardware
    // counts: column 81 is the next row's first cell. Char and Attr take a cell
    // on the screen; a caller that may be given one off it (PutCell) tests the
    // offset against 0 and Bytes - 2. Counted wide, so that no int overflows.
    static constexpr std::ptrdiff_t Offset(std::ptrdiff_t column, std::ptrdiff_t row) {
        return RowBytes * (row - 1) + 2 * (column - 1);
    }
    std::uint8_t Char(int column, int row) const { return bytes[Offset(column, row)]; }
    std::uint8_t Attr(int column, int row) const { return bytes[Offset(column, row) + 1]; }
    bool CursorHidden() const { return (cursorStart & 0x20) != 0; }
};

// The BIOS type-ahead buffer: a ring of 16 words (character code, scan code)
// with a head and a tail pointer, as at 0040:001A and 0040:001C. It is full
// when the next tail would meet the head, so it holds at most 15 keys.
struct KeyboardBuffer {
    struct Key {
        std::uint8_t character = 0;
        std::uint8_t scan = 0;
    };
    static constexpr std::uint16_t Start = 0x1E;  // offsets in the BIOS data area
    static constexpr std::uint16_t End = 0x3E;

    std::array<Key, 16> slots{};
    std::uint16_t head = Start;
    std::uint16_t tail = Start;

    bool Empty() const { return head == tail; }
    // Throws every waiting key away, as a program does by setting the tail
    // pointer to the head.
    void Clear() { tail = head; }
    // What the keyboard interrupt does with a key; false when the buffer is full.
    bool Push(std::uint8_t character, std::uint8_t scan);
    // The key at the head, left in the buffer; false when none is waiting.
    bool Peek(Key& key) const;
    // Removes the key at the head, as reading it with function 00h would.
    void Pop();
    std::size_t Count() const;
};

// The mouse driver's queue of events, as a host reports them: a button
// pressed on a cell, or the wheel turned over one. Positions are cells of the
// 80x25 screen, both from 1; a host maps its own window onto them and drops
// what falls outside. It holds at most Capacity events; more are dropped.
struct MouseEvent {
    enum class Kind : std::uint8_t { Press, WheelUp, WheelDown };
    Kind kind = Kind::Press;
    int column = 0;
    int row = 0;
    bool operator==(const MouseEvent&) const = default;
};

struct MouseQueue {
    static constexpr std::size_t Capacity = 16;
    std::array<MouseEvent, Capacity> events{};
    std::size_t first = 0;
    std::size_t count = 0;

    bool Empty() const { return count == 0; }
    // False when the queue is full.
    bool Push(const MouseEvent& event);
    // The oldest event, removed; false when none is waiting.
    bool Pop(MouseEvent& event);
    void Clear() { count = 0; }
};

// Counts the beeps the program sounded; hosts ring them out.
struct Speaker {
    std::uint64_t beeps = 0;
};

// The heap; tests may make the next allocation fail.
struct Heap {
    bool failNext = false;
    // Gives a block of size bytes, or nullptr when the heap cannot supply it.
    std::unique_ptr<std::uint8_t[]> Allocate(std::size_t size);
};

struct Pc;

// Why a host could not take the screen and keyboard over; the program says
// it in the user's words.
struct HostStartFailure {
    enum class Reason : std::uint8_t {
        UnknownTerminal,         // detail: the terminal's type
        TerminalCannotPosition,  // detail: the terminal's type
        TerminalSettings,        // detail: the system's words
        NoConsoleInput,
        NoConsoleOutput,
        NoScreenBuffer,  // detail: the system's error code
    };
    Reason reason = Reason::UnknownTerminal;
    std::string detail;
};

// A host presents the PC to the user: it shows video memory, rings the bell
// and feeds the keyboard buffer. Service runs whenever the program looks at
// the keyboard; with an empty buffer a host may sleep until input arrives.
class PcHost {
public:
    virtual ~PcHost() = default;
    // The session: takes the screen and keyboard over (false, with a message
    // for the user, when it cannot), shows video memory at once, and gives
    // everything back as it was (safe to call more than once).
    virtual bool Start(HostStartFailure& /*failure*/) { return true; }
    virtual void Present(Pc& pc) { Refresh(pc); }
    // An ending from outside (a signal, the console closing) that comes
    // after the last wait for a key, or is still held when the program ends,
    // does not cut in here: what the program still has to say is written
    // first, and EndingStatus then says how the process ends.
    virtual void Restore() {}
    // The status to end the process with, once everything is written and the
    // host restored: after a normal end (0) an ending from outside that was
    // not acted on gives its own status (128 + signal); an error's status
    // stands, since its report says what happened.
    virtual int EndingStatus(int status) { return status; }
    virtual void Service(Pc& pc) = 0;
    // Shows what the program wrote before it goes on to slow work. It only
    // draws: it reads no input and leaves the interruptions as they are.
    virtual void Refresh(Pc& /*pc*/) {}
    // Holds back whatever would end the program from outside while the save
    // directory's files are being changed, so that such a change always runs
    // to its end (or to its undo) first; what came meanwhile acts on release.
    virtual void HoldInterruptions() {}
    virtual void ReleaseInterruptions() {}
};

struct Pc {
    VideoMemory video;
    KeyboardBuffer keyboard;
    MouseQueue mouse;
    Speaker speaker;
    // The notice a host shows in a window too small for the screen, in the
    // user's language: UTF-8 with three %s for the rows needed and the
    // window's columns and rows; empty for the German one.
    std::string windowNotice;
    Heap heap;
    PcHost* host = nullptr;
};

// Holds the host's interruptions for as long as it lives.
class InterruptionsHeld {
public:
    explicit InterruptionsHeld(Pc& pc) : host_(pc.host) {
        if (host_ != nullptr) host_->HoldInterruptions();
    }
    ~InterruptionsHeld() {
        if (host_ != nullptr) host_->ReleaseInterruptions();
    }
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

private:
    PcHost* host_;
};

}  // namespace s2
