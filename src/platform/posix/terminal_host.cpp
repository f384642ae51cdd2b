#include "platform/posix/terminal_host.hpp"

#include "platform/host.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/terminal_keys.hpp"
#include "platform/posix/terminal_host_terminfo.hpp"
#include "platform/posix/terminal_paint.hpp"

namespace s2 {
namespace {

using Clock = std::chrono::steady_clock;

// The signals a user or the system sends to end a program.
constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM};

// The handlers only take note. Every signal they handle is blocked except
// inside the one wait for input (ppoll lets them in and blocks them again
// atomically), so a signal lands nowhere else: never between two bytes of an
// escape sequence, never in a file operation, and the host acts on it as the
// wait returns, with no further system call on any pass.
volatile sig_atomic_t endingSignal = 0;
volatile sig_atomic_t windowChanged = 0;
volatile sig_atomic_t stopAsked = 0;

void OnEndingSignal(int signal) {
    if (endingSignal == 0) endingSignal = signal;
}
void OnWindowChange(int) { windowChanged = 1; }
void OnStop(int) { stopAsked = 1; }

// Kitty's keyboard protocol (kitty, foot, WezTerm, Ghostty, Alacritty,
// iTerm2): asked for its flags and, right after, for the device attributes
// that every terminal answers, a terminal that answers the first speaks it.
// Its "disambiguate escape codes" flag makes ESC arrive as CSI 27 u.
constexpr std::string_view KeyboardProtocolQuery = "\x1b[?u\x1b[c";
constexpr std::string_view KeyboardProtocolOn = "\x1b[>1u";
constexpr std::string_view KeyboardProtocolOff = "\x1b[<u";
// How long the start waits for the answers: a local terminal answers within
// a millisecond; a later answer still switches the protocol on when it comes.
constexpr auto AnswerWaitAtStart = std::chrono::milliseconds(5);
// How long leaving waits for answers still out, so that they do not end up
// typed into the shell.
constexpr auto AnswerWaitAtEnd = std::chrono::milliseconds(50);

// ESCDELAY, in milliseconds as for every ncurses program: how long a lone
// ESC waits for the rest of a sequence.
constexpr int LongestEscapeDelay = 10000;
int EscapeDelay() {
    const char* text = std::getenv("ESCDELAY");
    if (text == nullptr || *text == '\0') return TerminalKeyDecoder::EscapeWaitMilliseconds;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0) return TerminalKeyDecoder::EscapeWaitMilliseconds;
    return value > LongestEscapeDelay ? LongestEscapeDelay : static_cast<int>(value);
}

std::string Capability(const char* name) { return terminfo::String(name); }

// setf numbers colours the DOS way (bit 0 blue, bit 2 red), setaf the ANSI way.
int DosNumbered(int colour) { return (colour & 0x0A) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

// The painter's control strings from the terminfo entry in use.
TerminalControls ControlsOfTerminal() {
    TerminalControls controls;
    const std::string setaf = Capability("setaf");
    const std::string setab = Capability("setab");
    const std::string setf = Capability("setf");
    const std::string setb = Capability("setb");
    const int colours = terminfo::Number("colors");
    const bool ansi = !setaf.empty() && !setab.empty();
    if (colours >= 8 && (ansi || (!setf.empty() && !setb.empty())))
        controls.colours = colours >= 16 ? ColourDepth::Sixteen : ColourDepth::Eight;
    if (controls.colours != ColourDepth::None) {
        const std::string foreground = ansi ? setaf : setf;
        const std::string background = ansi ? setab : setb;
        controls.foreground = [foreground, ansi](int colour) {
            return terminfo::Expand(foreground, ansi ? colour : DosNumbered(colour));
        };
        controls.background = [background, ansi](int colour) {
            return terminfo::Expand(background, ansi ? colour : DosNumbered(colour));
        };
    }
    controls.lastCellScrolls = terminfo::Flag("am") && !terminfo::Flag("xenl");
    controls.clearsInBackgroundColour = terminfo::Flag("bce");
    controls.clearScreen = Capability("clear");
    controls.plain = Capability("sgr0");
    if (controls.colours != ColourDepth::None) controls.plain += Capability("op");
    controls.bold = Capability("bold");
    controls.underline = Capability("smul");
    controls.reverse = Capability("rev");
    controls.blink = Capability("blink");
    controls.hideCursor = Capability("civis");
    controls.showCursor = Capability("cnorm");
    const std::string cup = Capability("cup");
    controls.cursorTo = [cup](int row, int column) { return terminfo::Expand(cup, row, column); };
    const std::string cuf = Capability("cuf");
    if (!cuf.empty())
        controls.cursorRight = [cuf](int count) { return terminfo::Expand(cuf, count); };
    return controls;
}

// Raw, not cbreak: Ctrl-C, Ctrl-S and Ctrl-Z are keys like any other.
// Without the CR to NL translation RETURN stays 0Dh and Ctrl-J 0Ah.
termios RawSettings(termios settings) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

bool IsNoticeExitKey(const KeyboardBuffer::Key& key, int& status) {
    switch (key.character) {
        case 'q': case 0x1B: status = 0; return true;   // as after a normal quit
        case 0x03: status = 128 + SIGINT; return true;  // Ctrl-C, as the signal it stands for elsewhere
        case 0x1C: status = 128 + SIGQUIT; return true; // Ctrl-backslash
        default: return false;
    }
}

}  // namespace

struct TerminalHost::Impl {
    bool running = false;
    termios settings{};  // as found at start
    sigset_t maskAtStart{};
    sigset_t waitMask{};      // inside the wait: every handled signal let in
    sigset_t heldWaitMask{};  // inside the wait while held: only resizes
    std::array<struct sigaction, std::size(EndingSignals)> previousEnding{};
    struct sigaction previousWindow {};
    struct sigaction previousStop {};
    struct sigaction previousFileSize {};
    int holdDepth = 0;
    int exitWaiting = -1;  // a status to end with once nothing is held

    std::optional<TerminalPainter> painter;
    ColourDepth colours = ColourDepth::None;
    ScreenLayout layout;
    std::string enterBytes;  // alternate screen, application keypad
    std::string leaveBytes;  // what undoes them and every attribute
    std::string bell;
    enum class Protocol { Asked, Absent, On };
    Protocol protocol = Protocol::Asked;
    int escapeDelay = TerminalKeyDecoder::EscapeWaitMilliseconds;
    int terminalRows = 0;
    int terminalColumns = 0;

    // What the terminal shows, to paint only after a change.
    std::array<std::uint8_t, VideoMemory::Bytes> shown{};
    std::uint8_t shownCursorStart = 0;
    std::uint8_t shownCursorEnd = 0;
    bool presented = false;
    bool notice = false;
    std::uint64_t beepsRung = 0;
    std::string output;

    TerminalKeyDecoder decoder;
    Clock::time_point lastInput{};
    std::vector<KeyboardBuffer::Key> keys;
    std::vector<TerminalReport> reports;

    void WriteAll(std::string_view bytes) const;
    void FollowWindowSize();
    void Draw(const Pc& pc);
    void WaitForInput(std::optional<Clock::time_point> deadline);
    void ReadInput();
    void ActOnReports();
    void DeliverKeys(Pc& pc);
    void End(int status);
    void AwaitAnswers();
    void GiveBack();
    void TakeOver();
    void Suspend();
    [[noreturn]] void Leave(int status);
};

void TerminalHost::Impl::WriteAll(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            // Someone made the terminal non-blocking; wait until it takes more.
            pollfd terminal{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&terminal, 1, 1000) <= 0) return;
        } else {
            return;  // the terminal is gone; its hang-up ends the program in the next wait
        }
    }
}

void TerminalHost::Impl::FollowWindowSize() {
    windowChanged = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        terminalRows = size.ws_row;
        terminalColumns = size.ws_col;
    } else if (terminalRows == 0) {
        terminalRows = terminfo::Number("lines") > 0 ? terminfo::Number("lines") : 24;
        terminalColumns = terminfo::Number("cols") > 0 ? terminfo::Number("cols") : 80;
    }
    // Terminals rearrange what they show on a resize each in their own way;
    // the next paint clears and paints anew.
    painter->Forget();
    presented = false;
}

void TerminalHost::Impl::Draw(const Pc& pc) {
    if (windowChanged != 0) FollowWindowSize();
    const bool changed = !presented || pc.video.bytes != shown || pc.video.cursorStart != shownCursorStart ||
                         pc.video.cursorEnd != shownCursorEnd;
    if (pc.speaker.beeps < beepsRung) beepsRung = pc.speaker.beeps;
    if (!changed && beepsRung == pc.speaker.beeps) return;
    output.clear();
    if (changed) {
        const TerminalFrame frame = layout.Compose(pc.video, terminalRows, terminalColumns, colours);
        notice = frame.notice;
        painter->Paint(frame, output);
        shown = pc.video.bytes;
        shownCursorStart = pc.video.cursorStart;
        shownCursorEnd = pc.video.cursorEnd;
        presented = true;
    }
    for (; beepsRung < pc.speaker.beeps; ++beepsRung) output += bell;
    // One write for the whole change.
    WriteAll(output);
}

void TerminalHost::Impl::WaitForInput(std::optional<Clock::time_point> deadline) {
    // A lone ESC waits for the rest of a sequence, unless the keyboard
    // protocol is on: then ESC comes as CSI 27 u and a lone ESC byte is
    // always the start of a sequence still on its way.
    if (decoder.Pending() && protocol != Protocol::On) {
        const auto settle = lastInput + std::chrono::milliseconds(escapeDelay);
        if (!deadline || settle < *deadline) deadline = settle;
    }
    timespec longest{};
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now()).count();
        if (left > 0) {
            longest.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            longest.tv_nsec = static_cast<long>(left % 1'000'000'000);
        }
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, deadline ? &longest : nullptr, holdDepth > 0 ? &heldWaitMask : &waitMask);
    if (endingSignal != 0) End(128 + endingSignal);
    if (stopAsked != 0) Suspend();
    if (ready > 0) {
        if ((input.revents & POLLIN) != 0)
            ReadInput();
        else if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            End(128 + SIGHUP);  // the terminal is gone without a hang-up signal (yet): end as on one
    }
    if (decoder.Pending() && protocol != Protocol::On &&
        Clock::now() - lastInput >= std::chrono::milliseconds(escapeDelay))
        decoder.Settle(keys);
    ActOnReports();
}

void TerminalHost::Impl::ReadInput() {
    std::array<char, 4096> bytes;
    const ssize_t count = read(STDIN_FILENO, bytes.data(), bytes.size());
    if (count > 0) {
        decoder.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), keys, reports);
        lastInput = Clock::now();
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        End(128 + SIGHUP);
    }
}

void TerminalHost::Impl::ActOnReports() {
    for (const TerminalReport& report : reports) {
        if (protocol != Protocol::Asked) continue;
        if (report.kind == TerminalReport::Kind::KeyboardFlags) {
            WriteAll(KeyboardProtocolOn);
            // Off again before the alternate screen is left: the terminal
            // keeps one stack of flags for each screen.
            leaveBytes.insert(0, KeyboardProtocolOff);
            protocol = Protocol::On;
        } else {
            protocol = Protocol::Absent;
        }
    }
    reports.clear();
}

void TerminalHost::Impl::DeliverKeys(Pc& pc) {
    for (const KeyboardBuffer::Key& key : keys) {
        // While the screen cannot be seen, no key may act on it; only the
        // ways out do.
        int status = 0;
        if (!notice)
            pc.keyboard.Push(key.character, key.scan);
        else if (IsNoticeExitKey(key, status))
            End(status);
    }
    keys.clear();
}

void TerminalHost::Impl::End(int status) {
    if (holdDepth == 0) Leave(status);
    if (exitWaiting < 0) exitWaiting = status;
}

void TerminalHost::Impl::AwaitAnswers() {
    const auto deadline = Clock::now() + AnswerWaitAtEnd;
    while (protocol == Protocol::Asked && Clock::now() < deadline) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&input, 1, static_cast<int>(left) + 1) <= 0 || (input.revents & POLLIN) == 0) break;
        std::array<char, 256> bytes;
        const ssize_t count = read(STDIN_FILENO, bytes.data(), bytes.size());
        if (count <= 0) break;
        decoder.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), keys, reports);
        for (const TerminalReport& report : reports)
            if (report.kind == TerminalReport::Kind::DeviceAttributes) protocol = Protocol::Absent;
        reports.clear();
    }
}

void TerminalHost::Impl::GiveBack() {
    AwaitAnswers();
    WriteAll(leaveBytes);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

void TerminalHost::Impl::TakeOver() {
    const termios raw = RawSettings(settings);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    std::string bytes = enterBytes;
    if (protocol == Protocol::On) bytes += KeyboardProtocolOn;
    WriteAll(bytes);
    painter->Forget();
    presented = false;
}

// SIGTSTP from outside (the key Ctrl-Z is an ordinary key here): the shell
// gets its terminal for as long as the process is stopped.
void TerminalHost::Impl::Suspend() {
    stopAsked = 0;
    GiveBack();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &standard, &mine);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    TakeOver();
    windowChanged = 1;  // the size may have changed meanwhile
}

void TerminalHost::Impl::Leave(int status) {
    GiveBack();
    _exit(status);
}

TerminalHost::TerminalHost() : impl_(new Impl) {}

TerminalHost::~TerminalHost() {
    Restore();
    delete impl_;
}

bool TerminalHost::StandardStreamsAreTerminals() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool HostHasTerminal() { return TerminalHost::StandardStreamsAreTerminals(); }

std::unique_ptr<PcHost> MakeHost() { return std::make_unique<TerminalHost>(); }

bool TerminalHost::Start(std::string& error) {
    Impl& host = *impl_;
    if (host.running) return true;
    const char* type = std::getenv("TERM");
    const std::string typeName = type != nullptr ? type : "";
    // Reading the terminfo entry touches nothing: a refusal leaves the
    // terminal exactly as it was.
    if (!terminfo::Load()) {
        error = "cannot use the terminal of type \"" + typeName + "\"";
        return false;
    }
    if (Capability("cup").empty()) {
        terminfo::Unload();
        error = "cannot use the terminal of type \"" + typeName + "\": it cannot position the cursor";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &host.settings) != 0) {
        terminfo::Unload();
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }

    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : EndingSignals) sigaddset(&handled, signal);
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGWINCH);
    sigprocmask(SIG_BLOCK, &handled, &host.maskAtStart);
    host.waitMask = host.maskAtStart;
    for (int signal : EndingSignals) sigdelset(&host.waitMask, signal);
    sigdelset(&host.waitMask, SIGTSTP);
    sigdelset(&host.waitMask, SIGWINCH);
    host.heldWaitMask = host.waitMask;
    for (int signal : EndingSignals) sigaddset(&host.heldWaitMask, signal);
    sigaddset(&host.heldWaitMask, SIGTSTP);

    struct sigaction action {};
    action.sa_mask = handled;
    action.sa_handler = OnEndingSignal;
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &action, &host.previousEnding[i]);
    action.sa_handler = OnWindowChange;
    sigaction(SIGWINCH, &action, &host.previousWindow);
    action.sa_handler = OnStop;
    sigaction(SIGTSTP, &action, &host.previousStop);
    // Past RLIMIT_FSIZE a write fails with EFBIG, and the file layer turns
    // that into its error and the installation's undo.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &host.previousFileSize);

    const TerminalControls controls = ControlsOfTerminal();
    host.colours = controls.colours;
    host.painter.emplace(controls);
    // Application keypad mode, so that the keypad's keys tell themselves
    // apart from the cursor block and the digit row.
    host.enterBytes = Capability("smcup") + Capability("smkx");
    const std::string leaveScreen = Capability("rmcup");
    host.leaveBytes = Capability("sgr0") + Capability("op") + Capability("cnorm") + Capability("rmkx") +
                      (leaveScreen.empty() ? Capability("clear") : leaveScreen);
    host.bell = Capability("bel");
    if (host.bell.empty()) host.bell = "\a";
    host.escapeDelay = EscapeDelay();
    host.protocol = Impl::Protocol::Asked;
    endingSignal = 0;
    windowChanged = 0;
    stopAsked = 0;
    host.running = true;
    host.terminalRows = 0;
    host.FollowWindowSize();

    const termios raw = RawSettings(host.settings);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    // The query goes to the alternate screen, whose flags are the ones to set.
    host.WriteAll(host.enterBytes + std::string(KeyboardProtocolQuery));
    host.lastInput = Clock::now();
    const auto deadline = Clock::now() + AnswerWaitAtStart;
    while (host.protocol == Impl::Protocol::Asked && Clock::now() < deadline) host.WaitForInput(deadline);
    return true;
}

void TerminalHost::Service(Pc& pc) {
    Impl& host = *impl_;
    if (!host.running) return;
    if (host.exitWaiting >= 0 && host.holdDepth == 0) host.Leave(host.exitWaiting);
    host.Draw(pc);
    // With a key in the buffer the program has work to do and must not wait.
    while (pc.keyboard.Empty()) {
        host.DeliverKeys(pc);
        if (!pc.keyboard.Empty() || host.exitWaiting >= 0) return;
        host.WaitForInput(std::nullopt);
        host.Draw(pc);
    }
}

void TerminalHost::Refresh(Pc& pc) {
    Impl& host = *impl_;
    if (!host.running) return;
    // A resize is noted without letting the signal in: it is taken from the
    // pending ones, which leaves the mask as it is.
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    const timespec now{};
    if (sigtimedwait(&resize, nullptr, &now) == SIGWINCH) windowChanged = 1;
    host.Draw(pc);
}

void TerminalHost::Present(Pc& pc) { Refresh(pc); }

// An ending signal during an installation would leave the slot half
// replaced; held, it waits for the first wait for a key after the release.
void TerminalHost::HoldInterruptions() { ++impl_->holdDepth; }

void TerminalHost::ReleaseInterruptions() {
    if (impl_->holdDepth > 0) --impl_->holdDepth;
}

void TerminalHost::Restore() {
    Impl& host = *impl_;
    if (!host.running) return;
    host.running = false;
    host.GiveBack();
    terminfo::Unload();
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &host.previousEnding[i], nullptr);
    sigaction(SIGWINCH, &host.previousWindow, nullptr);
    sigaction(SIGTSTP, &host.previousStop, nullptr);
    sigaction(SIGXFSZ, &host.previousFileSize, nullptr);
    // A signal that came after the last wait ends the process now, as it
    // would have there.
    sigset_t pending;
    sigpending(&pending);
    for (int signal : EndingSignals)
        if (sigismember(&pending, signal) == 1 && sigismember(&host.maskAtStart, signal) == 0) _exit(128 + signal);
    sigprocmask(SIG_SETMASK, &host.maskAtStart, nullptr);
}

}  // namespace s2
