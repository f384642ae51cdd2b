// The actions without the screen as a script and a person meet them: the
// built s2slot with --list, --json, --install, --renumber and --check,
// without a terminal and on one, on the sample and on folders of edge
// cases, against what the screen shows and does on the same folder.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_launch.hpp"
#include "pty_terminal.hpp"
#include "scratch_folder.hpp"
#include "support/save_files.hpp"

namespace s2::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using drive::FolderBytes;
using drive::ScratchFolder;

// The limit given to each run and each wait below. It has to cover a slow machine, not the usual
// case, as the waits are for a condition or for the program's end.
constexpr auto Patience = 15s;

// A status of -1 stands for a program that did not end in time; the tests expect 0, 1, 2 or 101,
// so it cannot pass for a result.
struct Outcome {
    int status = -1;
    std::string standardOutput, standardError;
};

// Environment entries have the form "LC_ALL=en_US.UTF-8". The check inside is an EXPECT because
// ASSERT macros need a function returning void; the caller gets -1 and goes on.
Outcome RunPlain(const fs::path& folder, std::vector<std::string> arguments,
                 std::vector<std::string> environment = {}) {
    const PlainRun run =
        RunWithoutTerminal(ProgramWith(folder, std::move(arguments), std::move(environment)), Patience);
    EXPECT_TRUE(run.status.has_value()) << "the program did not end";
    return {run.status ? run.status->ShellStatus() : -1, run.standardOutput, run.standardError};
}

// Only text ended by a newline counts as a line: "a\nb" gives just "a", while "a\n\n" gives "a"
// and an empty line. The tests that count lines therefore also demand that the last one is ended.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The variable end gets its value in the loop's condition, before the body or the step reads
    // it.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A terminal turns each "\n" of the output into "\r\n"; without the added bytes the output can be
// compared with that of a run through pipes.
std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The number of characters (cells) of UTF-8 text.
std::size_t Cells(const std::string& text) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. "ä" is two bytes, 0xC3
    // and 0xA4, and only the first counts, so it is one cell.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first count characters of UTF-8 text.
std::string FirstCells(const std::string& text, std::size_t count) {
    // The inner loop takes a character's continuation bytes along, so the cut does not fall inside
    // one: two cells of "Fünf" are the three bytes of "Fü". A text shorter than count comes back
    // whole.
    std::size_t end = 0, cells = 0;
    while (end < text.size() && cells < count) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ++cells;
    }
    return text.substr(0, end);
}

// What --list prints, taken apart: the sources' "number, file, line" and the slots' lines.
struct Listing {
    // Kept whole because it carries the number of sources in brackets, which the tests compare
    // with the lines that follow it and with the screen.
    std::string sourceHeading;
    std::vector<std::string> sourceLines;  // each as --list prints it: "  0 cntrl001.das 'Insel'-51:00"
    std::vector<std::string> slotLines;    // "  1 #3    'Alte Heimat'-04:20"
};

Listing ListingOf(const std::string& output) {
    Listing listing;
    const std::vector<std::string> lines = LinesOf(output);
    EXPECT_GE(lines.size(), 13u) << output;
    // The iterator arithmetic below needs 13 lines: the sources' heading, the slots' heading and
    // 11 slots, with no source at all. With fewer, an empty Listing is returned after the failure
    // is recorded.
    if (lines.size() < 13) return listing;
    listing.sourceHeading = lines[0];
    // Counted from both ends, as the number of sources varies. With three sources there are 16
    // lines: 0 is the heading, 1 to 3 the sources, 4 the slots' heading, 5 to 15 the slots.
    listing.sourceLines.assign(lines.begin() + 1, lines.end() - 12);
    listing.slotLines.assign(lines.end() - 11, lines.end());
    return listing;
}

// The line of a listed source or slot after its number and, for a source, its file.
std::string SourcePaneText(const std::string& listed) { return listed.substr(17); }
std::string SlotPaneText(const std::string& listed) {
    // The first four characters are the slot number in three columns and a blank. The note is
    // searched for by its German words, so this works on output in German. Trailing blanks go as
    // well, which shortens a slot without a title to its number.
    std::string text = listed.substr(4);
    // The backup's note follows the pane's line after blanks up to column 44.
    if (const std::size_t note = text.find("  Sicherung vollst"); note != std::string::npos) text.resize(note);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// --- Folders -------------------------------------------------------------

void WriteBytes(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary and is closed at the end of the statement, so the bytes are in the
    // file before the caller goes on, for instance to start the program.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A cntrl file's 578 header bytes: the play time at 0, the name (code page
// 437 bytes, up to 20) at 557.
std::string CntrlBytes(const std::string& name, std::int32_t playTime) {
    std::string bytes(578, '\0');
    // Four bytes replace four bytes, so the size stays at 578.
    bytes.replace(0, 4, test::Int32Bytes(playTime));
    // As many bytes are replaced as are put in, at most 20, so the header keeps its size and a
    // shorter name is followed by zeros: "Kurz" fills 557 to 560 and the rest of the field stays
    // zero.
    bytes.replace(557, std::min<std::size_t>(name.size(), 20), name.substr(0, 20));
    return bytes;
}

// Slots count from 0 here but from 1 on the command line and in the listing: entry 10 is shown as
// slot 11.
struct SlotEntry {
    int slot;
    // The number, not the title, decides whether a slot is filled: 0 reads as empty, while -3 with
    // an empty title is still listed as a filled slot.
    std::int32_t saveNumber;
    std::string title;  // code page 437 bytes, up to 50
};

// A slot without an entry keeps its zero bytes and so counts as empty.
std::string DirDatBytes(std::int32_t lastSaveNumber, const std::vector<SlotEntry>& entries) {
    namespace layout = test::DirDatLayout;
    std::string bytes(layout::Size, '\0');
    bytes.replace(layout::LastSaveNumber, 4, test::Int32Bytes(lastSaveNumber));
    for (const SlotEntry& entry : entries) {
        bytes.replace(layout::SaveNumber(entry.slot), 4, test::Int32Bytes(entry.saveNumber));
        // Titles given here fit the field, so the bytes replaced equal the bytes inserted and
        // everything behind the title keeps its offset.
        bytes.replace(layout::Title(entry.slot), std::min(entry.title.size(), layout::TitleSize), entry.title);
    }
    return bytes;
}

// Empty slots, a title longer than the pane's 34 characters, a five-digit
// and a negative number, names with the screen's own glyphs and umlauts, and
// two sources whose names differ only in case.
void MakeOddFolder(const fs::path& folder) {
    // Entries 0, 2, 3 and 10 become slots 1, 3, 4 and 11 in the listing; the others stay empty.
    // The last save number matches the highest one used.
    WriteBytes(folder / "dir.dat", DirDatBytes(12345, {{0, 7, std::string(49, 'X')},
                                                       {2, 12345, "F\x81nf Stellen"},
                                                       {3, -3, ""},
                                                       {10, 1000, "Zehn 'und' \"Elf\""}}));
    WriteBytes(folder / "cntrl001.das", CntrlBytes("Kurz", 480 * 60));
    // Needs a file system that tells case apart; on another one this write would replace
    // cntrl001.das and leave one source fewer.
    WriteBytes(folder / "CNTRL001.DAS", CntrlBytes("Zwilling", 0));
    // A name that fills all 20 bytes, with 100 hours of play time, gives the widest clock of this
    // folder: 100:00.
    WriteBytes(folder / "cntrlx.das", CntrlBytes("ABCDEFGHIJKLMNOPQRST", 480 * 60 * 100));
    // Byte 0x10 is the arrow glyph and 0x81 the "ü" of code page 437, so the listing has to turn
    // both into UTF-8. The play time shows as 00:59.
    WriteBytes(folder / "cntrl002.das", CntrlBytes("Pfeil\x10 M\x81hle", 480 * 59));
}

// 202 sources, one more than the panes' tables hold, and no slot filled.
void MakeCrowdedFolder(const fs::path& folder) {
    WriteBytes(folder / "dir.dat", DirDatBytes(0, {}));
    // The numbers are padded to three digits, so order by name is order of creation and the one
    // source that finds no room is cntrl201.das.
    for (int i = 0; i < 202; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "cntrl%03d.das", i);
        WriteBytes(folder / name, CntrlBytes("Karte " + std::to_string(i), i * 480));
    }
}

enum class Content { Sample, Odd, Crowded };

// To be called once on a new folder: fs::copy without an overwrite option fails on a file that is
// already there. The sample is copied so that the program changes the copy and not the original.
void Fill(const ScratchFolder& folder, Content content) {
    switch (content) {
        case Content::Sample: fs::copy(S2SLOT_SAMPLE_DIR, folder.Path(), fs::copy_options::recursive); break;
        case Content::Odd: MakeOddFolder(folder.Path()); break;
        case Content::Crowded: MakeCrowdedFolder(folder.Path()); break;
    }
}

// --- The screen ----------------------------------------------------------

// The screen started on the folder, once it shows both panes.
std::unique_ptr<PtyTerminal> StartScreen(const fs::path& folder) {
    auto terminal = std::make_unique<PtyTerminal>(ProgramWith(folder, {}));
    // A heading on row 5 shows that the panes have been laid out, but more may still be on its
    // way; the wait for quiet that follows lets the drawing finish before a caller reads cells or
    // types.
    EXPECT_TRUE(terminal->WaitUntil([&] { return terminal->FindRow("Von S2 angelegte") == 5; }, Patience))
        << terminal->Dump();
    terminal->WaitForQuiet(200ms, Patience);
    // From here until Quit the screen holds the folder, and an action started on it is refused
    // with status 1. Callers must therefore end the screen before they run the next action there.
    return terminal;
}

// Whether the row's first character from the column on that is no blank is
// light red: the selected row of the pane that has the keyboard.
bool LightRedFrom(const PtyTerminal& terminal, int row, int column) {
    while (column < 77 && terminal.Cell(row, column).text == " ") ++column;
    // Leading blanks have been skipped because a row may begin with them, as an empty slot's does
    // with six. On a blank row the search ends at column 77 and that cell's colour decides.
    return terminal.Cell(row, column).foreground.IsIndex(Palette::BrightRed);
}

// Waits for the program's end, so that afterwards the folder is released and its files can be
// compared. Returns void, which the ASSERT needs.
void Quit(PtyTerminal& terminal) {
    terminal.Type("q");
    const auto status = terminal.WaitForExit(Patience);
    ASSERT_TRUE(status.has_value()) << terminal.Dump();
    EXPECT_EQ(status->ShellStatus(), 0);
}

// --- --list and --json ---------------------------------------------------

// The JSON string of UTF-8 text with no control characters.
std::string Json(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') json += '\\';
        json += c;
    }
    return json + "\"";
}

// Takes the --list output as the reference and holds first the screen and then the JSON against
// it, all on one folder, whose bytes must be the same at the end as at the start.
TEST(Actions, ListShowsWhatThePanesShow) {
    for (const Content content : {Content::Sample, Content::Odd, Content::Crowded}) {
        SCOPED_TRACE(content == Content::Sample ? "the sample" : content == Content::Odd ? "odd cases" : "202 sources");
        ScratchFolder folder("s2slot-actions");
        Fill(folder, content);
        const auto before = FolderBytes(folder.Path());
        // Runs before the screen is started, since the two cannot work on the same folder at once.
        const Outcome list = RunPlain(folder.Path(), {"--list"});
        ASSERT_EQ(list.status, 0) << list.standardError;
        EXPECT_EQ(list.standardError, "");
        const Listing listing = ListingOf(list.standardOutput);
        EXPECT_EQ(listing.sourceHeading, "Neue Spielstände (" + std::to_string(listing.sourceLines.size()) + ")");
        if (content == Content::Crowded) {
            EXPECT_EQ(listing.sourceLines.size(), 201u);
        }

        const auto screen = StartScreen(folder.Path());
        EXPECT_NE(screen->FindRow("Neue Spielstände (" + std::to_string(listing.sourceLines.size()) + ")"), -1)
            << screen->Dump();
        // The pane shows 11 sources at a time, on screen rows 7 to 17, so of longer lists only the
        // first 11 are compared here; the JSON check below covers the rest.
        for (std::size_t r = 0; r < std::min<std::size_t>(listing.sourceLines.size(), 11); ++r) {
            // The pane numbers its rows in two columns while --list uses three, so the number is
            // built anew and only the text behind the file name is taken from the listing.
            const std::string row =
                (r < 10 ? " " : "") + std::to_string(r) + " " + SourcePaneText(listing.sourceLines[r]);
            EXPECT_EQ(screen->Text(7 + static_cast<int>(r), 3, static_cast<int>(Cells(row))), row) << screen->Dump();
        }
        for (std::size_t slot = 0; slot < 11; ++slot) {
            const std::string line = SlotPaneText(listing.slotLines[slot]);
            // Slots 1 to 9 have two blanks before the number, 10 and 11 one, so the number field
            // is four characters wide with its closing blank. SlotPaneText relies on that width.
            EXPECT_EQ(listing.slotLines[slot].substr(0, 4), (slot < 9 ? "  " : " ") + std::to_string(slot + 1) + " ");
            // A line is written in full and runs on over the frame, as far as the screen's last column.
            const std::string shown = FirstCells(line, 80 - 43);
            EXPECT_EQ(screen->Text(7 + static_cast<int>(slot), 43, static_cast<int>(Cells(shown))), shown)
                << screen->Dump();
        }
        // The screen has to be gone before --json runs, or that run would be refused.
        Quit(*screen);

        // The same lines in JSON, every source's and every slot's.
        const Outcome json = RunPlain(folder.Path(), {"--json"});
        ASSERT_EQ(json.status, 0) << json.standardError;
        for (std::size_t i = 0; i < listing.sourceLines.size(); ++i) {
            const std::string& listed = listing.sourceLines[i];
            // The file name stands in columns 4 to 15, padded with blanks to the 12 characters of
            // an 8.3 name: "cntrlx.das" is followed by two that must go before the comparison.
            std::string file = listed.substr(4, 12);
            while (file.back() == ' ') file.pop_back();
            // The index is the position in the listing, so a source that is missing or out of
            // place in the JSON is noticed even if its file name and line are right.
            const std::string entry = "{\"index\": " + std::to_string(i) + ", \"file\": " + Json(file) +
                                      ", \"line\": " + Json(SourcePaneText(listed)) + "}";
            EXPECT_NE(json.standardOutput.find(entry), std::string::npos) << entry;
        }
        for (std::size_t slot = 0; slot < 11; ++slot) {
            // Slot numbers start at 1 and the file numbers at 900, so slot 1 has the files 900 and
            // slot 11 the files 910.
            EXPECT_NE(json.standardOutput.find("{\"slot\": " + std::to_string(slot + 1) + ", \"files\": \"" +
                                               std::to_string(900 + slot) + "\""),
                      std::string::npos);
        }
        EXPECT_EQ(FolderBytes(folder.Path()), before) << "listing changed the folder";
    }
}

TEST(Actions, ListAndJsonOfTheOddFolderInDetail) {
    ScratchFolder folder("s2slot-actions");
    MakeOddFolder(folder.Path());
    // The locale turns the fixed texts into English, such as "<Empty slot>" and the slots'
    // heading. The JSON run further down has no such setting and expects the German "<Leerer
    // Eintrag>".
    const Outcome list = RunPlain(folder.Path(), {"--list"}, {"LC_ALL=en_US.UTF-8"});
    ASSERT_EQ(list.status, 0) << list.standardError;
    const std::vector<std::string> lines = LinesOf(list.standardOutput);
    // Whole lines are compared, blanks included. "#-3" is followed by four blanks just like "#7",
    // though it is one character longer, so the number's padding does not fill a fixed width;
    // "#12345" gets a single blank. Of the 49 X only 34 are printed.
    for (const std::string& expected : {
             std::string("  1 #7    XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"),
             std::string("  2       <Empty slot>"),
             std::string("  3 #12345 Fünf Stellen"),
             std::string("  4 #-3    "),
             std::string(" 11 #1000 Zehn 'und' \"Elf\""),
             std::string("Savegames made by S2"),
         })
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n"
                                                                                << list.standardOutput;
    EXPECT_NE(list.standardOutput.find(" 'Pfeil► Mühle'-00:59\n"), std::string::npos) << list.standardOutput;
    // Three blanks follow the name: two pad "cntrlx.das" to 12 characters and one separates the
    // columns.
    EXPECT_NE(list.standardOutput.find(" cntrlx.das   'ABCDEFGHIJKLMNOPQRST'-100:00\n"), std::string::npos)
        << list.standardOutput;

    const Outcome json = RunPlain(folder.Path(), {"--json"});
    ASSERT_EQ(json.status, 0);
    // The title in JSON is the pane's shortened one, not the 49 characters of dir.dat. A slot
    // whose number is 0 has an empty label and title, yet its line still carries the text for an
    // empty slot. The last entry also fixes how the output ends.
    for (const char* expected : {
             "{\"slot\": 1, \"files\": \"900\", \"filled\": true, \"saveNumber\": 7, \"label\": \"#7   \", "
             "\"title\": \"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\", \"line\": \"#7    "
             "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\", \"backups\": false}",
             "{\"slot\": 2, \"files\": \"901\", \"filled\": false, \"saveNumber\": 0, \"label\": \"\", \"title\": "
             "\"\", \"line\": \"      <Leerer Eintrag>\", \"backups\": false}",
             "\"label\": \"#12345\", \"title\": \"Fünf Stellen\"",
             "\"title\": \"Zehn 'und' \\\"Elf\\\"\"",
             "\"lastSaveNumber\": 12345\n}\n",
         })
        EXPECT_NE(json.standardOutput.find(expected), std::string::npos) << expected << "\n" << json.standardOutput;
    EXPECT_EQ(json.standardOutput.front(), '{');
}

// On a terminal the actions print the same as without one, and draw nothing.
TEST(Actions, OnATerminalListPrintsTheSameAndDrawsNothing) {
    ScratchFolder folder("s2slot-actions");
    Fill(folder, Content::Sample);
    for (const char* action : {"--list", "--json", "--check"}) {
        SCOPED_TRACE(action);
        const Outcome plain = RunPlain(folder.Path(), {action});
        Launch launch = ProgramWith(folder.Path(), {action});
        launch.rows = 60;
        PtyTerminal terminal(launch);
        const auto status = terminal.WaitForExit(Patience);
        ASSERT_TRUE(status.has_value()) << terminal.Dump();
        EXPECT_EQ(status->ShellStatus(), plain.status);
        // The terminal receives standard output and standard error alike, so this equality also
        // shows that the action wrote nothing on standard error.
        EXPECT_EQ(WithoutCarriageReturns(terminal.Output()), plain.standardOutput);
        EXPECT_FALSE(terminal.AlternateScreen());
        // Together with the check before it: the action has neither switched to the alternate
        // screen nor left the terminal's line mode changed for the shell that follows.
        EXPECT_TRUE(terminal.LineModeRestored());
    }
}

// --- --install -----------------------------------------------------------

struct InstallCase {
    const char* what;
    // Counted as on the command line; slot 3 is screen row 9 and the files 902.
    int slot;                        // 1 to 11
    // Holds the action itself too, as in "--install", "0"; the test adds --slot and --yes.
    std::vector<std::string> extra;  // more options
    // Brings the screen into the same state as the extra options do: "2" is the counterpart of
    // "--players 2".
    std::string keysBefore;          // typed on the screen before RETURN
};

// What the screen leaves after RETURN and j: the source selected on the
// left (row 0), the slot on the right.
std::map<std::string, std::string> InstalledByTheScreen(const InstallCase& c) {
    // Works on a sample folder of its own, so that its final bytes can be compared with those the
    // command line left in another one.
    ScratchFolder folder("s2slot-actions");
    Fill(folder, Content::Sample);
    const auto screen = StartScreen(folder.Path());
    // The program acts on the first of the keys waiting and drops the others,
    // so each key waits until the screen shows what it did.
    const auto lightRed = [&](int row, int column) { return LightRedFrom(*screen, row, column); };
    // The key for two players is confirmed by a light red text on row 19; only then is Tab sent.
    if (!c.keysBefore.empty()) {
        screen->Type(c.keysBefore);
        EXPECT_TRUE(screen->WaitUntil([&] { return lightRed(19, 43); }, Patience)) << "two-player mode";
    }
    screen->Press(Key::Tab);
    EXPECT_TRUE(screen->WaitUntil([&] { return lightRed(7, 44); }, Patience)) << "the right pane active";
    // Tab lands on slot 1 at row 7, so slot 3 takes two presses of Down and ends on row 9. Waiting
    // for the light red row after each press keeps a key from being dropped.
    for (int row = 1; row < c.slot; ++row) {
        screen->Press(Key::Down);
        EXPECT_TRUE(screen->WaitUntil([&] { return lightRed(7 + row, 44); }, Patience)) << "row " << row;
    }
    screen->Press(Key::Return);
    EXPECT_TRUE(screen->WaitUntil([&] { return screen->FindRow("ersetzt werden?  (j/n)") != -1; }, Patience))
        << screen->Dump();
    screen->Type("j");
    // The slot's line changes to the new title once the installation is done. Without this wait
    // the q sent by Quit could arrive while the program is still busy and be lost.
    EXPECT_TRUE(screen->WaitUntil(
        [&] { return screen->Text(6 + c.slot, 43, 20).find("'Insel'-51:00") != std::string::npos; }, Patience))
        << screen->Dump();
    Quit(*screen);
    return FolderBytes(folder.Path());
}

TEST(Actions, InstallWritesWhatReturnAndJWrite) {
    // The number and the file name, given in capitals, lead to the same source, and "--install=0"
    // is taken like "--install 0". Every case ends with 'Insel'-51:00 in its slot.
    const InstallCase cases[] = {
        {"a filled slot, by number", 3, {"--install", "0"}, ""},
        {"an empty slot, by the file's name", 2, {"--install", "CNTRL001.DAS"}, ""},
        {"two players", 4, {"--install=0", "--players", "2"}, "2"},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("s2slot-actions");
        Fill(folder, Content::Sample);
        std::vector<std::string> arguments = c.extra;
        for (const std::string& more : {std::string("--slot"), std::to_string(c.slot), std::string("--yes")})
            arguments.push_back(more);
        const Outcome install = RunPlain(folder.Path(), arguments);
        ASSERT_EQ(install.status, 0) << install.standardError;
        EXPECT_EQ(install.standardOutput, "");
        // Slot 1 has the files 900, so slot 3 gives 902.
        const std::string number = std::to_string(899 + c.slot);
        const std::vector<std::string> progress = LinesOf(install.standardError);
        ASSERT_EQ(progress.size(), 15u) << install.standardError;
        EXPECT_EQ(progress.front(), "s2slot: Erstelle Sicherungskopie cntrl" + number + ".bak");
        EXPECT_EQ(progress[13], "s2slot: Erstelle Spielstanddatei mails" + number + ".dat");
        EXPECT_EQ(progress.back(), "s2slot: Korrigiere Dir.dat");
        EXPECT_EQ(FolderBytes(folder.Path()), InstalledByTheScreen(c)) << "the files differ from the screen's";

        const Listing listing = ListingOf(RunPlain(folder.Path(), {"--list"}).standardOutput);
        ASSERT_EQ(listing.slotLines.size(), 11u);
        const std::string& line = listing.slotLines[static_cast<std::size_t>(c.slot - 1)];
        EXPECT_NE(line.find(" 'Insel'-51:00"), std::string::npos) << line;
        // A slot that was filled keeps its old files as a complete backup.
        EXPECT_EQ(line.find("Sicherung vollständig") != std::string::npos, c.slot != 2) << line;
    }
}

// On a terminal the question is a line on standard error, answered by a line.
TEST(Actions, OnATerminalInstallAsksAndTakesTheLanguagesAnswer) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::string question;
        // An answer that is not accepted brings the question again, so the number of answers is
        // also the number of times the question must appear.
        std::vector<std::string> answers;  // typed one after the other, each after the question
        int status;
        bool installed;
    };
    const std::string german = "Soll #17   'Römerland'-12:05 durch 'Insel'-51:00 ersetzt werden? (j/n) ";
    const std::string english = "Replace #17   'Römerland'-12:05 by 'Insel'-51:00? (y/n) ";
    // A whole word and a capital letter are accepted, as "ja" and "N" show; "x" and an empty line
    // are not. With the English locale "j" loses its meaning and only "y" agrees. A refusal ends
    // with status 1.
    const Case cases[] = {
        {"j after an answer that is none", {}, german, {"x", "", "ja"}, 0, true},
        {"n", {}, german, {"N"}, 1, false},
        {"English: j is no answer, y is", {"LC_ALL=en_US.UTF-8"}, english, {"j", "y"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("s2slot-actions");
        Fill(folder, Content::Sample);
        const auto before = FolderBytes(folder.Path());
        PtyTerminal terminal(ProgramWith(folder.Path(), {"--install", "0", "--slot", "3"}, c.environment));
        std::size_t asked = 0;
        for (const std::string& answer : c.answers) {
            ++asked;
            // Counting the questions matters because the earlier ones stay in the output: a mere
            // search would succeed at once for the second answer, and it would be typed before the
            // program asks again.
            ASSERT_TRUE(terminal.WaitUntil(
                [&] {
                    std::size_t count = 0;
                    // Stepping on by one after a hit is enough to count it once, since the
                    // question cannot begin again inside itself.
                    for (std::size_t at = 0; (at = terminal.Output().find(c.question, at)) != std::string::npos; ++at)
                        ++count;
                    return count == asked;
                },
                Patience))
                << terminal.Output();
            terminal.Type(answer + "\n");
        }
        const auto status = terminal.WaitForExit(Patience);
        ASSERT_TRUE(status.has_value()) << terminal.Dump();
        EXPECT_EQ(status->ShellStatus(), c.status) << terminal.Output();
        // Checks both directions: an agreed installation must change the folder and a refused one
        // must leave every byte as it was.
        EXPECT_EQ(FolderBytes(folder.Path()) != before, c.installed);
        if (!c.installed) {
            // The text is German, which fits because the only refused case runs without the
            // English locale.
            EXPECT_NE(terminal.Output().find("s2slot: nichts geändert"), std::string::npos) << terminal.Output();
        }
    }
}

// All of these end with status 2, in contrast to the 1 of a question answered with no or a folder
// in use.
TEST(Actions, RefusalsChangeNothingAndEndWithTheirStatus) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string error;  // a line standard error holds
    };
    const Case cases[] = {
        {"an unknown number",
         {"--install", "16", "--slot", "1", "--yes"},
         2,
         "s2slot: '16': kein neuer Spielstand dieses Namens oder dieser Nummer; siehe \"s2slot --list\""},
        {"an unknown name",
         {"--install", "cntrl099.das", "--slot", "1", "--yes"},
         2,
         "s2slot: 'cntrl099.das': kein neuer Spielstand dieses Namens oder dieser Nummer; siehe \"s2slot --list\""},
        {"slot 0",
         {"--install", "0", "--slot", "0", "--yes"},
         2,
         "s2slot: '0': kein Spielstandplatz; die Plätze sind 1 bis 11"},
        {"slot 12",
         {"--install", "0", "--slot", "12", "--yes"},
         2,
         "s2slot: '12': kein Spielstandplatz; die Plätze sind 1 bis 11"},
        {"a missing component file",
         {"--install", "4", "--slot", "1", "--yes"},
         2,
         "s2slot: 'trans005.das' nicht gefunden"},
        {"no --yes without a terminal",
         {"--install", "0", "--slot", "1"},
         2,
         "s2slot: --install fragt vorher, und ohne Terminal kann niemand antworten: mit --yes ohne Frage"},
        {"a slot without backups", {"--restore", "1", "--yes"}, 2, "s2slot: 'cntrl900.bak' nicht gefunden"},
        {"--renumber without --yes",
         {"--renumber"},
         2,
         "s2slot: --renumber fragt vorher, und ohne Terminal kann niemand antworten: mit --yes ohne Frage"},
        {"no dir.dat", {"--list"}, 2, "s2slot: 'dir.dat': No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("s2slot-actions");
        Fill(folder, Content::Sample);
        // The case is recognised by its error text, so a new case whose message mentions dir.dat
        // would lose the file as well. The removal must come before the snapshot, or it would look
        // like a change made by the program.
        if (c.error.find("dir.dat") != std::string::npos) fs::remove(folder / "dir.dat");
        const auto before = FolderBytes(folder.Path());
        const Outcome run = RunPlain(folder.Path(), c.arguments);
        EXPECT_EQ(run.status, c.status);
        const std::vector<std::string> lines = LinesOf(run.standardError);
        // The message must be a complete line of standard error, but other lines may stand beside
        // it.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.error), lines.end()) << run.standardError;
        EXPECT_EQ(FolderBytes(folder.Path()), before);
    }
}

// A file that would grow past the file-size limit is a short write, as on
// the screen: the report and its status, and the slot put back as it was.
TEST(Actions, InstallPastTheFileSizeLimitIsAShortWriteAndPutsTheSlotBack) {
    ScratchFolder folder("s2slot-actions");
    Fill(folder, Content::Sample);
    // Source 0 includes world001.das. At 300,000 bytes it is larger than the limit of 200,000 set
    // below, so its copy in the slot cannot be written in full. The test makes the file itself,
    // before the limited program starts.
    drive::GrowFile(folder / "world001.das", 300000, 'w');
    const auto before = FolderBytes(folder.Path());
    Launch launch = ProgramWith(folder.Path(), {"--install", "0", "--slot", "3", "--yes"});
    launch.fileSizeLimit = 200000;
    const PlainRun run = RunWithoutTerminal(launch, Patience);
    ASSERT_TRUE(run.status.has_value());
    EXPECT_EQ(run.status->ShellStatus(), 101) << run.status->Describe() << run.standardError;
    // The report goes to standard output and only its beginning is compared; what follows "at" is
    // left open. The error's number, 101, is also the exit status.
    EXPECT_EQ(run.standardOutput.rfind("Runtime error 101 at ", 0), 0u) << run.standardOutput;
    // The whole folder is compared, so new backups and any files already replaced must have been
    // taken back, not just the one that fell short.
    EXPECT_EQ(FolderBytes(folder.Path()), before);
}

// Every action holds the folder as the screen does: while the screen runs
// there, each is refused with status 1, and nothing changes.
TEST(Actions, ASecondProgramOnTheFolderIsRefused) {
    ScratchFolder folder("s2slot-actions");
    Fill(folder, Content::Sample);
    const auto screen = StartScreen(folder.Path());
    // Taken after the screen has started, so that anything its start may do to the folder is
    // already part of the snapshot.
    const auto before = FolderBytes(folder.Path());
    // Reading actions are refused like writing ones. "--yes" is given where an action would ask,
    // so that the refusal cannot be the one for the missing answer, which has status 2.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--list"},
                                                      {"--install", "0", "--slot", "1", "--yes"},
                                                      {"--renumber", "--yes"},
                                                      {"--check"}}) {
        SCOPED_TRACE(arguments.front());
        const Outcome run = RunPlain(folder.Path(), arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(
            run.standardError.rfind("s2slot: in diesem Spielstandverzeichnis arbeitet schon ein anderes s2slot", 0), 0u)
            << run.standardError;
        EXPECT_EQ(FolderBytes(folder.Path()), before);
    }
    Quit(*screen);
}

// --- --restore -----------------------------------------------------------

// After an installation into slot 3, --restore 3 writes what b and j write,
// and asks on a terminal as the screen does, naming where the title comes from.
TEST(Actions, RestoreWritesWhatBAndJWrite) {
    // One folder for the keys, one for --restore with --yes, and one for the question on a
    // terminal. All three receive the same installation first, so they start out equal and must
    // end equal.
    ScratchFolder byKey("s2slot-actions"), byAction("s2slot-actions"), asked("s2slot-actions");
    for (const ScratchFolder* folder : {&byKey, &byAction, &asked}) {
        Fill(*folder, Content::Sample);
        ASSERT_EQ(RunPlain(folder->Path(), {"--install", "0", "--slot", "3", "--yes"}).status, 0);
    }
    const auto screen = StartScreen(byKey.Path());
    screen->Press(Key::Tab);
    EXPECT_TRUE(screen->WaitUntil([&] { return LightRedFrom(*screen, 7, 43); }, Patience));
    // Two steps down from slot 1 reach slot 3 on row 9, where the restored title is awaited later.
    for (int row = 1; row <= 2; ++row) {
        screen->Press(Key::Down);
        EXPECT_TRUE(screen->WaitUntil([&] { return LightRedFrom(*screen, 7 + row, 43); }, Patience)) << screen->Dump();
    }
    screen->Type("b");
    EXPECT_TRUE(screen->WaitUntil([&] { return screen->FindRow("ersetzt werden?  (j/n)") != -1; }, Patience))
        << screen->Dump();
    screen->Type("j");
    EXPECT_TRUE(screen->WaitUntil(
        [&] { return screen->Text(9, 43, 30).find("'Römerland'-12:05") != std::string::npos; }, Patience))
        << screen->Dump();
    Quit(*screen);

    const auto installed = FolderBytes(byAction.Path());
    // The refused attempt runs first on the same folder; the comparison after it shows that the
    // backup is still untouched for the real run.
    const Outcome unasked = RunPlain(byAction.Path(), {"--restore", "3"});
    EXPECT_EQ(unasked.status, 2);
    EXPECT_EQ(unasked.standardError,
              "s2slot: --restore fragt vorher, und ohne Terminal kann niemand antworten: mit --yes ohne Frage\n");
    EXPECT_EQ(FolderBytes(byAction.Path()), installed);
    const Outcome run = RunPlain(byAction.Path(), {"--restore", "3", "--yes"});
    ASSERT_EQ(run.status, 0) << run.standardError;
    // Unlike --install, which reports its 15 steps on standard error, a successful restore prints
    // nothing.
    EXPECT_EQ(run.standardOutput + run.standardError, "");
    EXPECT_EQ(FolderBytes(byAction.Path()), FolderBytes(byKey.Path()));

    PtyTerminal terminal(ProgramWith(asked.Path(), {"--restore=3"}));
    // Both sides carry #17: the installation replaced the slot's title but kept its number, so
    // only the title tells the two states apart.
    const std::string question =
        "Soll #17   'Insel'-51:00 durch #17   'Römerland'-12:05 (aus der Sicherung) ersetzt werden? (j/n) ";
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.Output().find(question) != std::string::npos; }, Patience))
        << terminal.Output();
    terminal.Type("j\n");
    const auto status = terminal.WaitForExit(Patience);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->ShellStatus(), 0);
    // Compared with the folder treated by keys, so an answered question must lead to the same
    // bytes as --yes.
    EXPECT_EQ(FolderBytes(asked.Path()), FolderBytes(byKey.Path()));
}

// --- --renumber ----------------------------------------------------------

TEST(Actions, RenumberWritesWhatTheKeyWrites) {
    // Two copies of the sample, one renumbered by key and one by the action; equal bytes at the
    // end are the proof.
    ScratchFolder byKey("s2slot-actions"), byAction("s2slot-actions");
    Fill(byKey, Content::Sample);
    Fill(byAction, Content::Sample);
    const auto screen = StartScreen(byKey.Path());
    screen->Type("r");
    // r draws nothing: q may follow once dir.dat says the slots are renumbered.
    EXPECT_TRUE(screen->WaitUntil(
        [&] { return drive::ReadBytes(byKey / "dir.dat").substr(0, 4) == test::Int32Bytes(11); }, Patience));
    // Ends the screen before byKey is read, so the comparison below sees the folder as the program
    // leaves it.
    Quit(*screen);
    const Outcome run = RunPlain(byAction.Path(), {"--renumber", "--yes"});
    ASSERT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput + run.standardError, "");
    EXPECT_EQ(FolderBytes(byAction.Path()), FolderBytes(byKey.Path()));
    const Outcome json = RunPlain(byAction.Path(), {"--json"});
    EXPECT_NE(json.standardOutput.find("\"lastSaveNumber\": 11\n"), std::string::npos) << json.standardOutput;
    // Slot 2 is empty in the sample. Renumbering gives it the number 2 like its neighbours, and
    // since the number decides, it is listed as filled afterwards.
    EXPECT_NE(json.standardOutput.find("{\"slot\": 2, \"files\": \"901\", \"filled\": true, \"saveNumber\": 2,"),
              std::string::npos)
        << json.standardOutput;
}

// --- --check -------------------------------------------------------------

TEST(Actions, CheckFindsNothingInACleanFolder) {
    // The crowded folder has 202 sources and no slot files: neither a source beyond the tables'
    // 201 entries nor an empty slot without files is a finding.
    for (const Content content : {Content::Sample, Content::Crowded}) {
        ScratchFolder folder("s2slot-actions");
        Fill(folder, content);
        const Outcome run = RunPlain(folder.Path(), {"--check"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput + run.standardError, "");
    }
}

TEST(Actions, CheckNamesEachLeftoverInOneLineAndChangesNothing) {
    const fs::path sample = S2SLOT_SAMPLE_DIR;
    struct Case {
        const char* what;
        // A std::function and not a function pointer, because the lambdas made by copy carry the
        // two file names with them.
        std::function<void(const fs::path&)> leave;
        std::string line;  // the start of the one line
    };
    const auto copy = [&](const std::string& from, const std::string& to) {
        // Captures by value: from and to are gone when copy returns, while the lambda is called
        // later, inside the loop.
        return [=](const fs::path& folder) { fs::copy_file(folder / from, folder / to); };
    };
    // Each case disturbs the sample in one way only. Platz 3 stands for the files 902, Platz 6 for
    // 905 and Platz 2 for 901. The case twin needs a file system on which Cntrl900.dat and
    // cntrl900.dat are two files.
    const Case cases[] = {
        {"a journal", [](const fs::path& f) { WriteBytes(f / "s2slot.jnl", "kaputt"); },
         "s2slot: 's2slot.jnl': eine Änderung wurde abgebrochen;"},
        {"a pending journal", [](const fs::path& f) { WriteBytes(f / "s2slot.jnt", ""); },
         "s2slot: 's2slot.jnt': eine Änderung wurde abgebrochen;"},
        {"a kept journal", [](const fs::path& f) { WriteBytes(f / "s2slot07.jnl", "alt"); },
         "s2slot: 's2slot07.jnl': ein aufgehobenes Journal"},
        {"a new copy", copy("cntrl001.das", "conti902.s2n"), "s2slot: 'conti902.s2n': die neue Kopie"},
        {"a parked backup", copy("cntrl902.dat", "cntrl902.s2o"),
         "s2slot: 'cntrl902.s2o': eine ältere Sicherungskopie"},
        {"some backups", copy("cntrl902.dat", "cntrl902.bak"),
         "s2slot: Platz 3 (cntrl902.bak ... mails902.bak): nur 1 der sieben Sicherungskopien sind da;"},
        {"a filled slot's file missing", [](const fs::path& f) { fs::remove(f / "world905.dat"); },
         "s2slot: Platz 6 (cntrl905.dat ... mails905.dat): dir.dat nennt ihn belegt, aber 1 der sieben Dateien "
         "fehlen"},
        {"an empty slot's file", copy("cntrl900.dat", "deskt901.dat"),
         "s2slot: Platz 2 (cntrl901.dat ... mails901.dat): dir.dat nennt ihn leer"},
        {"a case twin", copy("cntrl900.dat", "Cntrl900.dat"),
         "s2slot: 'cntrl900.dat': 2 Dateien haben diesen Namen in anderer Groß- und Kleinschreibung"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder("s2slot-actions");
        Fill(folder, Content::Sample);
        c.leave(folder.Path());
        // Taken after the leftover has been made, so that only what the check itself does could
        // make a difference.
        const auto before = FolderBytes(folder.Path());
        const Outcome run = RunPlain(folder.Path(), {"--check"});
        EXPECT_EQ(run.status, 1);
        // Findings are the action's result and go to standard output; the status of 1 tells a
        // script that there are some.
        EXPECT_EQ(run.standardError, "");
        const std::vector<std::string> lines = LinesOf(run.standardOutput);
        // Exactly one line: a leftover must not be reported a second time under another heading,
        // for instance a parked backup as an incomplete set.
        ASSERT_EQ(lines.size(), 1u) << run.standardOutput;
        // Finding the text at position 0 means the line starts with it; the advice that may follow
        // is not compared.
        EXPECT_EQ(lines.front().rfind(c.line, 0), 0u) << lines.front();
        EXPECT_EQ(FolderBytes(folder.Path()), before) << "the check changed the folder";
    }
}

}  // namespace
}  // namespace s2::e2e
