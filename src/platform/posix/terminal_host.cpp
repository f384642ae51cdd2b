#include "platform/posix/terminal_host.hpp"

#include "platform/host/host_files.hpp"
#include "platform/pc/host.hpp"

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

#include "platform/posix/terminal_controls.hpp"
#include "platform/posix/terminal_host_terminfo.hpp"
#include "platform/posix/terminal_keys.hpp"
#include "platform/posix/terminal_paint.hpp"
#include "platform/posix/terminal_signals.hpp"

namespace s2 {
namespace {

using Clock = std::chrono::steady_clock;

// Kitty's keyboard protocol (kitty, foot, WezTerm, Ghostty, Alacritty,
// iTerm2): a terminal that answers the query for its flags speaks it. Its
// "disambiguate escape codes" flag makes ESC arrive as CSI 27 u.
constexpr std::string_view KeyboardProtocolQuery = "\x1b[?u";
constexpr std::string_view KeyboardProtocolOn = "\x1b[>1u";
constexpr std::string_view KeyboardProtocolOff = "\x1b[<u";
// Left and right margins (DECLRMM, mode 69), which let a scroll move a
// rectangle: asked for with DECRQM, switched on where the terminal knows the
// mode. While they are on, CSI s sets the margins instead of saving the
// cursor, which this program never does.
constexpr std::string_view SideMarginsQuery = "\x1b[?69$p";
constexpr std::string_view SideMarginsOn = "\x1b[?69h";
constexpr std::string_view SideMarginsOff = "\x1b[?69l";
// The primary device attributes, which every terminal answers: asked last,
// its answer tells that no other answer is still on its way.
constexpr std::string_view DeviceAttributesQuery = "\x1b[c";
// SGR mouse mode: presses, releases and the wheel, reported with the cell
// as plain numbers (CSI < button ; column ; row M). A terminal that knows
// mode 1000 but not 1006 (the Linux console, screen) reports in the older
// form, CSI M and three bytes, which the key decoder reads as well.
constexpr std::string_view MouseOn = "\x1b[?1000h\x1b[?1006h";
constexpr std::string_view MouseOff = "\x1b[?1006l\x1b[?1000l";
// How long the answers may take before the terminal counts as one that
// answers nothing: the start does not wait for them (they are taken in the
// waits for keys), but leaving within this time waits for those still out,
// so that they do not end up typed into the shell.
constexpr auto AnswerWait = std::chrono::milliseconds(50);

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

// DECSLRM, columns from 0; no terminfo entry names it.
std::string SideMargins(int left, int right) {
    return "\x1b[" + std::to_string(left + 1) + ";" + std::to_string(right + 1) + "s";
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
        case 'q':
        case 0x1B: status = 0; return true;              // as after a normal quit
        case 0x03: status = 128 + SIGINT; return true;   // Ctrl-C, as the signal it stands for elsewhere
        case 0x1C: status = 128 + SIGQUIT; return true;  // Ctrl-backslash
        default: return false;
    }
}

}  // namespace

struct TerminalHost::Impl {
    bool running = false;
    termios settings{};  // as found at start
    TerminalSignals signals;
    int holdDepth = 0;
    int exitWaiting = -1;  // a status to end with once nothing is held

    std::optional<TerminalPainter> painter;
    HostColours wanted = HostColours::AsTheTerminalCan;
    ColourDepth colours = ColourDepth::None;
    ScreenLayout layout;
    std::string enterBytes;   // alternate screen, application keypad
    std::string leaveScreen;  // what undoes them and every attribute
    bool alternateScreen = false;
    std::string cursorTo;        // cup, for leaving a terminal without an alternate screen
    bool cursorVisible = false;  // the program shows its cursor in the frame last painted
    std::string bell;
    // The answers to the queries at start, taken as they come.
    bool answersAwaited = false;
    Clock::time_point queried{};
    bool keyboardProtocol = false;
    bool sideMargins = false;
    bool mouse = false;  // the terminal reports the mouse, and SGR mouse mode is on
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
    std::vector<MouseEvent> mouseEvents;
    std::vector<TerminalReport> reports;

    bool LoadTerminal(HostStartFailure& failure);
    void ReadControls();
    bool WriteAll(std::string_view bytes) const;
    std::string ModesOn() const;
    std::string ModesOff() const;
    void FollowWindowSize();
    void Draw(const Pc& pc);
    void WaitForInput();
    void ReadInput();
    void ActOnReports();
    bool DeliverKeys(Pc& pc);
    void End(int status);
    void AwaitAnswers();
    void GiveBack();
    void TakeOver();
    void Suspend();
    int PendingEnding() const;
    [[noreturn]] void Leave(int status);
};

bool TerminalHost::Impl::WriteAll(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            // Someone made the terminal non-blocking; wait until it takes more.
            pollfd terminal{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&terminal, 1, 1000) <= 0) return false;
        } else {
            return false;  // the terminal is gone; its hang-up ends the program in the next wait
        }
    }
    return true;
}

// The modes switched on after the answers came, in the order they go on.
std::string TerminalHost::Impl::ModesOn() const {
    std::string bytes;
    if (keyboardProtocol) bytes += KeyboardProtocolOn;
    if (sideMargins) bytes += SideMarginsOn;
    if (mouse) bytes += MouseOn;
    return bytes;
}

// Every mode off and the screen given back. The keyboard protocol goes off
// before the alternate screen is left: the terminal keeps one stack of
// flags for each screen.
//
// A terminal without an alternate screen keeps what the program showed
// last, as a PC's screen does after a program: after its end (a cleared
// screen, the cursor shown top left) the cursor stays where the program put
// it; otherwise it goes below the screen, where a line feed makes room on
// the last row for what follows, such as an error report.
std::string TerminalHost::Impl::ModesOff() const {
    std::string bytes;
    if (mouse) bytes += MouseOff;
    if (sideMargins) bytes += SideMarginsOff;
    if (keyboardProtocol) bytes += KeyboardProtocolOff;
    bytes += leaveScreen;
    if (!alternateScreen && !cursorVisible) {
        const int lastScreenRow = terminalRows >= VideoMemory::Rows
                                      ? (terminalRows - VideoMemory::Rows) / 2 + VideoMemory::Rows - 1
                                      : terminalRows - 1;
        bytes += terminfo::Expand(cursorTo, lastScreenRow, 0) + "\r\n";
    }
    return bytes;
}

void TerminalHost::Impl::FollowWindowSize() {
    SignalNotes::SetWindowChanged(false);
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
    if (SignalNotes::WindowChanged()) FollowWindowSize();
    const bool changed = !presented || pc.video.bytes != shown || pc.video.cursorStart != shownCursorStart ||
                         pc.video.cursorEnd != shownCursorEnd;
    if (pc.speaker.beeps < beepsRung) beepsRung = pc.speaker.beeps;
    if (!changed && beepsRung == pc.speaker.beeps) return;
    output.clear();
    if (changed) {
        layout.noticePattern = pc.windowNotice;
        const TerminalFrame frame = layout.Compose(pc.video, terminalRows, terminalColumns, colours);
        notice = frame.notice;
        cursorVisible = frame.cursorVisible;
        painter->Paint(frame, output);
        shown = pc.video.bytes;
        shownCursorStart = pc.video.cursorStart;
        shownCursorEnd = pc.video.cursorEnd;
        presented = true;
    }
    for (; beepsRung < pc.speaker.beeps; ++beepsRung) output += bell;
    // One write for the whole change. Where it could not all be written,
    // what the terminal shows is no longer known: the next paint starts anew.
    if (!WriteAll(output)) {
        painter->Forget();
        presented = false;
    }
}

// Sleeps until input, a signal or a resize comes, or the ESC wait ends.
void TerminalHost::Impl::WaitForInput() {
    // A lone ESC waits for the rest of a sequence, unless the keyboard
    // protocol is on: then ESC comes as CSI 27 u and a lone ESC byte is
    // always the start of a sequence still on its way.
    std::optional<Clock::time_point> deadline;
    if (decoder.Pending() && !keyboardProtocol) deadline = lastInput + std::chrono::milliseconds(escapeDelay);
    timespec longest{};
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now()).count();
        if (left > 0) {
            longest.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            longest.tv_nsec = static_cast<long>(left % 1'000'000'000);
        }
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, deadline ? &longest : nullptr, signals.WaitMask(holdDepth > 0));
    if (SignalNotes::Ending() != 0) End(128 + SignalNotes::Ending());
    if (SignalNotes::StopAsked()) Suspend();
    if (ready > 0) {
        if ((input.revents & POLLIN) != 0)
            ReadInput();
        else if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            End(128 + SIGHUP);  // the terminal is gone without a hang-up signal (yet): end as on one
    }
    if (decoder.Pending() && !keyboardProtocol && Clock::now() - lastInput >= std::chrono::milliseconds(escapeDelay))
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
        switch (report.kind) {
            case TerminalReport::Kind::KeyboardFlags:
                if (!answersAwaited || keyboardProtocol) break;
                WriteAll(KeyboardProtocolOn);
                keyboardProtocol = true;
                // Every terminal that speaks the protocol reports the mouse,
                // though the entries of some (kitty, foot) do not say so.
                if (!mouse) WriteAll(MouseOn);
                mouse = true;
                break;
            case TerminalReport::Kind::SideMargins:
                // 1 set, 2 reset: the terminal has the mode and can switch it.
                if (!answersAwaited || sideMargins || (report.value != 1 && report.value != 2)) break;
                WriteAll(SideMarginsOn);
                sideMargins = true;
                painter->UseSideMargins(SideMargins);
                break;
            case TerminalReport::Kind::DeviceAttributes: answersAwaited = false; break;
            case TerminalReport::Kind::Mouse: {
                MouseEvent event = report.mouse;
                if (mouse && layout.ScreenCellOf(event.row, event.column, terminalRows, terminalColumns))
                    mouseEvents.push_back(event);
                break;
            }
        }
    }
    reports.clear();
}

// Hands the keys and mouse events read to the PC; true when a mouse event
// went into its queue, which the program looks at as it wakes.
bool TerminalHost::Impl::DeliverKeys(Pc& pc) {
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
    bool mouseArrived = false;
    for (const MouseEvent& event : mouseEvents)
        if (!notice && pc.mouse.Push(event)) mouseArrived = true;
    mouseEvents.clear();
    return mouseArrived;
}

void TerminalHost::Impl::End(int status) {
    if (holdDepth == 0) Leave(status);
    if (exitWaiting < 0) exitWaiting = status;
}

// Answers still out when the terminal is given back would be typed into
// the shell: they are read and dropped, for as long as a terminal takes to
// answer at all.
void TerminalHost::Impl::AwaitAnswers() {
    const auto deadline = queried + AnswerWait;
    while (answersAwaited && Clock::now() < deadline) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&input, 1, static_cast<int>(left) + 1) <= 0 || (input.revents & POLLIN) == 0) break;
        std::array<char, 256> bytes;
        const ssize_t count = read(STDIN_FILENO, bytes.data(), bytes.size());
        if (count <= 0) break;
        decoder.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)), keys, reports);
        for (const TerminalReport& report : reports)
            if (report.kind == TerminalReport::Kind::DeviceAttributes) answersAwaited = false;
        reports.clear();
    }
    answersAwaited = false;
}

void TerminalHost::Impl::GiveBack() {
    AwaitAnswers();
    WriteAll(ModesOff());
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

void TerminalHost::Impl::TakeOver() {
    const termios raw = RawSettings(settings);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    WriteAll(enterBytes + ModesOn());
    painter->Forget();
    presented = false;
}

// SIGTSTP from outside (the key Ctrl-Z is an ordinary key here): the shell
// gets its terminal for as long as the process is stopped.
void TerminalHost::Impl::Suspend() {
    SignalNotes::ForgetStop();
    GiveBack();
    TerminalSignals::StopUntilContinued();
    TakeOver();
    SignalNotes::SetWindowChanged(true);  // the size may have changed meanwhile
}

void TerminalHost::Impl::Leave(int status) {
    GiveBack();
    ReleaseFolderHolds();
    _exit(status);
}

// Reading the terminfo entry touches nothing: a refusal leaves the terminal
// exactly as it was.
bool TerminalHost::Impl::LoadTerminal(HostStartFailure& failure) {
    const char* type = std::getenv("TERM");
    const std::string typeName = type != nullptr ? type : "";
    if (!terminfo::Load()) {
        failure = {HostStartFailure::Reason::UnknownTerminal, typeName};
        return false;
    }
    if (Capability("cup").empty()) {
        terminfo::Unload();
        failure = {HostStartFailure::Reason::TerminalCannotPosition, typeName};
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &settings) != 0) {
        terminfo::Unload();
        failure = {HostStartFailure::Reason::TerminalSettings, std::strerror(errno)};
        return false;
    }
    return true;
}

// The painter's controls and the bytes that enter and leave the screen.
void TerminalHost::Impl::ReadControls() {
    const TerminalControls controls = ControlsOfTerminal(wanted);
    colours = controls.colours;
    painter.emplace(controls);
    // Application keypad mode, so that the keypad's keys tell themselves
    // apart from the cursor block and the digit row.
    const std::string screenOn = Capability("smcup");
    alternateScreen = !screenOn.empty();
    enterBytes = screenOn + Capability("smkx");
    leaveScreen =
        Capability("sgr0") + Capability("op") + Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
    cursorTo = Capability("cup");
    bell = Capability("bel");
    if (bell.empty()) bell = "\a";
    escapeDelay = EscapeDelay();
    // A terminal whose entry names the key sequence of a mouse report
    // (kmous) reports the mouse; so does one that answers for kitty's
    // keyboard protocol (see ActOnReports).
    mouse = !Capability("kmous").empty();
}

// An ending that came and was not acted on: the status it asks for, or -1.
int TerminalHost::Impl::PendingEnding() const {
    if (exitWaiting >= 0) return exitWaiting;
    return signals.PendingEnding();
}

TerminalHost::TerminalHost(HostColours colours) : impl_(new Impl) { impl_->wanted = colours; }

TerminalHost::~TerminalHost() {
    Restore();
    delete impl_;
}

bool TerminalHost::StandardStreamsAreTerminals() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

bool HostHasTerminal() { return TerminalHost::StandardStreamsAreTerminals(); }

std::unique_ptr<PcHost> MakeHost(HostColours colours) { return std::make_unique<TerminalHost>(colours); }

bool TerminalHost::Start(HostStartFailure& failure) {
    Impl& host = *impl_;
    if (host.running) return true;
    if (!host.LoadTerminal(failure)) return false;
    host.signals.Take();
    host.ReadControls();
    host.running = true;
    host.exitWaiting = -1;
    host.terminalRows = 0;
    host.FollowWindowSize();

    const termios raw = RawSettings(host.settings);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    // The queries go to the alternate screen, whose keyboard flags are the
    // ones to set. Their answers are taken in the waits for keys: the start
    // screen does not wait for a terminal that answers late, or never.
    std::string bytes = host.enterBytes;
    bytes += KeyboardProtocolQuery;
    bytes += SideMarginsQuery;
    bytes += DeviceAttributesQuery;
    if (host.mouse) bytes += MouseOn;
    host.WriteAll(bytes);
    host.answersAwaited = true;
    host.queried = Clock::now();
    host.lastInput = host.queried;
    return true;
}

void TerminalHost::Service(Pc& pc) {
    Impl& host = *impl_;
    if (!host.running) return;
    if (host.exitWaiting >= 0 && host.holdDepth == 0) host.Leave(host.exitWaiting);
    host.Draw(pc);
    // With a key in the buffer the program has work to do and must not
    // wait; with a new mouse event neither.
    while (pc.keyboard.Empty()) {
        const bool mouseArrived = host.DeliverKeys(pc);
        if (!pc.keyboard.Empty() || mouseArrived || host.exitWaiting >= 0) return;
        host.WaitForInput();
        host.Draw(pc);
    }
}

void TerminalHost::Refresh(Pc& pc) {
    Impl& host = *impl_;
    if (!host.running) return;
    // A resize is noted without letting the signal in: it is taken from the
    // pending ones, which leaves the mask as it is.
    if (TerminalSignals::TakePendingResize()) SignalNotes::SetWindowChanged(true);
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
    host.signals.GiveBack();
}

int TerminalHost::EndingStatus(int status) {
    Impl& host = *impl_;
    const int ending = host.PendingEnding();
    if (ending < 0) {
        // Nothing came: the signals act as they did before the start.
        host.signals.LetInAsAtStart();
        return status;
    }
    // The ending signal stays pending and blocked; the process ends with
    // the status returned, as it would have in the wait for a key.
    return status == 0 ? ending : status;
}

}  // namespace s2
