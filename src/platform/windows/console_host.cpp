#include "platform/windows/console_host.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>

#include "platform/host/host_files.hpp"
#include "platform/pc/host.hpp"
#include "platform/pc/small_window.hpp"
#include "platform/windows/console_keys.hpp"
#include "platform/windows/console_screen.hpp"

namespace s2 {
namespace {

// The exit statuses of the endings that do not come from the program, as on
// Linux: 128 + the signal that stands for them there.
constexpr UINT InterruptedStatus = 130;  // SIGINT: the console closed, a logoff, a shutdown
constexpr UINT HangUpStatus = 129;       // SIGHUP: the console's input is gone
constexpr UINT QuitStatus = 0;           // q or ESC at the notice of a window too small
constexpr UINT NoEnding = 0xFFFFFFFF;    // no ending asked for

// The console's plain light grey on black, in which the screen is cleared.
constexpr WORD PlainAttribute = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// The console beep: a tone of its own, as the PC's speaker gave it, which
// needs no window and no sound scheme.
constexpr DWORD BeepHertz = 800;
constexpr DWORD BeepMilliseconds = 150;

// What giving the console back needs, shared with the control handler, which
// Windows runs on a thread of its own, and with the crash handlers: a
// process has one console, so there is one of it. Nothing here takes a
// lock: a crash may come on any thread at any moment, and a flag that one
// caller alone can turn off lets the console be given back exactly once.
struct Session {
    std::atomic<bool> active{false};  // the host's screen buffer is in front
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE original = INVALID_HANDLE_VALUE;
    DWORD inputMode = 0;
    CONSOLE_CURSOR_INFO cursor{};
    // The status an ending from outside asks for, NoEnding while none has;
    // the event wakes the wait for input when one comes.
    std::atomic<UINT> endingAsked{NoEnding};
    HANDLE endingEvent = nullptr;
};

Session& TheSession() {
    static Session session;
    return session;
}

// Only the console calls that give it back, which are safe on any thread.
void GiveBack(Session& session) {
    if (!session.active.exchange(false)) return;
    SetConsoleActiveScreenBuffer(session.original);
    // Set again even though it never changed there: some consoles show the
    // cursor of the buffer in front only when told.
    SetConsoleCursorInfo(session.original, &session.cursor);
    SetConsoleMode(session.input, session.inputMode);
}

// Gives the console back and ends the process at once, without unwinding,
// as _exit does on POSIX: the program may be anywhere in its work.
[[noreturn]] void End(UINT status) {
    GiveBack(TheSession());
    ReleaseFolderHolds();
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);  // not reached: TerminateProcess does not return for the caller's own process
}

// A close, a logoff or a shutdown is noted and acted on by the program's own
// thread: in its next wait for a key, where no change to the save directory
// is under way, or, when the program ends first, once it has said what it
// had to say (EndingStatus). This thread waits meanwhile, since returning
// would let Windows end the process at once; Windows ends it anyway some
// seconds after a close, and an installation of seven savegame files takes
// far less.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        // With processed input off, Ctrl-C reaches the program as a key; a
        // Ctrl-C or Ctrl-Break event comes from outside, or from a console
        // that turns the key into a signal (wine in a terminal). They are
        // keys for this program, as on Linux in raw mode, and end nothing.
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            Session& session = TheSession();
            UINT none = NoEnding;
            session.endingAsked.compare_exchange_strong(none, InterruptedStatus);
            SetEvent(session.endingEvent);
            Sleep(INFINITE);
            return TRUE;
        }
        default: return FALSE;
    }
}

// A crash must not leave the console showing a screen no one draws any more.
LPTOP_LEVEL_EXCEPTION_FILTER previousCrashFilter = nullptr;

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
    GiveBack(TheSession());
    return previousCrashFilter != nullptr ? previousCrashFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) { GiveBack(TheSession()); }

}  // namespace

struct ConsoleHost::Impl {
    // Whether a drawing shows every row or only the rows that changed.
    enum class Rows { Changed, All };

    HostColours colours = HostColours::AsTheTerminalCan;
    bool running = false;
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE original = INVALID_HANDLE_VALUE;
    HANDLE screen = INVALID_HANDLE_VALUE;
    CONSOLE_CURSOR_INFO originalCursor{};
    void (*previousAbortHandler)(int) = SIG_DFL;

    // The console window's size and whether the screen fits into it.
    int columns = 0;
    int rows = 0;
    WindowFit fit = WindowFit::Fits;
    bool noticeShown = false;
    // The screen's row left out of a window one row short, kept while it
    // stays blank so that rows do not jump; -1 while none is.
    int droppedRow = -1;

    // What the screen buffer shows, to draw only what changed.
    std::array<std::uint8_t, VideoMemory::Bytes> shown{};
    bool presented = false;
    bool cursorVisible = false;
    std::uint64_t beepsRung = 0;
    // While held, the endings from outside wait.
    int holdDepth = 0;
    // The mouse buttons held at the last mouse event, to tell a press.
    DWORD mouseButtons = 0;

    bool TakeConsole(HostStartFailure& failure);
    bool MakeScreen(HostStartFailure& failure);
    void ArmEndings();
    void DisarmEndings();
    void SizeScreen(int windowColumns, int windowRows);
    void FollowWindowSize();
    void ClearScreen();
    void ShowNotice(const Pc& pc);
    void ShowCursor(bool visible);
    void Draw(const Pc& pc, Rows which);
    int ConsoleRowOfScreenRow(int row) const;
    void RingBeeps(const Pc& pc);
    bool ScreenCellOf(int& row, int& column) const;
    void EndIfAsked() const;
    void ReadInput(Pc& pc);
    void TakeKey(Pc& pc, const KEY_EVENT_RECORD& event);
    void TakeMouse(Pc& pc, const MOUSE_EVENT_RECORD& event);
};

bool ConsoleHost::Impl::TakeConsole(HostStartFailure& failure) {
    input = GetStdHandle(STD_INPUT_HANDLE);
    original = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!GetConsoleMode(input, &mode)) {
        failure = {HostStartFailure::Reason::NoConsoleInput, ""};
        return false;
    }
    if (!GetConsoleScreenBufferInfo(original, &information) || !GetConsoleCursorInfo(original, &originalCursor)) {
        failure = {HostStartFailure::Reason::NoConsoleOutput, ""};
        return false;
    }
    Session& session = TheSession();
    session.input = input;
    session.original = original;
    session.inputMode = mode;
    session.cursor = originalCursor;
    if (session.endingEvent == nullptr) session.endingEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    columns = information.srWindow.Right - information.srWindow.Left + 1;
    rows = information.srWindow.Bottom - information.srWindow.Top + 1;
    return true;
}

bool ConsoleHost::Impl::MakeScreen(HostStartFailure& failure) {
    screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        failure = {HostStartFailure::Reason::NoScreenBuffer, std::to_string(GetLastError())};
        return false;
    }
    SizeScreen(columns, rows);
    return true;
}

// From here on every way out gives the console back: the program's own end
// through Restore, the console's endings through the control handler, and a
// crash or an abort through their handlers.
void ConsoleHost::Impl::ArmEndings() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    previousCrashFilter = SetUnhandledExceptionFilter(OnCrash);
    previousAbortHandler = std::signal(SIGABRT, OnAbort);
}

void ConsoleHost::Impl::DisarmEndings() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    SetUnhandledExceptionFilter(previousCrashFilter);
    previousCrashFilter = nullptr;
    std::signal(SIGABRT, previousAbortHandler == SIG_ERR ? SIG_DFL : previousAbortHandler);
}

// The buffer is as large as the window, so that it shows no scroll bars, but
// never smaller than the screen: a window that cannot grow past its buffer
// (the classic console) can then still be made large enough.
void ConsoleHost::Impl::SizeScreen(int windowColumns, int windowRows) {
    columns = windowColumns;
    rows = windowRows;
    const COORD size{static_cast<SHORT>(std::max(windowColumns, VideoMemory::Columns)),
                     static_cast<SHORT>(std::max(windowRows, VideoMemory::Rows))};
    // A buffer cannot be smaller than its window, nor its window larger than
    // the buffer: whichever of the two must come first, the other follows.
    const bool sized = SetConsoleScreenBufferSize(screen, size);
    const SMALL_RECT window{0, 0, static_cast<SHORT>(windowColumns - 1), static_cast<SHORT>(windowRows - 1)};
    SetConsoleWindowInfo(screen, TRUE, &window);
    if (!sized) SetConsoleScreenBufferSize(screen, size);
    fit = FitOf(windowColumns, windowRows);
    droppedRow = -1;
    ClearScreen();
    presented = false;
    noticeShown = false;
}

void ConsoleHost::Impl::FollowWindowSize() {
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!GetConsoleScreenBufferInfo(screen, &information)) return;
    const int windowColumns = information.srWindow.Right - information.srWindow.Left + 1;
    const int windowRows = information.srWindow.Bottom - information.srWindow.Top + 1;
    if (windowColumns != columns || windowRows != rows) SizeScreen(windowColumns, windowRows);
}

void ConsoleHost::Impl::ClearScreen() {
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!GetConsoleScreenBufferInfo(screen, &information)) return;
    const DWORD cells = static_cast<DWORD>(information.dwSize.X) * static_cast<DWORD>(information.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(screen, PlainAttribute, cells, COORD{0, 0}, &done);
}

void ConsoleHost::Impl::ShowNotice(const Pc& pc) {
    ClearScreen();
    const auto lines = NoticeLines(pc.video, droppedRow, rows, columns, pc.windowNotice);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        // Code page 437 lies within the Basic Multilingual Plane: one UTF-16 unit a character.
        const std::wstring line(lines[row].begin(), lines[row].end());
        DWORD done = 0;
        WriteConsoleOutputCharacterW(screen, line.c_str(), static_cast<DWORD>(line.size()),
                                     COORD{0, static_cast<SHORT>(row)}, &done);
    }
    ShowCursor(false);
    noticeShown = true;
}

// Video memory holds no cursor position; the program shows its cursor only
// at the end, after clearing the screen, when it stands top left. It takes
// the size the console's own cursor had.
void ConsoleHost::Impl::ShowCursor(bool visible) {
    CONSOLE_CURSOR_INFO cursor{originalCursor.dwSize, visible ? TRUE : FALSE};
    SetConsoleCursorInfo(screen, &cursor);
    if (visible) SetConsoleCursorPosition(screen, COORD{0, 0});
    cursorVisible = visible;
}

// Neither the console nor wine compares what it is given with what it
// shows: every row written costs its 80 cells, so only rows that changed
// are written, each run of adjacent ones in one call.
void ConsoleHost::Impl::Draw(const Pc& pc, Rows which) {
    if (!running) return;
    bool everything = which == Rows::All || !presented;
    if (fit == WindowFit::OneRowShort) {
        const int row = RowToLeaveOut(pc.video, droppedRow);
        if (row != droppedRow) everything = true;
        droppedRow = row;
    }
    if (fit == WindowFit::TooSmall || (fit == WindowFit::OneRowShort && droppedRow < 0)) {
        if (!noticeShown) ShowNotice(pc);
        return;
    }
    if (noticeShown) {
        ClearScreen();
        noticeShown = false;
        everything = true;
    }
    const RowSet changed = everything ? RowSet().set() : ChangedRows(shown, pc.video.bytes);
    const SHORT left = static_cast<SHORT>(std::max(0, (columns - VideoMemory::Columns) / 2));
    std::array<CHAR_INFO, VideoMemory::Columns * VideoMemory::Rows> cells;
    for (int first = 0; first < VideoMemory::Rows; ++first) {
        if (!changed[static_cast<std::size_t>(first)] || first == droppedRow) continue;
        // A run of changed rows that the console shows one under the other.
        int last = first;
        while (last + 1 < VideoMemory::Rows && changed[static_cast<std::size_t>(last + 1)] && last + 1 != droppedRow)
            ++last;
        for (int row = first; row <= last; ++row) {
            const ConsoleRow line = ConsoleRowOf(pc.video, row + 1, colours);
            std::copy(line.begin(), line.end(), cells.begin() + (row - first) * VideoMemory::Columns);
        }
        const SHORT top = static_cast<SHORT>(ConsoleRowOfScreenRow(first));
        SMALL_RECT area{left, top, static_cast<SHORT>(left + VideoMemory::Columns - 1),
                        static_cast<SHORT>(top + last - first)};
        WriteConsoleOutputW(screen, cells.data(), COORD{VideoMemory::Columns, static_cast<SHORT>(last - first + 1)},
                            COORD{0, 0}, &area);
        first = last;
    }
    const bool visible = !pc.video.CursorHidden();
    if (everything || visible != cursorVisible) ShowCursor(visible);
    shown = pc.video.bytes;
    presented = true;
}

// Where screen row (from 0) stands in the console: in the middle of a larger
// window, one up below the row left out of a window one row short.
int ConsoleHost::Impl::ConsoleRowOfScreenRow(int row) const {
    if (fit == WindowFit::OneRowShort) return row > droppedRow ? row - 1 : row;
    return std::max(0, (rows - VideoMemory::Rows) / 2) + row;
}

void ConsoleHost::Impl::RingBeeps(const Pc& pc) {
    if (pc.speaker.beeps < beepsRung) beepsRung = pc.speaker.beeps;
    for (; beepsRung < pc.speaker.beeps; ++beepsRung) Beep(BeepHertz, BeepMilliseconds);
}

// The screen's cell (row and column from 1) that a console cell (from 1)
// shows, as Draw places the screen; false outside it or while the notice shows.
bool ConsoleHost::Impl::ScreenCellOf(int& row, int& column) const {
    if (noticeShown || fit == WindowFit::TooSmall) return false;
    const int left = std::max(0, (columns - VideoMemory::Columns) / 2);
    int screenRow = 0;
    if (fit == WindowFit::OneRowShort) {
        if (droppedRow < 0) return false;
        screenRow = row - 1 >= droppedRow ? row + 1 : row;
    } else {
        screenRow = row - std::max(0, (rows - VideoMemory::Rows) / 2);
    }
    const int screenColumn = column - left;
    if (screenRow < 1 || screenRow > VideoMemory::Rows || screenColumn < 1 || screenColumn > VideoMemory::Columns)
        return false;
    row = screenRow;
    column = screenColumn;
    return true;
}

// An ending from outside acts only where nothing is held.
void ConsoleHost::Impl::EndIfAsked() const {
    const UINT asked = TheSession().endingAsked.load();
    if (asked != NoEnding && holdDepth == 0) End(asked);
}

void ConsoleHost::Impl::TakeKey(Pc& pc, const KEY_EVENT_RECORD& event) {
    const auto key = PcKeyOf(event);
    if (!key) return;
    if (noticeShown) {
        // While the screen cannot be seen no key may act on it; the notice
        // offers q and ESC to leave, unless files are being changed.
        if ((key->character == 'q' || key->character == 0x1B) && holdDepth == 0) End(QuitStatus);
        return;
    }
    // A key held down comes as one event with a count, the BIOS stores each.
    for (WORD repeat = 0; repeat < std::max<WORD>(event.wRepeatCount, 1); ++repeat)
        pc.keyboard.Push(key->character, key->scan);
}

void ConsoleHost::Impl::TakeMouse(Pc& pc, const MOUSE_EVENT_RECORD& event) {
    std::optional<MouseEvent> mouse = PcMouseOf(event, mouseButtons);
    if (mouse && ScreenCellOf(mouse->row, mouse->column)) pc.mouse.Push(*mouse);
}

void ConsoleHost::Impl::ReadInput(Pc& pc) {
    const auto lost = [] { End(HangUpStatus); };
    DWORD pending = 0;
    if (!GetNumberOfConsoleInputEvents(input, &pending)) lost();
    if (pending == 0) {
        // With a key in the buffer the program has work to do and must not wait.
        if (!pc.keyboard.Empty()) return;
        // The wait also wakes for an ending from outside, unless one is held.
        const HANDLE waited[] = {input, TheSession().endingEvent};
        const DWORD count = holdDepth == 0 && waited[1] != nullptr ? 2 : 1;
        const DWORD woken = WaitForMultipleObjects(count, waited, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1) EndIfAsked();
        if (woken != WAIT_OBJECT_0) lost();
        if (!GetNumberOfConsoleInputEvents(input, &pending)) lost();
        if (pending == 0) return;
    }
    std::array<INPUT_RECORD, 64> records;
    DWORD count = 0;
    if (!ReadConsoleInputW(input, records.data(), std::min<DWORD>(pending, records.size()), &count)) lost();
    for (DWORD i = 0; i < count; ++i) {
        // A WINDOW_BUFFER_SIZE_EVENT needs nothing here: the next Service
        // looks at the window's size before it draws.
        if (records[i].EventType == KEY_EVENT) TakeKey(pc, records[i].Event.KeyEvent);
        if (records[i].EventType == MOUSE_EVENT) TakeMouse(pc, records[i].Event.MouseEvent);
    }
}

ConsoleHost::ConsoleHost(HostColours colours) : impl_(std::make_unique<Impl>()) { impl_->colours = colours; }

ConsoleHost::~ConsoleHost() { Restore(); }

bool ConsoleHost::Start(HostStartFailure& failure) {
    Impl& host = *impl_;
    if (host.running) return true;
    if (!host.TakeConsole(failure) || !host.MakeScreen(failure)) return false;
    host.ArmEndings();
    // No processed input (Ctrl-C is a key), no line editing, no echo, and no
    // quick edit, whose selection would stop the program's drawing until a
    // key is pressed; window size and mouse events.
    SetConsoleMode(host.input, ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS);
    SetConsoleActiveScreenBuffer(host.screen);
    TheSession().active = true;
    host.ShowCursor(false);
    host.running = true;
    host.presented = false;
    return true;
}

void ConsoleHost::Present(Pc& pc) {
    if (!impl_->running) return;
    impl_->FollowWindowSize();
    impl_->Draw(pc, Impl::Rows::All);
}

void ConsoleHost::Refresh(Pc& pc) { impl_->Draw(pc, Impl::Rows::Changed); }

void ConsoleHost::Service(Pc& pc) {
    Impl& host = *impl_;
    if (!host.running) return;
    host.EndIfAsked();
    host.FollowWindowSize();
    host.Draw(pc, Impl::Rows::Changed);
    host.RingBeeps(pc);
    host.ReadInput(pc);
}

void ConsoleHost::Restore() {
    Impl& host = *impl_;
    if (!host.running) return;
    GiveBack(TheSession());
    host.DisarmEndings();
    CloseHandle(host.screen);
    host.screen = INVALID_HANDLE_VALUE;
    host.running = false;
}

int ConsoleHost::EndingStatus(int status) {
    const UINT asked = TheSession().endingAsked.load();
    if (asked == NoEnding || status != 0) return status;
    return static_cast<int>(asked);
}

void ConsoleHost::HoldInterruptions() { ++impl_->holdDepth; }

void ConsoleHost::ReleaseInterruptions() {
    if (impl_->holdDepth > 0) --impl_->holdDepth;
}

bool HostHasTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

std::unique_ptr<PcHost> MakeHost(HostColours colours) {
    // The error report ends its line with CR LF itself; in the C run-time's
    // text mode it would gain another CR.
    _setmode(_fileno(stdout), _O_BINARY);
    return std::make_unique<ConsoleHost>(colours);
}

}  // namespace s2
