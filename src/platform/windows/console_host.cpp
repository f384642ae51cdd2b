#include "platform/windows/console_host.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "platform/host.hpp"
#include "platform/small_window.hpp"
#include "platform/windows/console_keys.hpp"
#include "platform/windows/console_screen.hpp"

namespace s2 {
namespace {

// The exit statuses of the endings that do not come from the program, as on
// Linux: 128 + the signal that stands for them there.
constexpr UINT InterruptedStatus = 130;  // SIGINT: the console closed, a logoff, a shutdown
constexpr UINT HangUpStatus = 129;       // SIGHUP: the console's input is gone
constexpr UINT QuitStatus = 0;           // q or ESC at the notice of a window too small

// The console's plain light grey on black, in which the screen is cleared.
constexpr WORD PlainAttribute = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// The console beep: a tone of its own, as the PC's speaker gave it, which
// needs no window and no sound scheme.
constexpr DWORD BeepHertz = 800;
constexpr DWORD BeepMilliseconds = 150;

// What giving the console back needs, shared with the control handler, which
// Windows runs on a thread of its own, and with the crash handlers: a
// process has one console, so there is one of it.
struct Session {
    std::mutex mutex;
    std::condition_variable released;
    int holdDepth = 0;
    bool active = false;  // the host's screen buffer is in front
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE original = INVALID_HANDLE_VALUE;
    DWORD inputMode = 0;
    CONSOLE_CURSOR_INFO cursor{};
};

Session& TheSession() {
    static Session session;
    return session;
}

// With the session's mutex held.
void GiveBackLocked(Session& session) {
    if (!session.active) return;
    session.active = false;
    SetConsoleActiveScreenBuffer(session.original);
    // Set again even though it never changed there: some consoles show the
    // cursor of the buffer in front only when told.
    SetConsoleCursorInfo(session.original, &session.cursor);
    SetConsoleMode(session.input, session.inputMode);
}

// Gives the console back and ends the process at once, without unwinding,
// as _exit does on POSIX: the program may be anywhere in its work.
[[noreturn]] void EndLocked(Session& session, UINT status) {
    GiveBackLocked(session);
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);  // not reached: TerminateProcess does not return for the caller's own process
}

// The endings from outside wait until no change to the save directory is
// under way, so that such a change always runs to its end (or to its undo).
// Windows ends the process anyway a few seconds after a close; an
// installation of seven savegame files takes far less.
[[noreturn]] void EndWhenNothingIsHeld(UINT status) {
    Session& session = TheSession();
    std::unique_lock lock(session.mutex);
    session.released.wait(lock, [&] { return session.holdDepth == 0; });
    EndLocked(session, status);
}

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
        case CTRL_SHUTDOWN_EVENT: EndWhenNothingIsHeld(InterruptedStatus);
        default: return FALSE;
    }
}

// A crash must not leave the console showing a screen no one draws any more.
// The mutex is only tried: the crash may have come while it was held.
void GiveBackIfYouCan() {
    Session& session = TheSession();
    if (!session.mutex.try_lock()) return;
    GiveBackLocked(session);
    session.mutex.unlock();
}

LPTOP_LEVEL_EXCEPTION_FILTER previousCrashFilter = nullptr;

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
    GiveBackIfYouCan();
    return previousCrashFilter != nullptr ? previousCrashFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) { GiveBackIfYouCan(); }

}  // namespace

struct ConsoleHost::Impl {
    // Whether a drawing shows every row or only the rows that changed.
    enum class Rows { Changed, All };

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

    bool TakeConsole(std::string& error);
    bool MakeScreen(std::string& error);
    void ArmEndings();
    void DisarmEndings();
    void SizeScreen(int windowColumns, int windowRows);
    void FollowWindowSize();
    void ClearScreen();
    void ShowNotice();
    void ShowCursor(bool visible);
    void Draw(const Pc& pc, Rows which);
    int ConsoleRowOfScreenRow(int row) const;
    void RingBeeps(const Pc& pc);
    void ReadInput(Pc& pc);
    void TakeKey(Pc& pc, const KEY_EVENT_RECORD& event);
};

bool ConsoleHost::Impl::TakeConsole(std::string& error) {
    input = GetStdHandle(STD_INPUT_HANDLE);
    original = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!GetConsoleMode(input, &mode)) {
        error = "standard input is no console";
        return false;
    }
    if (!GetConsoleScreenBufferInfo(original, &information) || !GetConsoleCursorInfo(original, &originalCursor)) {
        error = "standard output is no console";
        return false;
    }
    Session& session = TheSession();
    const std::lock_guard lock(session.mutex);
    session.input = input;
    session.original = original;
    session.inputMode = mode;
    session.cursor = originalCursor;
    columns = information.srWindow.Right - information.srWindow.Left + 1;
    rows = information.srWindow.Bottom - information.srWindow.Top + 1;
    return true;
}

bool ConsoleHost::Impl::MakeScreen(std::string& error) {
    screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        error = "cannot make a console screen buffer (error " + std::to_string(GetLastError()) + ")";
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

void ConsoleHost::Impl::ShowNotice() {
    ClearScreen();
    const auto lines = NoticeLines(columns, rows);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        DWORD done = 0;
        WriteConsoleOutputCharacterW(screen, lines[row].c_str(), static_cast<DWORD>(lines[row].size()),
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
        if (!noticeShown) ShowNotice();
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
            const ConsoleRow line = ConsoleRowOf(pc.video, row + 1);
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

void ConsoleHost::Impl::TakeKey(Pc& pc, const KEY_EVENT_RECORD& event) {
    const auto key = PcKeyOf(event);
    if (!key) return;
    if (noticeShown) {
        // While the screen cannot be seen no key may act on it; the notice
        // offers q and ESC to leave, unless files are being changed.
        if (key->character == 'q' || key->character == 0x1B) {
            Session& session = TheSession();
            std::unique_lock lock(session.mutex);
            if (session.holdDepth == 0) EndLocked(session, QuitStatus);
        }
        return;
    }
    // A key held down comes as one event with a count, the BIOS stores each.
    for (WORD repeat = 0; repeat < std::max<WORD>(event.wRepeatCount, 1); ++repeat)
        pc.keyboard.Push(key->character, key->scan);
}

void ConsoleHost::Impl::ReadInput(Pc& pc) {
    const auto lost = [] {
        Session& session = TheSession();
        std::unique_lock lock(session.mutex);
        EndLocked(session, HangUpStatus);
    };
    DWORD pending = 0;
    if (!GetNumberOfConsoleInputEvents(input, &pending)) lost();
    if (pending == 0) {
        // With a key in the buffer the program has work to do and must not wait.
        if (!pc.keyboard.Empty()) return;
        if (WaitForSingleObject(input, INFINITE) != WAIT_OBJECT_0) lost();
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
    }
}

ConsoleHost::ConsoleHost() : impl_(std::make_unique<Impl>()) {}

ConsoleHost::~ConsoleHost() { Restore(); }

bool ConsoleHost::Start(std::string& error) {
    Impl& host = *impl_;
    if (host.running) return true;
    if (!host.TakeConsole(error) || !host.MakeScreen(error)) return false;
    host.ArmEndings();
    {
        Session& session = TheSession();
        const std::lock_guard lock(session.mutex);
        // No processed input (Ctrl-C is a key), no line editing, no echo, no
        // mouse and no quick edit, whose selection would stop the program's
        // drawing until a key is pressed; window size events only.
        SetConsoleMode(host.input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
        SetConsoleActiveScreenBuffer(host.screen);
        session.active = true;
    }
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
    host.FollowWindowSize();
    host.Draw(pc, Impl::Rows::Changed);
    host.RingBeeps(pc);
    host.ReadInput(pc);
}

void ConsoleHost::Restore() {
    Impl& host = *impl_;
    if (!host.running) return;
    {
        Session& session = TheSession();
        const std::lock_guard lock(session.mutex);
        GiveBackLocked(session);
    }
    host.DisarmEndings();
    CloseHandle(host.screen);
    host.screen = INVALID_HANDLE_VALUE;
    host.running = false;
}

void ConsoleHost::HoldInterruptions() {
    Session& session = TheSession();
    const std::lock_guard lock(session.mutex);
    ++session.holdDepth;
}

void ConsoleHost::ReleaseInterruptions() {
    Session& session = TheSession();
    const std::lock_guard lock(session.mutex);
    if (session.holdDepth == 0 || --session.holdDepth > 0) return;
    session.released.notify_all();
}

bool HostHasTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

std::unique_ptr<PcHost> MakeHost() {
    // The error report ends its line with CR LF itself; in the C run-time's
    // text mode it would gain another CR.
    _setmode(_fileno(stdout), _O_BINARY);
    return std::make_unique<ConsoleHost>();
}

}  // namespace s2
