/*
 * Runs a program under test as a child process, either on a pseudo-terminal whose output libvterm
 * turns into a readable screen, or with plain pipes and no terminal. Output travels from the
 * master descriptor through Pump, Feed and FeedScreen into libvterm, whose callbacks update the
 * terminal's state and send query answers back through Write. Nothing reads in the background, so
 * the screen, the flags and the byte counts advance only while a caller pumps or waits. Kitty
 * keyboard sequences are recognised on the way in, and act on the stack of whichever screen is
 * shown at that point in the stream. Both ways of launching share the same argument building,
 * child setup and status decoding.
 */
#include "pty_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <vterm.h>

namespace s2::e2e {
namespace {

using std::chrono::milliseconds;

// The message is built from errno as it stands at the call.
std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Picks the sequence length by the size of the code point, then puts six bits in each continuation
// byte. U+2500 takes the three-byte branch: 0x2500 >> 12 is 2, giving E2; the middle six bits are
// 0x14, giving 94; the low six are 0, giving 80. There is no check for surrogates or for values
// above U+10FFFF.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Where the terminal shows 256 colours or direct colour, s2slot gives the
// sixteen colours of the PC by their VGA values: as 256-colour palette
// entries (the nearest to each, in the order of the first sixteen) or by
// their red, green and blue. A cell in one of those reads as the palette's
// own entry, so that a test names the PC's colour whatever the terminal's
// depth; the bytes themselves are for the tests of each depth to read.
constexpr std::uint8_t VgaPaletteEntries[16] = {16,  124, 34, 130, 19, 127, 37, 248,
                                                240, 203, 83, 227, 63, 207, 87, 231};
constexpr std::uint8_t VgaValues[16][3] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

TerminalColour ColourOf(const VTermColor& colour, bool foreground) {
    TerminalColour result;
    // The default test has to come first: libvterm marks a default colour with an extra flag on a
    // value that is also indexed or RGB, so the later branches would accept it as an ordinary
    // colour.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        result.kind = TerminalColour::Kind::Default;
    } else if (VTERM_COLOR_IS_INDEXED(&colour)) {
        result.kind = TerminalColour::Kind::Indexed;
        result.index = colour.indexed.idx;
        // The position in the table becomes the index: entry 124 stands at position 1 and reads as
        // palette 1, while 125 is not in the table and keeps its own number. The first sixteen
        // palette numbers pass through unchanged, as no table entry is below 16.
        for (std::uint8_t k = 0; k < 16; ++k)
            if (colour.indexed.idx == VgaPaletteEntries[k]) result.index = k;
    } else {
        result.kind = TerminalColour::Kind::Rgb;
        result.red = colour.rgb.red;
        result.green = colour.rgb.green;
        result.blue = colour.rgb.blue;
        // Only exact values match: AA 55 00 becomes palette 3, and AA 55 01 stays RGB. A match
        // resets the three channels to 0 while the loop goes on, so black, the one all-zero row,
        // must stay at position 0; further down it would match again and overwrite the colour
        // already found.
        for (std::uint8_t k = 0; k < 16; ++k)
            if (result.red == VgaValues[k][0] && result.green == VgaValues[k][1] && result.blue == VgaValues[k][2])
                result = TerminalColour{TerminalColour::Kind::Indexed, k};
    }
    return result;
}

// The child's environment: a known terminal and locale, and nothing else that
// could change how the terminal library sizes or encodes the screen (LINES,
// COLUMNS, ESCDELAY stay out), unless the launch asks for it.
std::vector<std::string> ChildEnvironment(const Launch& launch) {
    std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    for (const char* name :
         {"PATH", "HOME", "TERMINFO", "TERMINFO_DIRS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        // A variable that is unset here stays unset in the child, while one set to an empty value
        // is passed on as empty.
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    for (const std::string& entry : launch.environment) {
        // The name keeps its '=' so that only the same variable is replaced: "TERM=" removes
        // TERM=xterm-256color but leaves TERMINFO=... alone. As each entry is added after the
        // removal, the last of several entries with one name wins.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& have) { return have.rfind(name, 0) == 0; }),
                          environment.end());
        environment.push_back(entry);
    }
    return environment;
}

// argv and envp for execve, built before fork so that the child only execs.
struct ExecArguments {
    // Owns the bytes that argv and envp point into, so it must outlive both and stay unchanged
    // once they are filled. A copy of the whole struct would still point into the strings of the
    // one it was copied from.
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit ExecArguments(const Launch& launch) {
        std::vector<std::string> environment = ChildEnvironment(launch);
        strings.reserve(1 + launch.arguments.size() + environment.size());
        strings.push_back(launch.program.string());
        for (const auto& argument : launch.arguments) strings.push_back(argument);
        // Marks where the arguments end and the environment begins in the shared vector. With two
        // arguments and five variables, strings holds 8 entries, argumentCount is 3, argv gets 3
        // pointers and a null, and envp gets 5 and a null.
        const std::size_t argumentCount = strings.size();
        for (auto& entry : environment) strings.push_back(std::move(entry));
        // Pointers are taken only after the last push_back. A short string keeps its characters
        // inside the string object, so if the vector grew afterwards, the pointers would be left
        // dangling.
        for (std::size_t i = 0; i < argumentCount; ++i) argv.push_back(strings[i].data());
        argv.push_back(nullptr);
        for (std::size_t i = argumentCount; i < strings.size(); ++i) envp.push_back(strings[i].data());
        envp.push_back(nullptr);
    }
};

// Runs in the child after fork and does not return, so the child cannot fall through into the
// parent's code. Failures are printed to standard error, which is the pseudo-terminal or the error
// pipe, so they show up in the captured output. The parent sees them as exit status 126 for a
// setup step and 127 for execve. Using _exit skips the exit handlers and stdio buffers inherited
// from the parent.
[[noreturn]] void ExecChild(const Launch& launch, ExecArguments& exec) {
    // The folder is changed before execve, so a relative program path is resolved against the
    // working directory.
    if (!launch.workingDirectory.empty() && chdir(launch.workingDirectory.c_str()) != 0) {
        std::perror("chdir");
        _exit(126);
    }
    if (launch.fileSizeLimit) {
        // Soft and hard limits are both set, so that an unprivileged program cannot raise its
        // limit again.
        const rlimit limit{static_cast<rlim_t>(*launch.fileSizeLimit), static_cast<rlim_t>(*launch.fileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::perror("setrlimit");
            _exit(126);
        }
    }
    if (launch.nonBlockingTerminal) {
        // O_NONBLOCK belongs to the open file description, not to the descriptor. On the
        // pseudo-terminal, standard input, output and error share one description, so reads by the
        // program become non-blocking too.
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0 || fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) {
            std::perror("fcntl");
            _exit(126);
        }
    }
    // execve does not search PATH, so the program must be given as a path.
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    std::perror("execve");
    _exit(127);
}

// waitpid is called without WUNTRACED, so a status that is not a normal exit means death by a
// signal, and code then holds the signal's number.
ExitStatus StatusOf(int waitStatus) {
    ExitStatus status;
    if (WIFEXITED(waitStatus)) {
        status.exited = true;
        status.code = WEXITSTATUS(waitStatus);
    } else {
        status.code = WTERMSIG(waitStatus);
    }
    return status;
}

}  // namespace

std::string TerminalColour::Describe() const {
    switch (kind) {
        case Kind::Default: return "default";
        case Kind::Indexed: return "palette " + std::to_string(index);
        case Kind::Rgb: {
            char text[32];
            std::snprintf(text, sizeof text, "rgb #%02x%02x%02x", red, green, blue);
            return text;
        }
    }
    return "?";
}

std::string ExitStatus::Describe() const {
    return exited ? "exit status " + std::to_string(code) : "killed by signal " + std::to_string(code);
}

struct PtyTerminal::Callbacks {
    // The user pointer is the PtyTerminal given at registration. The alternate-screen flag does
    // more than report: it selects which keyboard protocol stack is current.
    static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
        auto* terminal = static_cast<PtyTerminal*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) terminal->cursorVisible_ = value->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) terminal->alternateScreen_ = value->boolean != 0;
        if (prop == VTERM_PROP_MOUSE) terminal->mouseReporting_ = value->number != VTERM_PROP_MOUSE_NONE;
        return 1;
    }
    static int Bell(void* user) {
        ++static_cast<PtyTerminal*>(user)->bells_;
        return 1;
    }
    // What the terminal itself sends: encoded keys and, while it reads the
    // program's output, answers to queries.
    static void Output(const char* bytes, std::size_t length, void* user) {
        auto* terminal = static_cast<PtyTerminal*>(user);
        // feedingScreen_ tells the two sources apart: bytes produced while output is being fed are
        // answers to queries, and those from Press arrive with the flag off. A terminal that
        // answers nothing therefore still sends its keys.
        if (terminal->feedingScreen_ && !terminal->answersQueries_) return;
        terminal->Write(std::string_view(bytes, length));
    }
    static const VTermScreenCallbacks* Screen() {
        // libvterm keeps the pointer and does not copy the table, so the table must be static.
        // Callbacks left null are not called.
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks all{};
            all.settermprop = &SetTermProp;
            all.bell = &Bell;
            return all;
        }();
        return &callbacks;
    }
};

PtyTerminal::PtyTerminal(const Launch& launch)
    : rows_(launch.rows),
      columns_(launch.columns),
      keyboardProtocol_(launch.keyboardProtocol),
      answersQueries_(launch.answersQueries) {
    // The emulator is set up before the fork, so that it is ready for the first byte and the child
    // has nothing left to do but its own setup.
    vterm_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &Callbacks::Output, this);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, Callbacks::Screen(), this);
    vterm_screen_reset(screen_, 1);

    ExecArguments exec(launch);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
        // The destructor does not run when a constructor throws, so the emulator has to be
        // released here.
        vterm_free(vterm_);
        throw SystemError("forkpty");
    }
    if (pid_ == 0) ExecChild(launch, exec);
    // Pump reads until EAGAIN and Write counts on EAGAIN to apply its time limit; with a blocking
    // descriptor both could hang.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Keeps programs launched later from inheriting this master across exec and holding the
    // terminal open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyTerminal::~PtyTerminal() {
    // Once status_ is set the child has been reaped and its pid may belong to another process, so
    // it must not be signalled. SIGKILL cannot be caught or ignored, which lets the blocking Reap
    // finish.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        Reap(true);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vterm_);
}

// Scans for keyboard protocol sequences and hands the bytes to libvterm in slices that end at each
// one. The scan state lives in members because a sequence may be split between two reads; start is
// local, since the bytes of earlier calls have already been passed on.
void PtyTerminal::Feed(const char* bytes, std::size_t length) {
    bytesReceived_ += length;
    output_.append(bytes, length);
    // libvterm knows nothing of kitty's keyboard protocol; its sequences
    // (CSI ? u, CSI > flags u, CSI < count u, CSI = flags ; mode u) are taken
    // out here, in order with the rest, so that a query is answered before
    // the device attributes asked after it, and the screen switch before a
    // push lands on the right stack.
    std::size_t start = 0;
    for (std::size_t at = 0; at < length; ++at) {
        const char byte = bytes[at];
        if (sequenceState_ == 0) {
            if (byte == '\x1b') sequenceState_ = 1;
        } else if (sequenceState_ == 1) {
            // A second ESC starts over instead of cancelling, so ESC ESC [ is still recognised as
            // the start of a sequence.
            sequenceState_ = byte == '[' ? 2 : (byte == '\x1b' ? 1 : 0);
            sequence_.clear();
        } else if (byte >= 0x30 && byte <= 0x3F && sequence_.size() < 64) {
            sequence_ += byte;
        } else {
            sequenceState_ = byte == '\x1b' ? 1 : 0;
            // For ESC [ > 1 u, sequence_ is ">1" at this point. A plain CSI u has no marker, so it
            // is left to libvterm alone.
            if (byte == 'u' && !sequence_.empty() && std::strchr("<=>?", sequence_[0]) != nullptr) {
                // Everything through the 'u' reaches libvterm before the sequence is acted on. A
                // screen switch earlier in the same read has by then updated alternateScreen_, and
                // earlier queries have had their answers written.
                FeedScreen(bytes + start, at + 1 - start);
                start = at + 1;
                ActOnKeyboardProtocol(sequence_);
            }
        }
    }
    FeedScreen(bytes + start, length - start);
}

void PtyTerminal::FeedScreen(const char* bytes, std::size_t length) {
    if (length == 0) return;
    // Raised just for the length of the call, so that Callbacks::Output can recognise answers to
    // queries.
    feedingScreen_ = true;
    vterm_input_write(vterm_, bytes, length);
    feedingScreen_ = false;
}

void PtyTerminal::ActOnKeyboardProtocol(const std::string& parameters) {
    if (!keyboardProtocol_) return;
    const char marker = parameters[0];
    std::vector<int> numbers;
    std::string number;
    // The added ';' closes the last number. "=5;2" yields 5 and 2; a missing number is stored as
    // -1, which numberAt replaces with the default for that command.
    for (char c : parameters.substr(1) + ";") {
        if (c == ';') {
            numbers.push_back(number.empty() ? -1 : std::atoi(number.c_str()));
            number.clear();
        } else if (c >= '0' && c <= '9') {
            number += c;
        }
    }
    const auto numberAt = [&](std::size_t index, int otherwise) {
        return index < numbers.size() && numbers[index] >= 0 ? numbers[index] : otherwise;
    };
    ProtocolStack& stack = CurrentProtocolStack();
    switch (marker) {
        case '?':
            // Counted even if the terminal is set to give no answer, but not when the protocol is
            // switched off, as the method has then returned already.
            ++protocolQueries_;
            if (answersQueries_) Write("\x1b[?" + std::to_string(stack.flags) + "u");
            break;
        case '>':
            // Pushing saves the flags in force before replacing them: from 0, ">1" saves 0 and
            // sets 1, and a later "<" brings back 0.
            stack.saved.push_back(stack.flags);
            stack.flags = numberAt(0, 0);
            break;
        case '<':
            // A bare "<" pops once, and "<0" pops nothing.
            for (int count = numberAt(0, 1); count > 0; --count) {
                // Popping past the bottom resets every flag.
                stack.flags = stack.saved.empty() ? 0 : stack.saved.back();
                if (!stack.saved.empty()) stack.saved.pop_back();
            }
            break;
        case '=': {
            const int flags = numberAt(0, 0);
            const int mode = numberAt(1, 1);
            // Mode 1, the default, replaces the flags, 2 adds the given bits and any other mode
            // clears them. With flags at 1, "=4;2" gives 5, and "=1;3" after that gives 4.
            stack.flags = mode == 1 ? flags : mode == 2 ? (stack.flags | flags) : (stack.flags & ~flags);
            break;
        }
        default: break;
    }
}

int PtyTerminal::KeyboardProtocolFlags() const { return CurrentProtocolStack().flags; }

std::size_t PtyTerminal::KeyboardProtocolPushes() const {
    return protocolStacks_[0].saved.size() + protocolStacks_[1].saved.size();
}

// Waits for the first output, then reads on until the descriptor has nothing more. A timeout and a
// failed poll both return 0.
std::size_t PtyTerminal::Pump(milliseconds timeout) {
    if (outputClosed_) {
        // Sleeping out the timeout keeps callers that loop on Pump from spinning once the output
        // has closed.
        std::this_thread::sleep_for(timeout);
        return 0;
    }
    pollfd poller{master_, POLLIN, 0};
    if (poll(&poller, 1, static_cast<int>(timeout.count())) <= 0) return 0;
    std::size_t total = 0;
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) {
            Feed(buffer, static_cast<std::size_t>(got));
            total += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        // EIO (or end of file): no process holds the slave side any more.
        outputClosed_ = true;
        break;
    }
    vterm_screen_flush_damage(screen_);
    return total;
}

// The condition is checked before the deadline, so it is tested once even with a zero timeout and
// once more after the last pump.
bool PtyTerminal::WaitUntil(const std::function<bool()>& condition, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= deadline) return false;
        Pump(milliseconds(5));
    }
}

void PtyTerminal::WaitForQuiet(milliseconds quiet, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The quiet period counts from the call, so a program that writes nothing at all satisfies it
    // too.
    auto lastOutput = Clock::now();
    while (Clock::now() < deadline && Clock::now() - lastOutput < quiet) {
        if (Pump(milliseconds(5)) > 0) lastOutput = Clock::now();
        if (outputClosed_) return;
    }
}

void PtyTerminal::Write(std::string_view bytes) {
    // The five seconds cover the whole call, not each attempt. When they run out, the pending
    // EAGAIN falls through to the throw, as does any other error; part of the bytes may already
    // have been sent.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!bytes.empty()) {
        const ssize_t written = write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN && Clock::now() < deadline) {
            // The program has not read its input yet. Its output is not pumped
            // here: this may run inside libvterm's own callback.
            pollfd poller{master_, POLLOUT, 0};
            poll(&poller, 1, 5);
            continue;
        }
        throw SystemError("writing to the pseudo-terminal");
    }
}

void PtyTerminal::Press(Key key) {
    // With "disambiguate escape codes" on, ESC is a sequence of its own.
    if (key == Key::Escape && (KeyboardProtocolFlags() & 1) != 0) {
        Write("\x1b[27u");
        return;
    }
    VTermKey code = VTERM_KEY_NONE;
    switch (key) {
        case Key::Up: code = VTERM_KEY_UP; break;
        case Key::Down: code = VTERM_KEY_DOWN; break;
        case Key::Left: code = VTERM_KEY_LEFT; break;
        case Key::Right: code = VTERM_KEY_RIGHT; break;
        case Key::Tab: code = VTERM_KEY_TAB; break;
        case Key::Return: code = VTERM_KEY_ENTER; break;
        case Key::Escape: code = VTERM_KEY_ESCAPE; break;
        case Key::Backspace: code = VTERM_KEY_BACKSPACE; break;
        case Key::Home: code = VTERM_KEY_HOME; break;
        case Key::End: code = VTERM_KEY_END; break;
        case Key::PageUp: code = VTERM_KEY_PAGEUP; break;
        case Key::PageDown: code = VTERM_KEY_PAGEDOWN; break;
        case Key::F1: code = static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)); break;
    }
    // libvterm encodes the key for the mode the program has set and passes the bytes to
    // Callbacks::Output, which writes them. Up, for instance, is ESC [ A normally and ESC O A in
    // application cursor mode.
    vterm_keyboard_key(vterm_, code, VTERM_MOD_NONE);
}

void PtyTerminal::Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    // Output that is still unread is laid out at the new size when it is pumped, so pump first if
    // the old layout matters.
    vterm_set_size(vterm_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw SystemError("TIOCSWINSZ");
}

// A position outside the screen gives a blank with default colours instead of an error, so a test
// can read past an edge.
TerminalCell PtyTerminal::Cell(int row, int column) const {
    VTermScreenCell cell{};
    TerminalCell result;
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_ ||
        !vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell)) {
        result.text = " ";
        return result;
    }
    // A cell can hold a base character followed by combining ones; the list ends at a zero or at
    // the maximum.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(result.text, cell.chars[i]);
    if (result.text.empty()) result.text = " ";
    result.foreground = ColourOf(cell.fg, true);
    result.background = ColourOf(cell.bg, false);
    // With both colours at their defaults the swap changes nothing visible in the result, so a
    // test for reversed default text has to look at the reverse flag.
    if (cell.attrs.reverse) std::swap(result.foreground, result.background);
    result.bold = cell.attrs.bold != 0;
    result.blink = cell.attrs.blink != 0;
    result.underline = cell.attrs.underline != 0;
    result.reverse = cell.attrs.reverse != 0;
    return result;
}

// The length counts cells, not bytes: text outside ASCII gives a longer string, and cells past the
// right edge add blanks.
std::string PtyTerminal::Text(int row, int column, int length) const {
    std::string text;
    for (int c = column; c < column + length; ++c) text += Cell(row, c).text;
    return text;
}

std::string PtyTerminal::RowText(int row) const { return Text(row, 0, columns_); }

// Each row is searched by itself, so text that wraps onto the next row is not found. An empty text
// matches row 0.
int PtyTerminal::FindRow(std::string_view text) const {
    for (int row = 0; row < rows_; ++row)
        if (RowText(row).find(text) != std::string::npos) return row;
    return -1;
}

std::string PtyTerminal::Dump() const {
    std::ostringstream out;
    out << "terminal " << columns_ << "x" << rows_ << (alternateScreen_ ? ", alternate screen" : ", normal screen")
        << (cursorVisible_ ? ", cursor visible" : ", cursor hidden") << ", " << bytesReceived_ << " bytes received\n";
    for (int row = 0; row < rows_; ++row) {
        char number[16];
        std::snprintf(number, sizeof number, "%2d|", row);
        out << number << RowText(row) << "|\n";
    }
    return out.str();
}

// Records the child's status once; later calls return early, because waiting again for a reaped
// pid could fail or meet a reused one. Without wait, a child that is still running makes waitpid
// return 0, and the result is false.
bool PtyTerminal::Reap(bool wait) {
    if (status_) return true;
    int waitStatus = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &waitStatus, wait ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return false;
    status_ = StatusOf(waitStatus);
    return true;
}

// Output is pumped during the wait because a program blocked on a full pseudo-terminal would not
// get as far as exiting. After the exit, reading goes on until the slave side closes, for at most
// two seconds, since a surviving descendant may still hold it open.
std::optional<ExitStatus> PtyTerminal::WaitForExit(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!Reap(false)) {
        if (Clock::now() >= deadline) return std::nullopt;
        Pump(milliseconds(5));
    }
    // What the program wrote just before it ended is still in the pseudo-terminal.
    const auto drainEnd = Clock::now() + std::chrono::seconds(2);
    while (!outputClosed_ && Clock::now() < drainEnd) Pump(milliseconds(5));
    return status_;
}

bool PtyTerminal::LineModeRestored() const {
    termios modes{};
    // On Linux the master reports the slave's modes, so this still works after the program has
    // ended. A failed query counts as not restored.
    if (tcgetattr(master_, &modes) != 0) return false;
    return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO) && (modes.c_lflag & ISIG) && (modes.c_oflag & OPOST);
}

// The terminal size and keyboard settings of the launch play no part here, but the folder,
// environment, file size limit and non-blocking output do. The output collected so far is returned
// even on a timeout.
PlainRun RunWithoutTerminal(const Launch& launch, milliseconds timeout) {
    int out[2], err[2];
    // Close-on-exec removes the pipes' own descriptors from the program, while the copies made by
    // dup2 do not inherit the flag and survive as 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw SystemError("pipe");
    ExecArguments exec(launch);
    const pid_t pid = fork();
    if (pid < 0) throw SystemError("fork");
    if (pid == 0) {
        setsid();  // no controlling terminal either
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        ExecChild(launch, exec);
    }
    // The parent must drop its write ends, or the reads below would not reach end of file after
    // the program closes its own.
    close(out[1]);
    close(err[1]);
    PlainRun run;
    const auto deadline = Clock::now() + timeout;
    pollfd pollers[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.standardOutput, &run.standardError};
    int openPipes = 2;
    while (openPipes > 0 && Clock::now() < deadline) {
        // The short poll lets the deadline be checked about every 10 ms while the program is
        // silent. Reading both pipes together keeps the program from blocking on one while the
        // other is waited for.
        if (poll(pollers, 2, 10) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (pollers[i].fd < 0 || pollers[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(pollers[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(pollers[i].fd);
                // poll ignores a negative descriptor, so the closed pipe drops out without
                // reordering the arrays, and the cleanup at the end skips it.
                pollers[i].fd = -1;
                --openPipes;
            }
        }
    }
    int waitStatus = 0;
    while (Clock::now() < deadline) {
        if (waitpid(pid, &waitStatus, WNOHANG) == pid) {
            run.status = StatusOf(waitStatus);
            break;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    // The child is killed and reaped so that no zombie remains, but status stays empty, which is
    // how the caller recognises the timeout.
    if (!run.status) {
        kill(pid, SIGKILL);
        waitpid(pid, &waitStatus, 0);
    }
    for (auto& poller : pollers)
        if (poller.fd >= 0) close(poller.fd);
    return run;
}

double ProcessCpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself contain spaces or ')', so the last ')'
    // is the one reliable end. A process that cannot be read gives no text and the result is -1.
    const std::size_t commandEnd = text.rfind(')');
    if (commandEnd == std::string::npos) return -1;
    std::istringstream fields(text.substr(commandEnd + 2));
    // After the command come the fields from 3 (state) on; utime and stime are 14 and 15.
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    // The kernel counts in clock ticks: with 100 ticks a second, 150 user and 50 system ticks make
    // 2.0 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace s2::e2e
