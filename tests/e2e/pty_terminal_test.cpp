// The pseudo-terminal harness itself, driven by small shell scripts, so that a
// failing end-to-end test points at the program and not at the harness.

#include "pty_terminal.hpp"

#include <gtest/gtest.h>

namespace s2::e2e {
namespace {

using namespace std::chrono_literals;

// Runs the script with sh -c, so the harness has a small program whose bytes, pauses and exit
// status the test chooses itself. The size is given rows first, then columns.
Launch Shell(const std::string& script, int rows = 25, int columns = 80) {
    Launch launch;
    launch.program = "/bin/sh";
    launch.arguments = {"-c", script};
    launch.rows = rows;
    launch.columns = columns;
    return launch;
}

// The script draws on the alternate screen and then blocks in read, so the checks look at a still
// screen until Type lets it go on to its last output and exit 3.
TEST(PtyTerminal, ReadsTextColoursModesAndTheExitStatus) {
    PtyTerminal terminal(
        Shell("printf '\\033[?1049h\\033[?25l\\033[3;5H\\033[91;44mAB\\033[7mC\\033[0m\\342\\226\\222\\007'; "
              "read line; printf '\\033[?25h\\033[?1049lafter'; exit 3"));
    // The escape sequence counts from 1 and the harness from 0: "3;5H" is row 2, column 4. The
    // three octal bytes are the UTF-8 form of U+2592, one cell, so four cells are compared.
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.Text(2, 4, 4) == "ABC\u2592"; }, 10s)) << terminal.Dump();
    EXPECT_TRUE(terminal.AlternateScreen());
    EXPECT_FALSE(terminal.CursorVisible());
    EXPECT_EQ(terminal.Bells(), 1);
    const TerminalCell a = terminal.Cell(2, 4);
    EXPECT_TRUE(a.foreground.IsIndex(Palette::BrightRed)) << a.foreground.Describe();
    EXPECT_TRUE(a.background.IsIndex(Palette::Blue)) << a.background.Describe();
    // C stands at column 6 under reverse video, and its cell reports the colours as a person sees
    // them: 91 over 44, bright red on blue, comes back as blue on bright red.
    const TerminalCell reversed = terminal.Cell(2, 6);
    EXPECT_TRUE(reversed.foreground.IsIndex(Palette::Blue)) << reversed.foreground.Describe();
    EXPECT_TRUE(reversed.background.IsIndex(Palette::BrightRed)) << reversed.background.Describe();
    EXPECT_EQ(terminal.Cell(2, 7).foreground.kind, TerminalColour::Kind::Default);

    // In line mode the terminal turns the carriage return into the newline that read waits for.
    terminal.Type("x\r");
    const auto status = terminal.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << terminal.Dump();
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->ShellStatus(), 3);
    EXPECT_FALSE(terminal.AlternateScreen());
    EXPECT_TRUE(terminal.CursorVisible());
    // The normal screen was kept apart from the alternate one.
    EXPECT_NE(terminal.FindRow("after"), -1) << terminal.Dump();
    EXPECT_EQ(terminal.FindRow("AB"), -1) << terminal.Dump();
    EXPECT_TRUE(terminal.LineModeRestored());
}

// The counterpart of the check above: the script exits with 0 but leaves raw mode and no echo
// behind, so the status alone would not show it and LineModeRestored has to.
TEST(PtyTerminal, TellsARawTerminalLeftBehind) {
    PtyTerminal terminal(Shell("stty raw -echo; exit 0"));
    const auto status = terminal.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << terminal.Dump();
    EXPECT_EQ(status->ShellStatus(), 0);
    EXPECT_FALSE(terminal.LineModeRestored());
}

// Down is ESC [ B in normal mode (1b 5b 42) and ESC O B (1b 4f 42) once the script has sent ESC
// [?1h. Each head takes exactly the bytes of one key, so the last one is left with the single byte
// of Escape.
TEST(PtyTerminal, EncodesCursorKeysInTheModeTheProgramChose) {
    PtyTerminal terminal(
        Shell("stty -icanon -echo min 1; "
              "head -c 3 | od -An -tx1; printf '\\033[?1h'; echo ready; head -c 3 | od -An -tx1; "
              "head -c 1 | od -An -tx1 | sed 's/^/escape:/'"));
    // The script prints nothing before its first head, so there is no text to wait for; the pause
    // gives stty time to leave line mode, which would hold the key back until a newline.
    terminal.WaitForQuiet(200ms, 5s);
    terminal.Press(Key::Down);
    // "ready" is printed after the mode switch, so once it shows, the next Down must be encoded
    // the other way.
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.FindRow("ready") != -1; }, 10s)) << terminal.Dump();
    EXPECT_NE(terminal.FindRow("1b 5b 42"), -1) << terminal.Dump();
    terminal.Press(Key::Down);
    terminal.Press(Key::Escape);
    ASSERT_TRUE(terminal.WaitForExit(10s).has_value()) << terminal.Dump();
    EXPECT_NE(terminal.FindRow("1b 4f 42"), -1) << terminal.Dump();
    EXPECT_NE(terminal.FindRow("escape: 1b"), -1) << terminal.Dump();
}

// "started" comes after the trap is set; a resize before that would be lost, as SIGWINCH is
// ignored by default. The shell runs a trap when its foreground command ends, hence the short
// sleeps.
TEST(PtyTerminal, ResizingTellsTheProgram) {
    PtyTerminal terminal(Shell("trap 'stty size' WINCH; echo started; while :; do sleep 0.02; done", 24, 80));
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.FindRow("started") != -1; }, 10s)) << terminal.Dump();
    terminal.Resize(30, 100);
    EXPECT_TRUE(terminal.WaitUntil([&] { return terminal.FindRow("30 100") != -1; }, 10s)) << terminal.Dump();
    EXPECT_EQ(terminal.Rows(), 30);
}

// Status 4 means that standard input is no terminal; with one the script would exit with 0. The
// two outputs are kept apart and their newlines arrive unchanged.
TEST(PtyTerminal, RunsWithoutATerminal) {
    const PlainRun run = RunWithoutTerminal(Shell("echo out; echo err >&2; [ -t 0 ] && exit 0; exit 4"), 10s);
    ASSERT_TRUE(run.status.has_value());
    EXPECT_EQ(run.status->ShellStatus(), 4);
    EXPECT_EQ(run.standardOutput, "out\n");
    EXPECT_EQ(run.standardError, "err\n");
}

TEST(PtyTerminal, ReadsUnderlineAndReverseVideo) {
    PtyTerminal terminal(Shell("printf '\\033[4mU\\033[m\\033[7mR\\033[mP'; read line"));
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.Text(0, 0, 3) == "URP"; }, 10s)) << terminal.Dump();
    EXPECT_TRUE(terminal.Cell(0, 0).underline);
    EXPECT_FALSE(terminal.Cell(0, 0).reverse);
    EXPECT_TRUE(terminal.Cell(0, 1).reverse);
    EXPECT_FALSE(terminal.Cell(0, 2).underline || terminal.Cell(0, 2).reverse);
}

TEST(PtyTerminal, SetsTheEnvironmentAndTheFileSizeLimitAsTheLaunchAsks) {
    Launch launch = Shell("echo \"$TERM $ESCDELAY $(ulimit -f)\"; read line");
    launch.environment = {"TERM=vt100", "ESCDELAY=200"};
    // The limit is given in bytes: 65536 is 64 blocks of 1024 or 128 of 512, the two rows accepted
    // below. The blank after each number keeps a longer number from matching.
    launch.fileSizeLimit = 64 * 1024;
    PtyTerminal terminal(launch);
    // ulimit -f counts 1024-byte blocks in bash, 512-byte ones in dash.
    EXPECT_TRUE(terminal.WaitUntil(
        [&] { return terminal.FindRow("vt100 200 64 ") == 0 || terminal.FindRow("vt100 200 128 ") == 0; }, 10s))
        << terminal.Dump();
}

TEST(PtyTerminal, SpeaksKittysKeyboardProtocolWhenAsked) {
    // The program asks for the flags and the device attributes, pushes
    // "disambiguate escape codes", reads one key and pops it again.
    Launch launch = Shell(
        "stty raw -echo; printf '\\033[?u\\033[c'; head -c 12 | od -An -c | tr -s ' ' | sed 's/^/answers:/'; "
        "printf '\\033[>1u'; echo; echo pushed; head -c 5 | od -An -tx1 | sed 's/^/escape:/'; "
        "printf '\\033[<u'; echo; echo popped; stty sane; read line");
    launch.keyboardProtocol = true;
    PtyTerminal terminal(launch);
    // The head before it needs 12 bytes, which is just what the two answers make: 5 for ESC [?0u
    // and 7 for ESC [?1;2c. With an answer missing, "pushed" would never appear.
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.FindRow("pushed") != -1; }, 10s)) << terminal.Dump();
    // Its answer comes first, then libvterm's to the device attributes.
    EXPECT_NE(terminal.FindRow("answers: 033 [ ? 0 u 033 [ ? 1 ; 2 c"), -1) << terminal.Dump();
    EXPECT_EQ(terminal.KeyboardProtocolQueries(), 1);
    EXPECT_EQ(terminal.KeyboardProtocolFlags(), 1);
    EXPECT_EQ(terminal.KeyboardProtocolPushes(), 1u);
    // With the flag on, Escape is sent as ESC [27u, the five bytes 1b 5b 32 37 75, instead of a
    // lone 1b; the script's second head reads exactly five.
    terminal.Press(Key::Escape);
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.FindRow("popped") != -1; }, 10s)) << terminal.Dump();
    EXPECT_NE(terminal.FindRow("escape: 1b 5b 32 37 75"), -1) << terminal.Dump();
    EXPECT_EQ(terminal.KeyboardProtocolFlags(), 0);
    EXPECT_EQ(terminal.KeyboardProtocolPushes(), 0u);
}

TEST(PtyTerminal, ATerminalThatAnswersNoQuery) {
    Launch launch = Shell(
        "stty raw -echo; printf '\\033[?u\\033[c'; sleep 0.3; stty sane; "
        "if read -t 0.1 line; then echo answered; else echo silent; fi");
    launch.keyboardProtocol = true;
    launch.answersQueries = false;
    PtyTerminal terminal(launch);
    ASSERT_TRUE(terminal.WaitForExit(10s).has_value()) << terminal.Dump();
    EXPECT_NE(terminal.FindRow("silent"), -1) << terminal.Dump();
    // The query is counted even though it gets no answer, so a test can tell a program that did
    // not ask from a terminal that kept silent.
    EXPECT_EQ(terminal.KeyboardProtocolQueries(), 1);
}

}  // namespace
}  // namespace s2::e2e
