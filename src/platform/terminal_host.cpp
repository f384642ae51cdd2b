#include "platform/terminal_host.hpp"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/terminal_keys.hpp"

namespace s2 {
namespace {

using Clock = std::chrono::steady_clock;

// How long Service waits for a key when the program has none to read: short
// enough that the loop stays responsive, long enough that it costs nothing.
constexpr int IdleWaitMilliseconds = 10;

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A signal handler cannot reach the host, so what it needs to give the
// terminal back is prepared here beforehand: the bytes that undo every mode
// the host set, and the terminal settings found at start.
struct Farewell {
    std::array<char, 512> bytes{};
    std::size_t length = 0;
    termios settings{};
    volatile sig_atomic_t armed = 0;
};

Farewell farewell;
volatile sig_atomic_t windowChanged = 0;

// Writes the farewell and ends the process, with async-signal-safe calls only:
// it runs from a signal handler, possibly while the program is deep in a file
// copy and will not look at the terminal for a while.
[[noreturn]] void LeaveAtOnce(int signal) {
    if (farewell.armed != 0) {
        std::size_t written = 0;
        while (written < farewell.length) {
            const ssize_t result = write(STDOUT_FILENO, farewell.bytes.data() + written, farewell.length - written);
            if (result < 0 && errno == EINTR) continue;
            if (result <= 0) break;
            written += static_cast<std::size_t>(result);
        }
        tcsetattr(STDIN_FILENO, TCSANOW, &farewell.settings);
    }
    _exit(128 + signal);
}

void OnEndingSignal(int signal) { LeaveAtOnce(signal); }

void OnWindowChange(int) { windowChanged = 1; }

// Holds the ending signals back while ncurses writes, so that the farewell
// never lands in the middle of an escape sequence; a signal that came
// meanwhile arrives as soon as the hold ends.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : EndingSignals) sigaddset(&set, signal);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Appends a terminfo string capability as the terminal receives it. Padding
// ($<5>) is for the delays of old hardware terminals and is left out.
void AppendCapability(std::string& bytes, const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
    for (const char* at = value; *at != '\0'; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            if (const char* close = std::strchr(at, '>')) {
                at = close;
                continue;
            }
        }
        bytes.push_back(*at);
    }
}

bool HasCapability(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

// What endwin would send, so that a signal can send it without ncurses:
// plain attributes and colours, the normal cursor, the keypad back in its
// numeric mode, and the shell's screen back (or at least a clean one).
void PrepareFarewell() {
    std::string bytes;
    AppendCapability(bytes, "sgr0");
    AppendCapability(bytes, "op");
    AppendCapability(bytes, "cnorm");
    AppendCapability(bytes, "rmkx");
    AppendCapability(bytes, HasCapability("rmcup") ? "rmcup" : "clear");
    if (bytes.size() > farewell.bytes.size()) bytes.resize(farewell.bytes.size());
    std::memcpy(farewell.bytes.data(), bytes.data(), bytes.size());
    farewell.length = bytes.size();
}

// Code page 437's glyphs need Unicode on the terminal. Terminals speak UTF-8
// today even where the locale was left at C, as in many containers and
// service shells, so a locale without UTF-8 gives way to C.UTF-8. Only the
// character type is taken from the environment: nothing else of the program
// may change with the user's locale.
void ChooseUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// DOS numbers its eight colours with bit 0 blue, bit 1 green, bit 2 red;
// curses the other way round. Brown (DOS 6) is the terminal's yellow, light
// grey (DOS 7) its white; 8 to 15 are the bright versions of 0 to 7.
constexpr std::array<short, 8> TerminalColours = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

std::wstring NoticeText(int width, int height) {
    return L"Das Terminal muss mindestens 80x25 Zeichen gro\u00DF sein (jetzt " + std::to_wstring(width) + L"x" +
           std::to_wstring(height) + L").";
}

// Breaks text into lines of at most width characters, between words where it can.
std::vector<std::wstring> WrapWords(const std::wstring& text, std::size_t width) {
    std::vector<std::wstring> lines;
    std::wstring line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(L' ', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring word = text.substr(at, end - at);
        at = end + 1;
        while (!word.empty()) {
            const std::size_t needed = line.empty() ? word.size() : line.size() + 1 + word.size();
            if (needed <= width) {
                if (!line.empty()) line += L' ';
                line += word;
                word.clear();
            } else if (line.empty()) {
                lines.push_back(word.substr(0, width));
                word.erase(0, width);
            } else {
                lines.push_back(line);
                line.clear();
            }
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

struct TerminalHost::Impl {
    SCREEN* screen = nullptr;
    bool running = false;
    int holdDepth = 0;
    sigset_t maskBeforeHold{};
    std::array<struct sigaction, std::size(EndingSignals)> previousEndingActions{};
    struct sigaction previousWindowAction {};

    // The terminal's colours: none, eight (bright foregrounds through bold),
    // or sixteen and more. Colour pairs are made as the screen first uses
    // them, one for each background and foreground met.
    bool colours = false;
    bool brightColours = false;
    std::array<short, 8 * 16> pairs{};
    short nextPair = 1;

    // What the terminal shows, to present only after a change.
    std::array<std::uint8_t, VideoMemory::Bytes> shown{};
    std::uint8_t shownCursorStart = 0;
    std::uint8_t shownCursorEnd = 0;
    bool presented = false;
    bool tooSmall = false;
    std::uint64_t beepsRung = 0;

    TerminalKeyDecoder decoder;
    Clock::time_point lastInput{};
    std::vector<KeyboardBuffer::Key> keys;

    short PairFor(short foreground, short background);
    void CellLook(std::uint8_t attribute, attr_t& attributes, short& pair);
    void DrawCells(const VideoMemory& video);
    void ShowNotice(int width, int height);
    void FollowWindowSize();
    int InputWait(const Pc& pc) const;
    void ReadInput(int waitMilliseconds);
};

short TerminalHost::Impl::PairFor(short foreground, short background) {
    const std::size_t index = static_cast<std::size_t>(background) * 16 + static_cast<std::size_t>(foreground);
    if (pairs[index] == 0 && nextPair < COLOR_PAIRS && init_pair(nextPair, foreground, background) == OK)
        pairs[index] = nextPair++;
    // Without a pair of its own a cell falls back to the terminal's default colours.
    return pairs[index];
}

void TerminalHost::Impl::CellLook(std::uint8_t attribute, attr_t& attributes, short& pair) {
    // Attribute: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    attributes = (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL;
    pair = 0;
    if (!colours) {
        if (foreground >= 8) attributes |= A_BOLD;
        if (background != 0) attributes |= A_REVERSE;
        return;
    }
    short terminalForeground = TerminalColours[static_cast<std::size_t>(foreground & 0x07)];
    if (foreground >= 8) {
        if (brightColours)
            terminalForeground = static_cast<short>(terminalForeground + 8);
        else
            attributes |= A_BOLD;
    }
    pair = PairFor(terminalForeground, TerminalColours[static_cast<std::size_t>(background)]);
}

void TerminalHost::Impl::DrawCells(const VideoMemory& video) {
    std::array<cchar_t, VideoMemory::Columns> line{};
    for (int row = 1; row <= VideoMemory::Rows; ++row) {
        for (int column = 1; column <= VideoMemory::Columns; ++column) {
            const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(video.Char(column, row))), L'\0'};
            attr_t attributes = A_NORMAL;
            short pair = 0;
            CellLook(video.Attr(column, row), attributes, pair);
            setcchar(&line[static_cast<std::size_t>(column - 1)], glyph, attributes, pair, nullptr);
        }
        // A whole row at once, which also fills the bottom-right cell without
        // the scroll that writing a character there would ask for.
        mvadd_wchnstr(row - 1, 0, line.data(), VideoMemory::Columns);
    }
}

void TerminalHost::Impl::ShowNotice(int width, int height) {
    const auto lines = WrapWords(NoticeText(width, height), static_cast<std::size_t>(width));
    for (std::size_t row = 0; row < lines.size() && row < static_cast<std::size_t>(height); ++row)
        mvaddnwstr(static_cast<int>(row), 0, lines[row].c_str(), static_cast<int>(lines[row].size()));
}

void TerminalHost::Impl::FollowWindowSize() {
    windowChanged = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    // Terminals rearrange what they show on a resize each in their own way;
    // the next refresh paints the whole screen anew.
    erase();
    clearok(curscr, TRUE);
    presented = false;
}

int TerminalHost::Impl::InputWait(const Pc& pc) const {
    // With a key in the buffer the program has work to do and must not wait.
    int wait = pc.keyboard.Empty() ? IdleWaitMilliseconds : 0;
    if (decoder.Pending()) {
        const auto settleAt = lastInput + std::chrono::milliseconds(TerminalKeyDecoder::EscapeWaitMilliseconds);
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(settleAt - Clock::now()).count() + 1;
        if (remaining < wait) wait = remaining > 0 ? static_cast<int>(remaining) : 0;
    }
    return wait;
}

void TerminalHost::Impl::ReadInput(int waitMilliseconds) {
    std::array<char, 256> bytes;
    // A few rounds take in what a paste or a key held down delivers at once,
    // without letting a flood of input keep Service from returning.
    for (int round = 0; round < 8; ++round) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, round == 0 ? waitMilliseconds : 0);
        if (ready <= 0) break;  // nothing more, or a signal (a resize) cut the wait short
        if ((input.revents & POLLIN) == 0) {
            // The terminal is gone without a hang-up signal (yet): end as on one.
            if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) LeaveAtOnce(SIGHUP);
            break;
        }
        const ssize_t count = read(STDIN_FILENO, bytes.data(), bytes.size());
        if (count > 0) {
            decoder.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), keys);
            lastInput = Clock::now();
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) break;
        LeaveAtOnce(SIGHUP);
    }
    if (decoder.Pending() &&
        Clock::now() - lastInput >= std::chrono::milliseconds(TerminalKeyDecoder::EscapeWaitMilliseconds))
        decoder.Settle(keys);
}

TerminalHost::TerminalHost() : impl_(new Impl) {}

TerminalHost::~TerminalHost() {
    Restore();
    delete impl_;
}

bool TerminalHost::StandardStreamsAreTerminals() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool TerminalHost::Start(std::string& error) {
    Impl& host = *impl_;
    if (host.running) return true;
    // Nothing may end the process half-way through taking the terminal over.
    SignalsHeld held;
    ChooseUtf8Locale();
    if (tcgetattr(STDIN_FILENO, &farewell.settings) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    // The handlers go in before ncurses starts, so that it installs none of
    // its own: resizes and endings are handled here.
    struct sigaction ending {};
    ending.sa_handler = OnEndingSignal;
    sigemptyset(&ending.sa_mask);
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &ending, &host.previousEndingActions[i]);
    struct sigaction window {};
    window.sa_handler = OnWindowChange;
    window.sa_flags = SA_RESTART;  // a resize must not break off the program's file calls
    sigemptyset(&window.sa_mask);
    sigaction(SIGWINCH, &window, &host.previousWindowAction);

    // newterm, unlike initscr, returns when the terminal is unusable instead
    // of ending the process, so that the message goes out the usual way.
    host.screen = newterm(nullptr, stdout, stdin);
    if (host.screen == nullptr) {
        for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
            sigaction(EndingSignals[i], &host.previousEndingActions[i], nullptr);
        sigaction(SIGWINCH, &host.previousWindowAction, nullptr);
        const char* type = std::getenv("TERM");
        error = std::string("cannot use the terminal of type \"") + (type != nullptr ? type : "") + "\"";
        return false;
    }
    set_term(host.screen);
    // Raw, not cbreak: Ctrl-C, Ctrl-S and Ctrl-Z are keys like any other.
    // Without the CR to NL translation RETURN stays 0Dh and Ctrl-J 0Ah.
    raw();
    noecho();
    nonl();
    // The host reads the keys itself; ncurses must not cut a refresh short
    // because input is waiting, or part of a change would never be shown.
    typeahead(-1);
    if (has_colors() && start_color() == OK) {
        host.colours = true;
        host.brightColours = COLORS >= 16;
    }
    // Application keypad mode, so that the keypad's keys tell themselves
    // apart from the cursor block and the digit row.
    // putp writes through standard output's buffer, not ncurses' own, so
    // the mode is flushed out at once. endwin turns it off again.
    std::string keypadMode;
    AppendCapability(keypadMode, "smkx");
    if (!keypadMode.empty()) {
        putp(keypadMode.c_str());
        std::fflush(stdout);
    }
    PrepareFarewell();
    farewell.armed = 1;
    host.running = true;
    host.presented = false;
    host.lastInput = Clock::now();
    return true;
}

void TerminalHost::Present(Pc& pc) {
    Impl& host = *impl_;
    if (!host.running) return;
    SignalsHeld held;
    if (windowChanged != 0) host.FollowWindowSize();
    int height = 0;
    int width = 0;
    getmaxyx(stdscr, height, width);
    const bool tooSmall = height < VideoMemory::Rows || width < VideoMemory::Columns;
    if (tooSmall != host.tooSmall) erase();
    host.tooSmall = tooSmall;
    if (tooSmall) {
        host.ShowNotice(width, height);
        curs_set(0);
    } else {
        host.DrawCells(pc.video);
        // Video memory holds no cursor position; the program shows its cursor
        // only at the end, after clearing the screen, when it stands top left.
        move(0, 0);
        curs_set(pc.video.CursorHidden() ? 0 : 1);
    }
    refresh();
    host.shown = pc.video.bytes;
    host.shownCursorStart = pc.video.cursorStart;
    host.shownCursorEnd = pc.video.cursorEnd;
    host.presented = true;
}

void TerminalHost::Service(Pc& pc) {
    Impl& host = *impl_;
    if (!host.running) return;
    {
        SignalsHeld held;
        if (windowChanged != 0 || !host.presented || pc.video.bytes != host.shown ||
            pc.video.cursorStart != host.shownCursorStart || pc.video.cursorEnd != host.shownCursorEnd)
            Present(pc);
        if (pc.speaker.beeps < host.beepsRung) host.beepsRung = pc.speaker.beeps;
        for (; host.beepsRung < pc.speaker.beeps; ++host.beepsRung) beep();
    }
    host.ReadInput(host.InputWait(pc));
    // While the screen cannot be seen, no key may act on it.
    if (!host.tooSmall)
        for (const auto& key : host.keys) pc.keyboard.Push(key.character, key.scan);
    host.keys.clear();
}

// An ending signal during an installation would leave the slot half
// replaced; blocked, it arrives the moment the installation is done.
void TerminalHost::HoldInterruptions() {
    Impl& host = *impl_;
    if (host.holdDepth++ > 0) return;
    sigset_t set;
    sigemptyset(&set);
    for (int signal : EndingSignals) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &host.maskBeforeHold);
}

void TerminalHost::ReleaseInterruptions() {
    Impl& host = *impl_;
    if (host.holdDepth == 0 || --host.holdDepth > 0) return;
    sigprocmask(SIG_SETMASK, &host.maskBeforeHold, nullptr);
}

void TerminalHost::Restore() {
    Impl& host = *impl_;
    if (!host.running) return;
    SignalsHeld held;
    endwin();
    delscreen(host.screen);
    host.screen = nullptr;
    farewell.armed = 0;
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &host.previousEndingActions[i], nullptr);
    sigaction(SIGWINCH, &host.previousWindowAction, nullptr);
    host.running = false;
}

}  // namespace s2
