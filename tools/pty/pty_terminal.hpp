#pragma once
// A terminal for driving a program from outside: the program runs on the
// slave side of a pseudo-terminal, its output is fed into libvterm, and the
// screen can be read back cell by cell as a person would see it. Keys are
// sent as the terminal would send them in the mode the program has set.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace s2::e2e {

using Clock = std::chrono::steady_clock;

// A colour as the terminal holds it: its default, an entry of its palette
// (0 to 255; 0 to 15 are the named colours), or a direct RGB value.
struct TerminalColour {
    enum class Kind { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    std::uint8_t index = 0;
    std::uint8_t red = 0, green = 0, blue = 0;

    bool IsIndex(int wanted) const { return kind == Kind::Indexed && index == wanted; }
    std::string Describe() const;
};

// The palette entries the tests name.
namespace Palette {
inline constexpr int Black = 0, Red = 1, Green = 2, Yellow = 3, Blue = 4, Magenta = 5, Cyan = 6, White = 7;
inline constexpr int BrightBlack = 8, BrightRed = 9, BrightYellow = 11, BrightWhite = 15;
}  // namespace Palette

// One cell as a person sees it: reverse video is already applied to the colours.
struct TerminalCell {
    std::string text;  // UTF-8; a blank for an empty cell
    TerminalColour foreground;
    TerminalColour background;
    bool bold = false;
    bool blink = false;
    bool underline = false;
    bool reverse = false;  // reverse video, already applied to the colours above
};

// How a finished program ended.
struct ExitStatus {
    bool exited = false;  // by exit(); otherwise killed by a signal
    int code = 0;         // exit code, or the signal's number
    // The status as a shell reports it: the code, or 128 + the signal.
    int ShellStatus() const { return exited ? code : 128 + code; }
    std::string Describe() const;
};

// Keys the terminal encodes itself, in the cursor-key mode the program chose.
enum class Key { Up, Down, Left, Right, Tab, Return, Escape, Backspace, Home, End, PageUp, PageDown, F1 };

struct Launch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path workingDirectory;
    int rows = 25;
    int columns = 80;
    // More environment for the program as NAME=value, replacing what the
    // harness sets of the same name ("TERM=vt100", "ESCDELAY=200").
    std::vector<std::string> environment;
    // The terminal speaks kitty's keyboard protocol: it answers the query
    // CSI ? u, keeps the flags the program pushes and pops (one stack for
    // each screen), and sends ESC as CSI 27 u while "disambiguate escape
    // codes" is on.
    bool keyboardProtocol = false;
    // The terminal answers queries (device attributes, and the protocol's
    // flags with keyboardProtocol); false for one that answers none.
    bool answersQueries = true;
    // The terminal answers the query whether it has left and right margins
    // (DECRQM of mode 69); false for one that keeps that answer back, as
    // a terminal without them may, while it answers every other query.
    bool answersSideMargins = true;
    // The largest file the program may write, in bytes (RLIMIT_FSIZE, as
    // `ulimit -f` sets it in 1024-byte blocks); none for no limit.
    std::optional<std::uint64_t> fileSizeLimit;
    // The program's terminal is non-blocking (O_NONBLOCK), as another
    // program sharing it may have left it: a write the terminal cannot take
    // at once fails instead of waiting.
    bool nonBlockingTerminal = false;
};

class PtyTerminal {
public:
    // Starts the program on a new pseudo-terminal of the given size with
    // TERM=xterm-256color and a UTF-8 locale. Throws std::runtime_error when
    // the terminal cannot be made or the program not started.
    explicit PtyTerminal(const Launch& launch);
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    pid_t Pid() const { return pid_; }
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }

    // Reads whatever output arrives within the timeout (at least one poll)
    // and feeds it to the screen. Returns the number of bytes read.
    std::size_t Pump(std::chrono::milliseconds timeout);
    // Pumps output until the condition holds or the timeout runs out.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    // Pumps output until none has come for the quiet period (or the timeout runs out).
    void WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

    // Sends bytes as typed.
    void Write(std::string_view bytes);
    // Sends a key the way the terminal encodes it.
    void Press(Key key);
    // Sends text as typed, one character after the other.
    void Type(std::string_view text) { Write(text); }

    // Gives the terminal a new size; the kernel tells the program with SIGWINCH.
    void Resize(int rows, int columns);

    // Screen contents, rows and columns counted from 0.
    TerminalCell Cell(int row, int column) const;
    std::string Text(int row, int column, int length) const;
    std::string RowText(int row) const;  // the whole row, trailing blanks kept
    // The first row (from 0) that contains the text, or -1.
    int FindRow(std::string_view text) const;
    // All rows, one a line, with row numbers: for failure messages.
    std::string Dump() const;

    bool CursorVisible() const { return cursorVisible_; }
    bool AlternateScreen() const { return alternateScreen_; }
    // Whether the program has asked for mouse reports (CSI ? 1000 h and the like).
    bool MouseReporting() const { return mouseReporting_; }
    int Bells() const { return bells_; }
    // Every byte the program has written to the terminal so far.
    std::size_t BytesReceived() const { return bytesReceived_; }
    const std::string& Output() const { return output_; }
    // True once the slave side is closed: the program and all its children are gone.
    bool OutputClosed() const { return outputClosed_; }

    // Waits for the program to end, pumping its output meanwhile; none when it
    // is still running at the timeout.
    std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout);
    std::optional<ExitStatus> Status() const { return status_; }
    // Whether the terminal's line discipline is back in cooked mode with echo,
    // as a shell expects it.
    bool LineModeRestored() const;

    // Kitty's keyboard protocol (Launch::keyboardProtocol): the flags in force
    // on the screen shown, and the pushes not yet popped on both screens.
    int KeyboardProtocolFlags() const;
    std::size_t KeyboardProtocolPushes() const;
    // How often the program asked for the protocol's flags.
    int KeyboardProtocolQueries() const { return protocolQueries_; }

private:
    struct Callbacks;
    friend struct Callbacks;
    void Feed(const char* bytes, std::size_t length);
    void FeedScreen(const char* bytes, std::size_t length);
    void ActOnKeyboardProtocol(const std::string& parameters);
    bool Reap(bool wait);

    // The protocol's state of one screen: the flags in force and those pushed.
    struct ProtocolStack {
        int flags = 0;
        std::vector<int> saved;
    };
    ProtocolStack& CurrentProtocolStack() { return protocolStacks_[alternateScreen_ ? 1 : 0]; }
    const ProtocolStack& CurrentProtocolStack() const { return protocolStacks_[alternateScreen_ ? 1 : 0]; }

    pid_t pid_ = -1;
    int master_ = -1;
    int rows_;
    int columns_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursorVisible_ = true;
    bool alternateScreen_ = false;
    bool mouseReporting_ = false;
    int bells_ = 0;
    std::size_t bytesReceived_ = 0;
    std::string output_;
    bool outputClosed_ = false;
    std::optional<ExitStatus> status_;
    bool keyboardProtocol_ = false;
    bool answersQueries_ = true;
    bool answersSideMargins_ = true;
    bool feedingScreen_ = false;
    ProtocolStack protocolStacks_[2];
    int protocolQueries_ = 0;
    // Where the scan for CSI <marker> ... u stands across reads: 0 outside,
    // 1 after ESC, 2 inside the sequence; and the sequence's parameters.
    int sequenceState_ = 0;
    std::string sequence_;
};

// What a program did when started without a terminal.
struct PlainRun {
    std::optional<ExitStatus> status;  // none when it did not end in time
    std::string standardOutput;
    std::string standardError;
};

// Runs the program with standard input from /dev/null and standard output and
// error into pipes, in the given folder, and waits up to the timeout.
PlainRun RunWithoutTerminal(const Launch& launch, std::chrono::milliseconds timeout);

// Times spent by a running process, from /proc/PID/stat: user plus system, in seconds.
double ProcessCpuSeconds(pid_t pid);

}  // namespace s2::e2e
