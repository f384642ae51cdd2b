// The scan for source savegames: what it lists, in which order, the display
// line of each, and how a bad cntrl file stops the program.

#include "catalogue/source_scan.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/runtime_error.hpp"
#include "support/test_host.hpp"

namespace s2 {
namespace {

using test::CntrlBytes;
using test::TempDir;
using test::WriteFile;

// A save directory in a temporary folder, with the DOS services rooted there.
struct ScanFixture {
    // Must stay first: members are built in declaration order, and files takes its root from
    // dir.Path(). On the way out the order is reversed, so files is gone before the folder's
    // object is.
    TempDir dir;
    DosFiles files{dir.Path().string(), dir.Path().string()};
    SourceTables tables;  // zeroed, as at start-up

    // The prefix brings its own trailing backslash, as in "SAVE\\"; the empty default searches the
    // root of the temporary folder itself.
    void Scan(std::string_view prefix = "") { ScanSourceSaves(files, DosPath(prefix), tables); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // SourceLastIndex is the index of the last entry, not a count, hence the <=. With -1 the
        // loop does not run and the list is empty.
        for (int i = 0; i <= tables.SourceLastIndex; ++i)
            names.push_back(tables.SourceFileNames[static_cast<std::size_t>(i)].Str());
        return names;
    }
    std::string Line(int i) const { return tables.SourceLines[static_cast<std::size_t>(i)].Str(); }
};

// The format must take exactly one int. The buffer holds 31 characters and the zero byte;
// "cntrl%03d.das" with 7 gives "cntrl007.das".
std::string Numbered(const char* format, int n) {
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// True for "HH:MM" with at least two hour digits, optionally after a minus sign.
bool IsClock(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    const std::size_t colon = text.find(':');
    // The npos test comes first because npos + 3 would wrap round. The size test demands exactly
    // two minute digits: "100:00" has its colon at 3 and 6 characters. A second colon is refused
    // by the digit loop.
    if (colon == std::string_view::npos || colon < 2 || text.size() != colon + 3) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != colon && (text[i] < '0' || text[i] > '9')) return false;
    // The minutes' tens digit may be at most 5, so "00:60" is no clock. The size test has made
    // sure that this character exists.
    return text[colon + 1] <= '5';
}

// Units of 1/480 minute for a play time of h hours and m minutes.
constexpr std::int32_t Units(std::int32_t hours, std::int32_t minutes) { return (hours * 60 + minutes) * 480; }

// The clock part alone; the tests put the quoted name and the dash before it. Two tests share the
// table: one calls MakeSourceLine directly, the other goes through cntrl files.
struct PlayTimeCase {
    std::int32_t playTime;
    const char* shown;
};
// 480 units make a minute: 29,280 / 480 = 61 minutes, shown as 01:01. INT32_MAX gives 4,473,924
// whole minutes, which is 74,565 hours and 24 minutes. The magnitude of INT32_MIN is one unit
// larger, does not fit an int32_t, and falls in the same minute.
const PlayTimeCase PlayTimeCases[] = {
    {0, "00:00"},
    {479, "00:00"},  // the division truncates
    {480, "00:01"},
    {29'280, "01:01"},
    {287'999, "09:59"},
    {1'468'800, "51:00"},
    {Units(99, 59) + 479, "99:59"},
    {Units(100, 0), "100:00"},  // from 100 hours on every hour digit is shown
    {Units(123, 5), "123:05"},
    {INT32_MAX, "74565:24"},
    {-1, "-00:00"},  // negative: "-" and the magnitude's HH:MM
    {-479, "-00:00"},
    {-480, "-00:01"},
    {-29'280, "-01:01"},
    {INT32_MIN, "-74565:24"},
};

TEST(SourceLine, PlayTimeShowsAsHoursAndMinutes) {
    for (const PlayTimeCase& c : PlayTimeCases) {
        SCOPED_TRACE("play time " + std::to_string(c.playTime));
        EXPECT_EQ(MakeSourceLine("Insel", c.playTime), std::string("'Insel'-") + c.shown);
    }
}

// The file number is the table index, padded to two digits so that the order by name is the
// table's order. Unpadded, cntrl10.das would sort before cntrl2.das and line i would belong to
// another case.
TEST(SourceLine, PlayTimeIsTakenFromOffsetZeroOfEachCntrlFile) {
    ScanFixture f;
    const int count = static_cast<int>(std::size(PlayTimeCases));
    for (int i = 0; i < count; ++i)
        WriteFile(f.dir / Numbered("cntrl%02d.das", i), CntrlBytes("Insel", PlayTimeCases[i].playTime));
    f.Scan();
    ASSERT_EQ(f.tables.SourceLastIndex, count - 1);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("play time " + std::to_string(PlayTimeCases[i].playTime));
        EXPECT_EQ(f.Line(i), std::string("'Insel'-") + PlayTimeCases[i].shown);
    }
}

// The fixed part is 23 characters: 20 of name, two quotes and the dash. The longest clock,
// "-74565:24", adds nine, so 32 is the most these values need.
TEST(SourceLine, NeverLongerThanFiftyAndNeverCut) {
    const std::string fullName(20, '\xDB');
    std::vector<std::int32_t> playTimes = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0};
    // Takes every power of two an int32_t can hold, the value just below it, and both negated. Bit
    // 31 is left out because 1 << 31 is not a positive int32_t. Bit 0 yields 0 twice, which does
    // no harm.
    for (int bit = 0; bit < 31; ++bit) {
        const std::int32_t power = static_cast<std::int32_t>(1u << bit);
        playTimes.insert(playTimes.end(), {power, power - 1, -power, 1 - power});
    }
    for (std::int32_t playTime : playTimes) {
        SCOPED_TRACE("play time " + std::to_string(playTime));
        const std::string line = MakeSourceLine(fullName, playTime).Str();
        EXPECT_LE(line.size(), 50u);
        // An ASSERT, because substr(23) below throws on a line shorter than 23 characters. A clock
        // that had been cut would then fail IsClock.
        ASSERT_EQ(line.substr(0, 23), "'" + fullName + "'-");
        EXPECT_TRUE(IsClock(line.substr(23))) << line.substr(23);
    }
}

TEST(SourceName, TakenFromTheSaveNameFieldUpToItsFirstZeroByte) {
    struct Case {
        const char* what;
        // Cases with a zero byte inside need the std::string constructor with a length; from a
        // plain literal the string would end at that zero.
        std::string saveName;  // the bytes put at offset 557 (zero-padded to 20)
        std::string shown;
    };
    const Case cases[] = {
        {"all 20 bytes used", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"first byte zero", std::string("\0Insel", 6), ""},
        {"zero in the middle", std::string("Rom\0Karthago", 12), "Rom"},
        {"spaces and quotes", "Die 'Insel' \"2\"", "Die 'Insel' \"2\""},
        {"leading and trailing spaces", "  Rom  ", "  Rom  "},
        {"code page 437 bytes", "\x8Egypten \x81", "\x8Egypten \x81"},
    };
    ScanFixture f;
    const int count = static_cast<int>(std::size(cases));
    for (int i = 0; i < count; ++i) {
        std::string bytes = CntrlBytes(cases[i].saveName, 29'280);
        // The field covers offsets 557 to 576. In the 20-byte case no zero byte stands before the
        // X, so a name read one byte too far would show it.
        bytes[577] = 'X';  // the byte after the field is never part of the name
        WriteFile(f.dir / Numbered("cntrl%d.das", i), bytes);
    }
    f.Scan();
    ASSERT_EQ(f.tables.SourceLastIndex, count - 1);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(f.Line(i), "'" + cases[i].shown + "'-01:01");
    }
}

// 578 bytes is exactly the header: the last name byte is the file's last byte.
TEST(SourceName, CntrlFileOfExactlyTheHeaderSizeIsRead) {
    ScanFixture f;
    WriteFile(f.dir / "cntrl1.das", CntrlBytes("12345678901234567890", 480, 578));
    f.Scan();
    ASSERT_EQ(f.tables.SourceLastIndex, 0);
    EXPECT_EQ(f.Line(0), "'12345678901234567890'-00:01");
}

// The files are written in the reverse of the expected order, so a listing in order of creation
// fails. The names come back in the spelling on disk, not in one common case.
TEST(SourceScan, ListsMatchingFilesByNameIgnoringCaseAsTheSearchSpelledThem) {
    ScanFixture f;
    for (const char* name : {"cntrlC.das", "cntrlB.das", "CNTRLA.DAS", "CNTRL.DAS"})
        WriteFile(f.dir / name, CntrlBytes(name, 0));
    // Neighbours that the pattern cntrl*.das must not pick up.
    for (const char* name : {"cntrl900.dat", "cntrl1.bak", "conti.das", "xcntrl.das", "cntrlong-name.das", "cntrl"})
        WriteFile(f.dir / name, "short");
    std::filesystem::create_directory(f.dir / "cntrl.dir");
    // The neighbours hold five bytes, fewer than the header needs, so opening one of them would
    // end the scan with an error instead of just adding a line.
    f.Scan();
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"CNTRL.DAS", "CNTRLA.DAS", "cntrlB.das", "cntrlC.das"}));
    EXPECT_EQ(f.Line(0), "'CNTRL.DAS'-00:00");
    EXPECT_EQ(f.Line(3), "'cntrlC.das'-00:00");
}

TEST(SourceScan, NamesAreSearchedAndOpenedUnderThePrefix) {
    ScanFixture f;
    std::filesystem::create_directory(f.dir / "Save");
    WriteFile(f.dir / "Save" / "cntrl2.das", CntrlBytes("Zwei", 480));
    WriteFile(f.dir / "Save" / "cntrl1.das", CntrlBytes("Eins", 960));
    WriteFile(f.dir / "cntrl0.das", "too short: opening it would stop the scan");
    // The folder is called "Save" and the prefix says "SAVE": directories are found without regard
    // to case too. The names listed afterwards do not include the prefix.
    f.Scan("SAVE\\");
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"cntrl1.das", "cntrl2.das"}));
    EXPECT_EQ(f.Line(0), "'Eins'-00:02");
    EXPECT_EQ(f.Line(1), "'Zwei'-00:01");
}

TEST(SourceScan, NothingFoundLeavesMinusOne) {
    struct Case {
        const char* what;
        const char* prefix;
    };
    const Case cases[] = {
        {"no matching file", ""},
        {"save directory missing", "NOWHERE\\"},
        {"prefix through a file", "CNTRL900.DAT\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case: its tables start zeroed, so a last index of -1 can only
        // have been set by this scan.
        ScanFixture f;
        WriteFile(f.dir / "cntrl900.dat", CntrlBytes("Slot", 0));
        WriteFile(f.dir / "conti1.das", "x");
        f.Scan(c.prefix);
        EXPECT_EQ(f.tables.SourceLastIndex, -1);
    }
}

// The tables hold 201 entries; later matches are neither listed nor opened,
// which the short files behind the 201st would reveal.
TEST(SourceScan, ListsAtMost201Savegames) {
    for (int present : {200, 201, 202, 205}) {
        SCOPED_TRACE(std::to_string(present) + " matching files");
        ScanFixture f;
        for (int i = 0; i < present; ++i)
            WriteFile(f.dir / Numbered("cntrl%03d.das", i),
                      i < SourceCapacity ? CntrlBytes(Numbered("Nr %d", i), i * 480) : std::string("short"));
        f.Scan();
        const int listed = std::min(present, SourceCapacity);
        // With 205 files present the minimum is 201 and the last index 200; with 200 files it is
        // 199.
        ASSERT_EQ(f.tables.SourceLastIndex, listed - 1);
        for (int i = 0; i < listed; ++i) {
            ASSERT_EQ(f.tables.SourceFileNames[static_cast<std::size_t>(i)], Numbered("cntrl%03d.das", i));
            // Source i has played i minutes, so entry 125 must read "'Nr 125'-02:05". This ties
            // each line to its own file and not merely to the count.
            ASSERT_EQ(f.Line(i),
                      "'" + Numbered("Nr %d", i) + "'-" + Numbered("%02d:", i / 60) + Numbered("%02d", i % 60));
        }
    }
}

TEST(SourceScan, ListsTheDirectoryOnceWhateverItHolds) {
    ScanFixture f;
    for (int i = 0; i < SourceCapacity; ++i) WriteFile(f.dir / Numbered("cntrl%03d.das", i), CntrlBytes("Insel", 0));
    for (int i = 0; i < 400; ++i) WriteFile(f.dir / Numbered("other%03d.txt", i), "x");
    f.Scan();
    EXPECT_EQ(f.tables.SourceLastIndex, SourceCapacity - 1);
    // One pass over the directory must serve all 201 matches and the 400 other names. The next
    // check makes sure that no cntrl file stays open.
    EXPECT_EQ(f.files.Seams().directoryReads, 1u);
    EXPECT_EQ(f.files.OpenFileCount(), 0u);
}

TEST(SourceScan, UnreadableCntrlFileStopsWithItsCode) {
    struct Case {
        const char* what;
        std::uint16_t code;
        // A plain function pointer is enough here, since none of the lambdas captures anything.
        void (*make)(const std::filesystem::path& file);
    };
    const Case cases[] = {
        {"one byte short of the header", 100,
         [](const std::filesystem::path& file) { WriteFile(file, CntrlBytes("Insel", 0, 577)); }},
        {"empty", 100, [](const std::filesystem::path& file) { WriteFile(file, ""); }},
        {"read-only", 5,
         [](const std::filesystem::path& file) {
             WriteFile(file, CntrlBytes("Insel", 0));
             test::MakeReadOnly(file);
         }},
        {"a directory", 5, [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanFixture f;
        // This file sorts before cntrlX.das and is whole, so the scan meets the bad one only after
        // a success and must still stop.
        WriteFile(f.dir / "cntrlA.das", CntrlBytes("Gut", 0));
        c.make(f.dir / "cntrlX.das");
        try {
            f.Scan();
            // Reached only if Scan returns. An exception of another type leaves the try block
            // uncaught here, and the test framework reports it as a failure.
            ADD_FAILURE() << "the scan did not stop";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(error.code, c.code);
        }
    }
}

}  // namespace
}  // namespace s2
