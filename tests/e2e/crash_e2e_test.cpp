// The built s2slot killed outright (SIGKILL, which nothing can hold back) at
// moments spread over an installation and over a renumbering, then started
// again in the same save directory: the second start must find the slot
// whole, byte for byte as before or as after, with dir.dat agreeing. A
// second s2slot on a directory another one holds is refused.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pty_terminal.hpp"
#include "scratch_folder.hpp"
#include "support/save_files.hpp"

namespace s2::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Folder = std::map<std::string, std::string>;

constexpr auto Patience = 20s;

// A scratch copy of the sample save directory whose source 001 has large
// components, so that copying them takes a good part of a second.
class LargeSample : public drive::ScratchFolder {
public:
    explicit LargeSample(std::size_t componentSize) : ScratchFolder("s2slot-crash", S2SLOT_SAMPLE_DIR) {
        for (const std::string_view prefix : test::ComponentPrefixes)
            drive::GrowFile(*this / (std::string(prefix) + "001.das"), componentSize, '\x33');
    }
};

Folder Contents(const fs::path& folder) { return drive::FolderBytes(folder); }

std::unique_ptr<PtyTerminal> Start(const fs::path& folder) {
    Launch launch;
    launch.program = S2SLOT_PROGRAM;
    launch.workingDirectory = folder;
    auto terminal = std::make_unique<PtyTerminal>(launch);
    EXPECT_TRUE(terminal->WaitUntil([&] { return terminal->FindRow("Neue Spielst") == 5; }, Patience))
        << "no start screen:\n"
        << terminal->Dump();
    return terminal;
}

// Starts s2slot, asks for the installation of source 0 into slot 0 (or the
// renumbering), and kills it after the delay; with no delay it runs to its
// end (q is read only once the keys before it are done), and the time from
// the last key to the installed savegame on the screen is returned.
std::chrono::microseconds RunAndKill(const fs::path& folder, const std::string& keys,
                                     std::optional<std::chrono::microseconds> delay) {
    auto terminal = Start(folder);
    for (char key : keys) {
        if (key == '\r') {
            terminal->Press(Key::Return);
            EXPECT_TRUE(terminal->WaitUntil([&] { return terminal->FindRow("ersetzt werden?") >= 0; }, Patience));
        } else {
            terminal->Type(std::string(1, key));
        }
    }
    const auto typed = std::chrono::steady_clock::now();
    std::chrono::microseconds span{0};
    if (delay) {
        std::this_thread::sleep_for(*delay);
        kill(terminal->Pid(), SIGKILL);
    } else {
        // Slot 0's row shows the source's line once the installation is done;
        // keys typed before the program has read the last one are dropped.
        if (keys.find('\r') != std::string::npos) {
            EXPECT_TRUE(terminal->WaitUntil([&] { return terminal->Text(7, 49, 7) == "'Insel'"; }, Patience));
        } else {
            terminal->WaitForQuiet(200ms, Patience);
        }
        span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - typed);
        terminal->Type("q");
    }
    EXPECT_TRUE(terminal->WaitForExit(Patience).has_value()) << "s2slot did not end";
    return span;
}

// Starts s2slot again in the folder and quits it at once.
void StartAndQuit(const fs::path& folder) {
    auto terminal = Start(folder);
    terminal->Type("q");
    const auto status = terminal->WaitForExit(Patience);
    ASSERT_TRUE(status.has_value()) << "s2slot did not end";
    EXPECT_EQ(status->ShellStatus(), 0) << terminal->Dump();
}

struct Tally {
    int tried = 0, asBefore = 0, asAfter = 0;
};

// Kills at moments spread evenly over the span and checks each outcome.
Tally KillThroughout(const std::string& keys, std::size_t componentSize, std::chrono::microseconds span, int moments) {
    Folder before, after;
    {
        LargeSample reference(componentSize);
        before = Contents(reference.Path());
        RunAndKill(reference.Path(), keys, std::nullopt);
        after = Contents(reference.Path());
    }
    EXPECT_NE(before, after);
    Tally tally;
    for (int i = 0; i < moments; ++i) {
        const auto delay = span * i / moments;
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
        LargeSample sample(componentSize);
        RunAndKill(sample.Path(), keys, delay);
        StartAndQuit(sample.Path());
        const Folder now = Contents(sample.Path());
        ++tally.tried;
        tally.asBefore += now == before;
        tally.asAfter += now == after;
        EXPECT_TRUE(now == before || now == after) << "the save directory is neither as before nor as after";
    }
    return tally;
}

TEST(Crash, KilledDuringAnInstallationTheNextStartFindsTheSlotWhole) {
    // Seven components of 3 MiB, each put on stable storage: long enough for
    // moments in the backup, the copy and the dir.dat update, and small
    // enough that twenty runs stay short on a loaded machine with a slow disk.
    std::chrono::microseconds whole{};
    {
        LargeSample timing(3u << 20);
        whole = RunAndKill(timing.Path(), "\rj", std::nullopt);
    }
    // Past the end too, where the kill finds the work done: each run's speed varies.
    const Tally tally = KillThroughout("\rj", 3u << 20, whole + whole / 2, 20);
    std::cout << "[ tally    ] installation: " << tally.tried << " moments tried over " << whole.count() / 1000
              << " ms, slot whole after " << tally.asBefore + tally.asAfter << " (" << tally.asBefore << " as before, "
              << tally.asAfter << " as after)\n";
    EXPECT_GT(tally.asBefore, 0);
}

TEST(Crash, KilledDuringARenumberingDirDatIsWhollyOldOrWhollyNew) {
    const Tally tally = KillThroughout("r", 1000, 4000us, 16);
    std::cout << "[ tally    ] renumbering: " << tally.tried << " moments tried, dir.dat whole after "
              << tally.asBefore + tally.asAfter << " (" << tally.asBefore << " old, " << tally.asAfter << " new)\n";
}

TEST(SingleInstance, SecondS2slotOnTheDirectoryIsRefusedAndAKilledOneBlocksNothing) {
    LargeSample sample(1000);
    const Folder before = Contents(sample.Path());
    auto first = Start(sample.Path());

    Launch launch;
    launch.program = S2SLOT_PROGRAM;
    launch.workingDirectory = sample.Path();
    PtyTerminal second(launch);
    const auto refused = second.WaitForExit(Patience);
    ASSERT_TRUE(refused.has_value()) << "the second s2slot did not end";
    EXPECT_EQ(refused->ShellStatus(), 1);
    EXPECT_NE(second.Output().find("s2slot: in diesem Spielstandverzeichnis arbeitet schon ein anderes s2slot"),
              std::string::npos)
        << second.Output();
    EXPECT_FALSE(second.AlternateScreen()) << "the second one took the terminal over";
    // The first one's hold is a lock file that names it; nothing else changed.
    Folder during = Contents(sample.Path());
    ASSERT_EQ(during.count("s2slot.lck"), 1u) << "no lock file while s2slot runs";
    EXPECT_NE(during["s2slot.lck"].find("process " + std::to_string(first->Pid()) + "\n"), std::string::npos);
    EXPECT_NE(second.Output().find("(Prozess " + std::to_string(first->Pid()) + " auf "), std::string::npos)
        << "the refusal names the holder: " << second.Output();
    during.erase("s2slot.lck");
    EXPECT_EQ(during, before);

    // A killed one leaves its lock file, which the next start takes over and takes away.
    kill(first->Pid(), SIGKILL);
    ASSERT_TRUE(first->WaitForExit(Patience).has_value());
    StartAndQuit(sample.Path());
    EXPECT_EQ(Contents(sample.Path()), before);
}

}  // namespace
}  // namespace s2::e2e
