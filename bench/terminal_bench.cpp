// terminal_bench: s2slot measured from outside, as a terminal sees it.
//
//   cmake --build build --target terminal_bench && build/bench/terminal_bench [PRESSES] [RUNS]
//
// The program runs in an 80x25 pseudo-terminal (TERM=xterm-256color, UTF-8)
// on a scratch copy of sample/save; its output is fed into libvterm. Printed:
// the time from start to the complete start screen and the bytes it took; the
// CPU the program uses while idle; the time from an arrow key until the
// screen shows the moved highlight and the bytes that move sent; the same for
// one scroll of the list; the time from ESC, and from q, until the process has
// ended (a lone ESC is told from an escape sequence only after a short delay).
// PRESSES (default 20) arrow keys are timed; RUNS (default 5) starts end with
// ESC and as many with q.
// Figures only: nothing here passes or fails.

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pty_terminal.hpp"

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

class ScratchCopy {
public:
    ScratchCopy() {
        std::string pattern = (fs::temp_directory_path() / "s2slot-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        fs::copy(S2SLOT_SAMPLE_DIR, path_, fs::copy_options::recursive);
    }
    ~ScratchCopy() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::unique_ptr<PtyTerminal> Start(const fs::path& folder) {
    Launch launch;
    launch.program = S2SLOT_PROGRAM;
    launch.workingDirectory = folder;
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

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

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

// Time on the CPU from /proc/PID/schedstat, in seconds, at nanosecond
// resolution; negative when the kernel does not keep it.
double ScheduledSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long nanoseconds = 0;
    if (!(file >> nanoseconds)) return -1;
    return static_cast<double>(nanoseconds) / 1e9;
}

void Row(const char* measure, const std::string& value) { std::printf("  %-38s %s\n", measure, value.c_str()); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string TimeSpread(const Spread& spread, const char* unit) {
    return Format("median %.2f ms  (min %.2f, max %.2f; %zu %s)", spread.median, spread.low, spread.high, spread.count,
                  unit);
}

struct StartAndQuit {
    std::vector<double> startMs, startBytes, escapeMs, letterMs;
};

enum class QuitKey { Escape, Letter };

// Starts the program, waits for the start screen, presses ESC or q and times the exit.
void TimeStartAndQuit(StartAndQuit& figures, QuitKey quitKey) {
    ScratchCopy scratch;
    const auto launched = Clock::now();
    auto terminal = Start(scratch.Path());
    Require(terminal->WaitUntil([&] { return StartScreenComplete(*terminal); }, Patience), *terminal,
            "the start screen");
    figures.startMs.push_back(Milliseconds(Clock::now() - launched));
    terminal->WaitForQuiet(300ms, Patience);
    figures.startBytes.push_back(static_cast<double>(terminal->BytesReceived()));

    const auto pressed = Clock::now();
    if (quitKey == QuitKey::Escape)
        terminal->Press(Key::Escape);
    else
        terminal->Type("q");
    while (!terminal->WaitForExit(0ms)) {
        terminal->Pump(1ms);
        Require(Clock::now() - pressed < Patience, *terminal, "the exit after the quit key");
    }
    (quitKey == QuitKey::Escape ? figures.escapeMs : figures.letterMs).push_back(Milliseconds(Clock::now() - pressed));
}

// One key and the wait until the screen shows its effect: the latency in ms
// and the bytes the move sent (counted until the output has been quiet a while).
struct Move {
    double milliseconds;
    double bytes;
};
Move TimeMove(PtyTerminal& terminal, Key key, const std::function<bool()>& shown, const char* what) {
    const std::size_t bytesBefore = terminal.BytesReceived();
    const auto pressed = Clock::now();
    terminal.Press(key);
    Require(terminal.WaitUntil(shown, Patience), terminal, what);
    const double latency = Milliseconds(Clock::now() - pressed);
    terminal.WaitForQuiet(50ms, Patience);
    return {latency, static_cast<double>(terminal.BytesReceived() - bytesBefore)};
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    StartAndQuit startAndQuit;
    for (int run = 0; run < runs; ++run) {
        TimeStartAndQuit(startAndQuit, QuitKey::Escape);
        TimeStartAndQuit(startAndQuit, QuitKey::Letter);
    }

    ScratchCopy scratch;
    auto terminal = Start(scratch.Path());
    Require(terminal->WaitUntil([&] { return StartScreenComplete(*terminal); }, Patience), *terminal,
            "the start screen");
    terminal->WaitForQuiet(300ms, Patience);

    // Idle: nothing typed, output drained, CPU read before and after.
    constexpr auto idlePeriod = 4s;
    const double statBefore = s2::e2e::ProcessCpuSeconds(terminal->Pid());
    const double schedBefore = ScheduledSeconds(terminal->Pid());
    const std::size_t idleBytesBefore = terminal->BytesReceived();
    const auto idleStart = Clock::now();
    while (Clock::now() - idleStart < idlePeriod) terminal->Pump(50ms);
    const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
    const double statUsed = s2::e2e::ProcessCpuSeconds(terminal->Pid()) - statBefore;
    const double schedUsed = ScheduledSeconds(terminal->Pid()) - schedBefore;
    const std::size_t idleBytes = terminal->BytesReceived() - idleBytesBefore;

    // Arrow keys: down and up in turn, so the highlight toggles between rows 0 and 1.
    std::vector<double> moveMs, moveBytes;
    for (int press = 0; press < presses; ++press) {
        const bool down = press % 2 == 0;
        const int target = down ? 1 : 0;
        const Move move = TimeMove(
            *terminal, down ? Key::Down : Key::Up,
            [&] { return SourceRowHighlighted(*terminal, target) && !SourceRowHighlighted(*terminal, 1 - target); },
            "the moved highlight");
        moveMs.push_back(move.milliseconds);
        moveBytes.push_back(move.bytes);
    }

    // One scroll: down to the last visible row, then once more.
    for (int row = 1; row <= 10; ++row) {
        terminal->Press(Key::Down);
        Require(terminal->WaitUntil([&] { return SourceRowHighlighted(*terminal, row); }, Patience), *terminal,
                "the highlight on the last row");
        terminal->WaitForQuiet(20ms, Patience);
    }
    const Move scroll = TimeMove(
        *terminal, Key::Down,
        [&] { return terminal->RowText(17).find("11 'Winterfestung'-1000:00") != std::string::npos; },
        "the list scrolled by one row");

    const Spread start = SpreadOf(startAndQuit.startMs);
    const Spread startBytes = SpreadOf(startAndQuit.startBytes);
    const Spread escapeQuit = SpreadOf(startAndQuit.escapeMs);
    const Spread letterQuit = SpreadOf(startAndQuit.letterMs);
    const Spread move = SpreadOf(moveMs);
    const Spread bytes = SpreadOf(moveBytes);

    std::printf("s2slot terminal benchmark: 80x25 pseudo-terminal, TERM=xterm-256color, sample save directory\n");
    Row("start to complete start screen", TimeSpread(start, "starts"));
    Row("bytes for the start screen", Format("%.0f  (min %.0f, max %.0f)", startBytes.median, startBytes.low,
                                            startBytes.high));
    Row("idle CPU, /proc/PID/stat", Format("%.2f %% of a core  (%.2f s user+system in %.1f s)",
                                           100.0 * statUsed / idleSeconds, statUsed, idleSeconds));
    if (schedUsed >= 0)
        Row("idle CPU, /proc/PID/schedstat", Format("%.3f %% of a core  (%.1f ms on the CPU)",
                                                    100.0 * schedUsed / idleSeconds, 1000.0 * schedUsed));
    Row("bytes written while idle", Format("%zu", idleBytes));
    Row("arrow key to repainted highlight", TimeSpread(move, "presses"));
    Row("bytes for one selection move", Format("median %.0f  (min %.0f, max %.0f)", bytes.median, bytes.low,
                                              bytes.high));
    Row("arrow key to scrolled list", Format("%.2f ms  (one scroll)", scroll.milliseconds));
    Row("bytes for scrolling the list one row", Format("%.0f", scroll.bytes));
    Row("ESC to process exit", TimeSpread(escapeQuit, "runs"));
    Row("q to process exit", TimeSpread(letterQuit, "runs"));

    terminal->Press(Key::Escape);
    terminal->WaitForExit(Patience);
    return 0;
}
