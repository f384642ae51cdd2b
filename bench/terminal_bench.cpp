// terminal_bench: s2slot measured from outside, as a terminal sees it.
//
//   cmake --build build --target terminal_bench
//   build/bench/terminal_bench [PRESSES] [RUNS] [IDLE_SECONDS] [--baseline OTHER_S2SLOT] [--wine S2SLOT_EXE]
//
// The program runs in an 80x25 pseudo-terminal (TERM=xterm-256color, UTF-8)
// on a scratch copy of sample/save; its output is fed into libvterm. Printed,
// in one table:
//   - the time from start to the complete start screen and the bytes it took,
//     also with a terminal that answers no query;
//   - idle, over IDLE_SECONDS (default 10): wake-ups (voluntary and
//     involuntary context switches from /proc/PID/status), CPU, bytes, and the
//     system calls the process makes (counted by tracing it with ptrace);
//   - per selection move (PRESSES arrow keys, default 20) and per scroll of
//     the list: the latency until the screen shows it, and the write() calls
//     (syscw of /proc/PID/io) and bytes it took; the scroll both with a
//     terminal that answers the side-margins query (the list then scrolls
//     inside its margins) and with one that keeps that answer back;
//   - the time from ESC until the process has ended, without and with kitty's
//     keyboard protocol (a lone ESC is told from an escape sequence only after
//     ESCDELAY, 25 ms by default; with the protocol ESC is a sequence of its
//     own), and from q; RUNS (default 5) starts each;
//   - the peak memory (VmHWM) once the start screen shows, in a save
//     directory of 100,000 entries (the sample and other files, the folder
//     last changed an hour before).
// With --baseline the same figures for another build of s2slot stand in a
// second column; with --wine those of the Windows build under wine (through
// tools/wine-run, in a prefix of the build tree; the keyboard protocol and
// the terminal's answers mean nothing to wine's console, and the process
// measured is the program's own, not the wine server). Figures only: nothing
// here passes or fails.
//
// Goals: 0 wake-ups/s idle, 1 write and at most 64 bytes per selection
// move, at most 120 bytes per scroll, ESC to exit under 5 ms with the
// keyboard protocol, start with a silent terminal within 1 ms of the start
// with an answering one, at most 26 MiB at 100,000 entries.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pty_terminal.hpp"
#include "scratch_folder.hpp"

namespace {

using namespace std::chrono_literals;
using s2::e2e::Clock;
using s2::e2e::Key;
using s2::e2e::Launch;
using s2::e2e::PtyTerminal;
namespace fs = std::filesystem;
namespace Palette = s2::e2e::Palette;

constexpr auto Patience = 15s;
constexpr int FirstListRow = 7;
// The column of the opening quote of a source row's line (" 0 'Insel'...").
constexpr int SourceQuoteColumn = 6;

// A scratch copy of sample/save, removed afterwards.
class ScratchCopy : public s2::drive::ScratchFolder {
public:
    ScratchCopy() : ScratchFolder("s2slot-bench", S2SLOT_SAMPLE_DIR) {}
};

// How the terminal of a run behaves.
enum class TerminalKind { Plain, KeyboardProtocol, Silent, NoSideMargins };

// A program path ending in .exe runs under wine.
bool UnderWine(const fs::path& program) { return program.extension() == ".exe"; }

std::unique_ptr<PtyTerminal> Start(const fs::path& program, const fs::path& folder,
                                   TerminalKind kind = TerminalKind::Plain) {
    Launch launch;
    launch.program = program;
    if (UnderWine(program)) {
        launch.program = S2SLOT_WINE_RUN;
        launch.arguments = {S2SLOT_WINE_PREFIX, program.string()};
    }
    launch.workingDirectory = folder;
    launch.keyboardProtocol = kind == TerminalKind::KeyboardProtocol;
    launch.answersQueries = kind != TerminalKind::Silent;
    launch.answersSideMargins = kind != TerminalKind::NoSideMargins;
    return std::make_unique<PtyTerminal>(launch);
}

bool StartScreenComplete(const PtyTerminal& terminal) {
    return terminal.RowText(0).find("SPIELSTANDINSTALLATION") != std::string::npos &&
           terminal.RowText(17).find("10 'Straße nach Süden'-02:00") != std::string::npos &&
           terminal.RowText(24).find("Spielermodus") != std::string::npos;
}

bool SourceRowHighlighted(const PtyTerminal& terminal, int row) {
    return terminal.Cell(FirstListRow + row, SourceQuoteColumn).foreground.IsIndex(Palette::BrightRed);
}

void Require(bool condition, const PtyTerminal& terminal, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "terminal_bench: gave up waiting for %s\n%s", what, terminal.Dump().c_str());
    std::exit(1);
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

struct Spread {
    double median = 0, low = 0, high = 0;
    std::size_t count = 0;
};
Spread SpreadOf(std::vector<double> values) {
    Spread spread;
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    spread.low = values.front();
    spread.high = values.back();
    spread.count = n;
    return spread;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string TimeSpread(const Spread& spread) {
    return Format("%.2f ms (%.2f-%.2f)", spread.median, spread.low, spread.high);
}

// A field of /proc/PID/<file> written as "name: value" or "name value".
long long ProcField(pid_t pid, const char* file, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name, 0) != 0) continue;
        std::istringstream fields(line.substr(name.size()));
        long long value = -1;
        fields >> value;
        return value;
    }
    return -1;
}

long long ContextSwitches(pid_t pid) {
    return ProcField(pid, "status", "voluntary_ctxt_switches:") +
           ProcField(pid, "status", "nonvoluntary_ctxt_switches:");
}

long long WriteCalls(pid_t pid) { return ProcField(pid, "io", "syscw:"); }

// Time on the CPU from /proc/PID/schedstat, in seconds; negative when the
// kernel does not keep it.
double ScheduledSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long nanoseconds = 0;
    if (!(file >> nanoseconds)) return -1;
    return static_cast<double>(nanoseconds) / 1e9;
}

// The system calls the process makes during the period, counted by tracing
// it; -1 when it cannot be traced. Attaching cuts short the call the process
// sleeps in, and the kernel makes that same call again at once: that one is
// the tracer's doing and is not counted.
long CountSystemCalls(pid_t pid, Clock::duration period) {
    if (ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD) != 0) return -1;
    int status = 0;
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 || waitpid(pid, &status, __WALL) != pid) {
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        return -1;
    }
    long calls = 0;
    bool first = true;
    bool stopping = false;
    const auto end = Clock::now() + period;
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
    for (;;) {
        if (!stopping && Clock::now() >= end) {
            ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
            stopping = true;
        }
        const pid_t got = waitpid(pid, &status, __WALL | WNOHANG);
        if (got == 0) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        if (got != pid || !WIFSTOPPED(status)) return -1;  // it ended meanwhile
        int deliver = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            const bool entry =
                ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY;
            // The interruption asked for at the end stops the process in a
            // system call's exit, or before the next one: stop counting there.
            if (stopping) break;
            if (entry) {
                if (!first) ++calls;
                first = false;
            }
        } else if ((status >> 16) == PTRACE_EVENT_STOP) {
            if (stopping) break;
        } else {
            deliver = WSTOPSIG(status);  // a signal for the process: pass it on
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    }
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return calls;
}

// The peak resident memory of a process, from /proc/PID/status, in MiB; -1 when not kept.
double PeakMiB(pid_t pid) {
    const long long kilobytes = ProcField(pid, "status", "VmHWM:");
    return kilobytes < 0 ? -1 : static_cast<double>(kilobytes) / 1024.0;
}

constexpr int ManyEntries = 100'000;

// The peak memory once the start screen shows, in a copy of the sample that
// other files fill up to ManyEntries entries, as in a lived-in save directory.
double PeakMemoryAtStart(const fs::path& program) {
    ScratchCopy scratch;
    int entries = static_cast<int>(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()));
    static const char* const formats[] = {"NOTIZ%05d.TXT", "x%07d", "Spielstand vom Montag %d.txt", "w%06d.dat"};
    for (int n = 0; entries < ManyEntries; ++n, ++entries) {
        char name[64];
        std::snprintf(name, sizeof name, formats[n % 4], n);
        std::ofstream(scratch.Path() / name) << "sixteen bytes...";
    }
    fs::last_write_time(scratch.Path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    auto terminal = Start(program, scratch.Path());
    Require(terminal->WaitUntil([&] { return StartScreenComplete(*terminal); }, Patience), *terminal,
            "the start screen of the full folder");
    terminal->WaitForQuiet(300ms, Patience);
    const double peak = PeakMiB(terminal->Pid());
    terminal->Type("q");
    terminal->WaitForExit(Patience);
    return peak;
}

struct Figures {
    std::vector<double> startMs, startBytes, silentStartMs, escapeMs, protocolEscapeMs, letterMs;
    double idleSeconds = 0;
    long long idleSwitches = 0;
    double idleCpuMs = -1;
    std::size_t idleBytes = 0;
    double tracedSeconds = 0;
    long idleCalls = -1;
    std::vector<double> moveMs, moveBytes, moveWrites;
    double scrollMs = 0, scrollBytes = 0, scrollWrites = 0;
    double scrollUpBytes = 0;
    // The same with a terminal that does not answer the side-margins query.
    double noMarginsScrollMs = 0, noMarginsScrollBytes = 0, noMarginsScrollWrites = 0;
    double noMarginsScrollUpBytes = 0;
    double peakMiB = -1;
};

enum class QuitKey { Escape, Letter };

// Starts the program, waits for the start screen, presses ESC or q and times the exit.
void TimeStartAndQuit(const fs::path& program, Figures& figures, TerminalKind kind, QuitKey quitKey) {
    ScratchCopy scratch;
    const auto launched = Clock::now();
    auto terminal = Start(program, scratch.Path(), kind);
    Require(terminal->WaitUntil([&] { return StartScreenComplete(*terminal); }, Patience), *terminal,
            "the start screen");
    const double started = Milliseconds(Clock::now() - launched);
    if (kind == TerminalKind::Silent) {
        figures.silentStartMs.push_back(started);
    } else if (kind == TerminalKind::Plain && quitKey == QuitKey::Letter) {
        figures.startMs.push_back(started);
    }
    terminal->WaitForQuiet(300ms, Patience);
    if (kind == TerminalKind::Plain && quitKey == QuitKey::Letter)
        figures.startBytes.push_back(static_cast<double>(terminal->BytesReceived()));
    if (kind == TerminalKind::Silent) return;

    const auto pressed = Clock::now();
    if (quitKey == QuitKey::Escape)
        terminal->Press(Key::Escape);
    else
        terminal->Type("q");
    while (!terminal->WaitForExit(0ms)) {
        terminal->Pump(1ms);
        Require(Clock::now() - pressed < Patience, *terminal, "the exit after the quit key");
    }
    const double took = Milliseconds(Clock::now() - pressed);
    if (quitKey == QuitKey::Letter)
        figures.letterMs.push_back(took);
    else
        (kind == TerminalKind::KeyboardProtocol ? figures.protocolEscapeMs : figures.escapeMs).push_back(took);
}

// One key and the wait until the screen shows its effect: the latency, and
// the write() calls and bytes it took (counted once the output has been
// quiet a while).
struct Move {
    double milliseconds;
    double bytes;
    double writes;
};
Move TimeMove(PtyTerminal& terminal, Key key, const std::function<bool()>& shown, const char* what) {
    const std::size_t bytesBefore = terminal.BytesReceived();
    const long long writesBefore = WriteCalls(terminal.Pid());
    const auto pressed = Clock::now();
    terminal.Press(key);
    Require(terminal.WaitUntil(shown, Patience), terminal, what);
    const double latency = Milliseconds(Clock::now() - pressed);
    terminal.WaitForQuiet(50ms, Patience);
    return {latency, static_cast<double>(terminal.BytesReceived() - bytesBefore),
            static_cast<double>(WriteCalls(terminal.Pid()) - writesBefore)};
}

// One scroll of the source list down and one up, from the start screen.
void MeasureScroll(PtyTerminal& terminal, double& milliseconds, double& bytes, double& writes, double& upBytes) {
    // One scroll: down to the last visible row, then once more.
    for (int row = 1; row <= 10; ++row) {
        terminal.Press(Key::Down);
        Require(terminal.WaitUntil([&] { return SourceRowHighlighted(terminal, row); }, Patience), terminal,
                "the highlight on the last row");
        terminal.WaitForQuiet(20ms, Patience);
    }
    const Move scroll = TimeMove(
        terminal, Key::Down,
        [&] { return terminal.RowText(17).find("11 'Winterfestung'-1000:00") != std::string::npos; },
        "the list scrolled by one row");
    milliseconds = scroll.milliseconds;
    bytes = scroll.bytes;
    writes = scroll.writes;

    // Back up to the top row of the list, then one scroll up.
    for (int row = 9; row >= 0; --row) {
        terminal.Press(Key::Up);
        Require(terminal.WaitUntil([&] { return SourceRowHighlighted(terminal, row); }, Patience), terminal,
                "the highlight on the way up");
        terminal.WaitForQuiet(20ms, Patience);
    }
    const Move up = TimeMove(
        terminal, Key::Up, [&] { return terminal.RowText(FirstListRow).find(" 0 'Insel'") != std::string::npos; },
        "the list scrolled up by one row");
    upBytes = up.bytes;
}

Figures Measure(const fs::path& program, int presses, int runs, double idleSeconds) {
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        TimeStartAndQuit(program, figures, TerminalKind::Plain, QuitKey::Escape);
        TimeStartAndQuit(program, figures, TerminalKind::KeyboardProtocol, QuitKey::Escape);
        TimeStartAndQuit(program, figures, TerminalKind::Plain, QuitKey::Letter);
        TimeStartAndQuit(program, figures, TerminalKind::Silent, QuitKey::Letter);
    }

    ScratchCopy scratch;
    auto terminal = Start(program, scratch.Path());
    Require(terminal->WaitUntil([&] { return StartScreenComplete(*terminal); }, Patience), *terminal,
            "the start screen");
    terminal->WaitForQuiet(300ms, Patience);
    const pid_t pid = terminal->Pid();

    // Idle: nothing typed, output drained; the harness looks in every 50 ms.
    const long long switchesBefore = ContextSwitches(pid);
    const double schedBefore = ScheduledSeconds(pid);
    const std::size_t bytesBefore = terminal->BytesReceived();
    const auto idleStart = Clock::now();
    while (Clock::now() - idleStart < std::chrono::duration<double>(idleSeconds)) terminal->Pump(50ms);
    figures.idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
    figures.idleSwitches = ContextSwitches(pid) - switchesBefore;
    if (schedBefore >= 0) figures.idleCpuMs = 1000.0 * (ScheduledSeconds(pid) - schedBefore);
    figures.idleBytes = terminal->BytesReceived() - bytesBefore;

    const auto traced =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(1.0, idleSeconds / 2)));
    const auto traceStart = Clock::now();
    figures.idleCalls = CountSystemCalls(pid, traced);
    figures.tracedSeconds = std::chrono::duration<double>(Clock::now() - traceStart).count();

    // Arrow keys: down and up in turn, so the highlight toggles between rows 0 and 1.
    for (int press = 0; press < presses; ++press) {
        const bool down = press % 2 == 0;
        const int target = down ? 1 : 0;
        const Move move = TimeMove(
            *terminal, down ? Key::Down : Key::Up,
            [&] { return SourceRowHighlighted(*terminal, target) && !SourceRowHighlighted(*terminal, 1 - target); },
            "the moved highlight");
        figures.moveMs.push_back(move.milliseconds);
        figures.moveBytes.push_back(move.bytes);
        figures.moveWrites.push_back(move.writes);
    }

    MeasureScroll(*terminal, figures.scrollMs, figures.scrollBytes, figures.scrollWrites, figures.scrollUpBytes);
    terminal->Type("q");
    terminal->WaitForExit(Patience);
    if (!UnderWine(program)) {
        ScratchCopy noMarginsScratch;
        auto noMargins = Start(program, noMarginsScratch.Path(), TerminalKind::NoSideMargins);
        Require(noMargins->WaitUntil([&] { return StartScreenComplete(*noMargins); }, Patience), *noMargins,
                "the start screen without side margins");
        noMargins->WaitForQuiet(300ms, Patience);
        MeasureScroll(*noMargins, figures.noMarginsScrollMs, figures.noMarginsScrollBytes,
                      figures.noMarginsScrollWrites, figures.noMarginsScrollUpBytes);
        noMargins->Type("q");
        noMargins->WaitForExit(Patience);
    }
    figures.peakMiB = PeakMemoryAtStart(program);
    return figures;
}

using Cell = std::function<std::string(const Figures&)>;

void PrintRow(const char* measure, const std::vector<Figures>& columns, const Cell& cell) {
    std::printf("  %-44s", measure);
    for (const Figures& figures : columns) std::printf(" %-30s", cell(figures).c_str());
    std::printf("\n");
}

std::string MedianRange(const std::vector<double>& values, const char* format) {
    const Spread spread = SpreadOf(values);
    return Format(format, spread.median, spread.low, spread.high);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> numbers;
    fs::path baseline;
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "--baseline") == 0 || std::strcmp(argv[i], "--wine") == 0) && i + 1 < argc)
            baseline = argv[++i];
        else
            numbers.push_back(argv[i]);
    }
    const int presses = numbers.size() > 0 ? std::max(2, std::atoi(numbers[0].c_str())) : 20;
    const int runs = numbers.size() > 1 ? std::max(1, std::atoi(numbers[1].c_str())) : 5;
    const double idleSeconds = numbers.size() > 2 ? std::max(1.0, std::atof(numbers[2].c_str())) : 10.0;

    std::vector<Figures> columns{Measure(S2SLOT_PROGRAM, presses, runs, idleSeconds)};
    if (!baseline.empty()) columns.push_back(Measure(baseline, presses, runs, idleSeconds));

    std::printf("s2slot terminal benchmark: 80x25 pseudo-terminal, TERM=xterm-256color, sample save directory\n");
    std::printf("  %-44s %-30s%s\n", "", "this build", baseline.empty() ? "" : (" " + baseline.string()).c_str());
    PrintRow("start to complete start screen", columns,
             [](const Figures& f) { return TimeSpread(SpreadOf(f.startMs)); });
    PrintRow("  the same, terminal answering no query", columns,
             [](const Figures& f) { return TimeSpread(SpreadOf(f.silentStartMs)); });
    PrintRow("bytes for the start screen", columns,
             [](const Figures& f) { return MedianRange(f.startBytes, "%.0f (%.0f-%.0f)"); });
    PrintRow("idle wake-ups per second (context switches)", columns, [](const Figures& f) {
        return Format("%.1f  (%lld in %.1f s)", static_cast<double>(f.idleSwitches) / f.idleSeconds, f.idleSwitches,
                      f.idleSeconds);
    });
    PrintRow("idle system calls per second (ptrace)", columns, [](const Figures& f) {
        if (f.idleCalls < 0) return std::string("cannot trace here");
        return Format("%.1f  (%ld in %.1f s)", static_cast<double>(f.idleCalls) / f.tracedSeconds, f.idleCalls,
                      f.tracedSeconds);
    });
    PrintRow("idle CPU (schedstat)", columns, [](const Figures& f) {
        return f.idleCpuMs < 0 ? std::string("not kept") : Format("%.2f ms in %.1f s", f.idleCpuMs, f.idleSeconds);
    });
    PrintRow("bytes written while idle", columns, [](const Figures& f) { return Format("%zu", f.idleBytes); });
    PrintRow("arrow key to repainted highlight", columns,
             [](const Figures& f) { return TimeSpread(SpreadOf(f.moveMs)); });
    PrintRow("write() calls per selection move", columns,
             [](const Figures& f) { return MedianRange(f.moveWrites, "%.0f (%.0f-%.0f)"); });
    PrintRow("bytes per selection move", columns,
             [](const Figures& f) { return MedianRange(f.moveBytes, "%.0f (%.0f-%.0f)"); });
    PrintRow("arrow key to scrolled list", columns, [](const Figures& f) { return Format("%.2f ms", f.scrollMs); });
    PrintRow("write() calls, bytes per scroll", columns,
             [](const Figures& f) { return Format("%.0f, %.0f", f.scrollWrites, f.scrollBytes); });
    PrintRow("bytes per scroll up", columns, [](const Figures& f) { return Format("%.0f", f.scrollUpBytes); });
    PrintRow("scroll, terminal without side margins", columns,
             [](const Figures& f) { return Format("%.2f ms", f.noMarginsScrollMs); });
    PrintRow("  write() calls, bytes per scroll", columns,
             [](const Figures& f) { return Format("%.0f, %.0f", f.noMarginsScrollWrites, f.noMarginsScrollBytes); });
    PrintRow("  bytes per scroll up", columns,
             [](const Figures& f) { return Format("%.0f", f.noMarginsScrollUpBytes); });
    PrintRow("ESC to process exit", columns, [](const Figures& f) { return TimeSpread(SpreadOf(f.escapeMs)); });
    PrintRow("ESC to process exit, keyboard protocol", columns,
             [](const Figures& f) { return TimeSpread(SpreadOf(f.protocolEscapeMs)); });
    PrintRow("q to process exit", columns, [](const Figures& f) { return TimeSpread(SpreadOf(f.letterMs)); });
    PrintRow("peak memory at 100,000 entries (VmHWM)", columns,
             [](const Figures& f) { return f.peakMiB < 0 ? std::string("not kept") : Format("%.1f MiB", f.peakMiB); });
    std::printf("  (median and range; %d presses, %d runs of each start)\n", presses, runs);
    return 0;
}
