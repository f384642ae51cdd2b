// The backup and copy of the slot's seven files: block arithmetic, the
// player-mode markers, the one generation of backups, the progress lines, and
// the failures that stop the copy with the slot's files put back.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/install_screen.hpp"
#include "install/slot_transaction.hpp"
#include "platform/dos/runtime_error.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

using Folder = std::map<std::string, std::string>;

// Component k of source 001, and of slot 900 unless another is named.
std::string Source(int k) { return SourceFileName(k); }
std::string SlotFile(int k, int slot = 0) { return SlotFileName(k, slot); }
std::string Backup(int k, int slot = 0) { return BackupFileName(k, slot); }

// The source savegame 001 ('Insel'), an empty dir.dat, and the program started.
void Prepare(TestProgram& p, std::size_t componentSize = 700) {
    WriteSourceSet(p.dir.Path(), "001.das", "Insel", 1'468'800, componentSize);
    WriteFile(p.dir / "dir.dat", DirDatBytes(0, {}));
    p.Start();
}

// RETURN, j, and the main loop until the script is used up.
void Install(TestProgram& p) {
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    EXPECT_FALSE(p.RunLoop());
}

std::string WithByte(std::string bytes, std::size_t offset, std::uint8_t value) {
    if (offset < bytes.size()) bytes[offset] = static_cast<char>(value);
    return bytes;
}

// What component k of source 001 becomes in the slot in one-player mode.
std::string Installed(const TestProgram& p, int k) {
    const std::string source = ReadFile(p.dir / Source(k));
    if (k == 1) return WithByte(source, 120, 2);
    if (k == 7) return WithByte(source, 9, 0);
    return source;
}

// Counts the reads, writes and host copies of the file services.
struct TransferCounter {
    int reads = 0, writes = 0, copies = 0;
    void Attach(DosFiles& files) {
        files.Seams().faultHook = [this](DosOperation operation, std::uint64_t) -> std::uint16_t {
            if (operation == DosOperation::Read) ++reads;
            if (operation == DosOperation::Write) ++writes;
            if (operation == DosOperation::Copy) ++copies;
            return 0;
        };
    }
};

// ------------------------------------------------------------- block arithmetic

// The first block of each file passes through the 64000-byte buffer, which
// carries the marker; what follows up to the next 4096-byte boundary goes
// in one small read and write, and whatever follows that in one copy of the
// host's, which then starts on a page of its own.
TEST(SlotFileCopy, FirstBlockThroughTheBufferThenToAPageTheRestInOneCopy) {
    struct Case {
        std::size_t size;
        int toPage;  // the small read and write after the first block
        int copies;
    };
    const std::vector<Case> cases = {{0, 0, 0},      {1, 0, 0},      {63'999, 0, 0}, {64'000, 0, 0},
                                     {64'001, 1, 0}, {65'536, 1, 0}, {65'537, 1, 1}, {128'000, 1, 1}};
    for (const Case& c : cases) {
        for (int k : {2, 7}) {  // a plain component and the mails file with its marker at 9
            SCOPED_TRACE(std::to_string(c.size) + " bytes in " + Source(k));
            TestProgram p;
            Prepare(p);
            WriteFile(p.dir / Source(k), FillerBytes(c.size, 9));
            TransferCounter counter;
            counter.Attach(p.files);
            Install(p);
            EXPECT_EQ(ReadFile(p.dir / SlotFile(k)), Installed(p, k));
            // Each source's first block is read once, for the copy and the
            // journal's evidence of it; dir.dat once. The journal, each first
            // block and dir.dat's changed bytes are one write each; the kept
            // records, made here, are one write of both copies, and the
            // second copy is written again with dir.dat.
            EXPECT_EQ(counter.reads, 7 + 1 + c.toPage);
            EXPECT_EQ(counter.writes, 1 + 7 + 1 + 2 + c.toPage);
            EXPECT_EQ(counter.copies, c.copies);
        }
    }
}

// The markers sit in the first block only: the same offsets one block further
// on are game data and are copied as they are.
TEST(SlotFileCopy, MarkersBeyondTheFirstBlockAreLeftAlone) {
    TestProgram p;
    std::string cntrl = CntrlBytes("Insel", 1'468'800, 64'000 + 600);
    cntrl[120] = cntrl[64'000 + 120] = 0x55;
    std::string mails = FillerBytes(64'100, 7);
    mails[9] = mails[64'000 + 9] = 0x55;
    WriteSourceSet(p.dir.Path(), "001.das", "Insel", 1'468'800);
    WriteFile(p.dir / "cntrl001.das", cntrl);
    WriteFile(p.dir / "mails001.das", mails);
    WriteFile(p.dir / "dir.dat", DirDatBytes(0, {}));
    p.Start();
    Install(p);
    EXPECT_EQ(ReadFile(p.dir / "cntrl900.dat"), WithByte(cntrl, 120, 2));
    EXPECT_EQ(ReadFile(p.dir / "mails900.dat"), WithByte(mails, 9, 0));
    EXPECT_EQ(ReadFile(p.dir / "cntrl001.das"), cntrl) << "the source is only read";
    EXPECT_EQ(ReadFile(p.dir / "mails001.das"), mails);
}

TEST(SlotFileCopy, FilesTooShortForTheMarkerAreCopiedUnchanged) {
    struct Case {
        int component;
        std::size_t size;
        bool marked;
    };
    const std::vector<Case> cases = {{1, 120, false}, {1, 121, true}, {7, 0, false}, {7, 9, false}, {7, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Source(c.component) + " of " + std::to_string(c.size) + " bytes");
        TestProgram p;
        Prepare(p);
        // A cntrl file this short could not be listed; it shrinks after the scan.
        const std::string source(c.size, '\x55');
        WriteFile(p.dir / Source(c.component), source);
        Install(p);
        const std::string copy = ReadFile(p.dir / SlotFile(c.component));
        EXPECT_EQ(copy.size(), c.size);
        const std::size_t offset = c.component == 1 ? 120 : 9;
        EXPECT_EQ(copy, c.marked ? WithByte(source, offset, c.component == 1 ? 2 : 0) : source);
    }
}

TEST(SlotFileCopy, PlayerModeMarkersWhateverTheSourceHeld) {
    struct Case {
        const char* name;
        std::vector<char> modeKeys;
        std::uint8_t sourceCntrl, sourceMails;
        std::uint8_t cntrl, mails;
    };
    const std::vector<Case> cases = {
        {"one player", {}, 0x55, 0x55, 2, 0},
        {"one player, markers already 2 and 0", {}, 2, 0, 2, 0},
        {"two players", {'2'}, 0x55, 0x55, 1, 1},
        {"two players, markers already 1 and 1", {'2'}, 1, 1, 1, 1},
        {"two players, then one again", {'2', '1'}, 1, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        WriteSourceSet(p.dir.Path(), "001.das", "Insel", 1'468'800);
        const std::string cntrl = WithByte(ReadFile(p.dir / "cntrl001.das"), 120, c.sourceCntrl);
        const std::string mails = WithByte(ReadFile(p.dir / "mails001.das"), 9, c.sourceMails);
        WriteFile(p.dir / "cntrl001.das", cntrl);
        WriteFile(p.dir / "mails001.das", mails);
        WriteFile(p.dir / "dir.dat", DirDatBytes(0, {}));
        p.Start();
        for (char key : c.modeKeys) p.Press(Key::Char(key));
        Install(p);
        EXPECT_EQ(ReadFile(p.dir / "cntrl900.dat"), WithByte(cntrl, 120, c.cntrl));
        EXPECT_EQ(ReadFile(p.dir / "mails900.dat"), WithByte(mails, 9, c.mails));
        for (int k = 2; k <= 6; ++k) EXPECT_EQ(ReadFile(p.dir / SlotFile(k)), ReadFile(p.dir / Source(k)));
    }
}

// ---------------------------------------------------------------------- backups

std::string OldSlotBytes(int k) { return "old savegame, component " + std::to_string(k); }
std::string OlderBackupBytes(int k) { return "older backup, component " + std::to_string(k); }

TEST(SlotFileCopy, OneGenerationOfBackups) {
    struct Case {
        const char* name;
        std::vector<int> slotFiles;  // components with a .dat before
        std::vector<int> backups;    // components with a .bak before
    };
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7};
    const std::vector<Case> cases = {
        {"files and older backups", all, all}, {"files, no backups", all, {}},
        {"only older backups", {}, all},       {"nothing", {}, {}},
        {"some of each", {1, 7}, {2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        for (int k : c.slotFiles) WriteFile(p.dir / SlotFile(k), OldSlotBytes(k));
        for (int k : c.backups) WriteFile(p.dir / Backup(k), OlderBackupBytes(k));
        WriteFile(p.dir / SlotFile(1, 1), "slot 901 is not touched");
        WriteFile(p.dir / Backup(1, 1), "nor is its backup");
        Prepare(p);
        Folder expected = FolderContents(p.dir.Path());
        Install(p);

        for (int k = 1; k <= 7; ++k) {
            expected[SlotFile(k)] = Installed(p, k);
            expected.erase(Backup(k));
        }
        for (int k : c.slotFiles) expected[Backup(k)] = OldSlotBytes(k);
        Folder actual = FolderContents(p.dir.Path());
        // dir.dat and the kept records have tests of their own.
        expected.erase("dir.dat");
        actual.erase("dir.dat");
        actual.erase("s2slot.bkr");
        EXPECT_EQ(actual, expected);
    }
}

TEST(SlotFileCopy, InstallingTwiceKeepsOnlyTheFirstInstallationAsBackup) {
    TestProgram p;
    WriteSourceSet(p.dir.Path(), "002.das", "Berge", 29'280, 900);
    for (int k = 1; k <= 7; ++k) WriteFile(p.dir / SlotFile(k), OldSlotBytes(k));
    Prepare(p);
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    p.Press(Key::Down);  // source 002
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    EXPECT_FALSE(p.RunLoop());
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(SlotFile(k));
        std::string second = ReadFile(p.dir / SourceFileName(k, "002.das"));
        if (k == 1) second = WithByte(second, 120, 2);
        if (k == 7) second = WithByte(second, 9, 0);
        EXPECT_EQ(ReadFile(p.dir / SlotFile(k)), second);
        EXPECT_EQ(ReadFile(p.dir / Backup(k)), Installed(p, k)) << "the first installation's copy";
    }
    EXPECT_EQ(FileNames(p.dir.Path()).size(), 14u + 1u + 14u + 1u)
        << "two sources, dir.dat, seven .dat, seven .bak, the kept records";
}

// ---------------------------------------------------------------- progress lines

// The progress lines are read off the screen whenever a file operation runs
// while the frame stands, so each line is seen with the operations it
// announces; the older backup is deleted before its line appears.
TEST(SlotFileCopy, ProgressLinesNameTheFilesWithoutTheSaveDirectory) {
    TestProgram p;
    std::filesystem::create_directories(p.dir / "BP" / "SIEDLER2");
    std::filesystem::create_directories(p.dir / "SIEDLER2" / "SAVE");
    const auto save = p.dir / "SIEDLER2" / "SAVE";
    WriteSourceSet(save, "001.das", "Insel", 1'468'800);
    WriteFile(save / "dir.dat", DirDatBytes(0, {}));
    WriteFile(save / "cntrl902.bak", "older backup");
    DosFiles development(p.dir.Path().generic_string(), (p.dir / "BP" / "SIEDLER2").generic_string());
    p.state = std::make_unique<ProgramState>(p.pc, development);
    p.Start();
    ASSERT_EQ(p.state->SaveDirPrefix, "C:\\SIEDLER2\\SAVE\\");
    p.Press(Key::Tab);
    p.Press(Key::Down);
    p.Press(Key::Down);  // slot 2, files ...902

    // What the terminal is given to show before each slow step.
    std::vector<std::string> shown;
    p.host.onRefresh = [&](const Pc& pc) {
        std::string interior;
        for (int row = 10; row <= 13; ++row) interior += ScreenText(pc.video, 19, row, 42) + "|";
        shown.push_back(interior);
    };
    Install(p);

    auto frame = [](const std::string& first, const std::string& second) {
        std::string text = " " + first;
        text.resize(42, ' ');
        std::string next = " " + second;
        next.resize(42, ' ');
        return text + "|" + next + "|" + std::string(42, ' ') + "|" + std::string(42, ' ') + "|";
    };
    std::vector<std::string> expected;
    for (int k = 1; k <= 7; ++k) {
        expected.push_back(frame("Erstelle Sicherungskopie", Backup(k, 2)));
        expected.push_back(frame("Erstelle Spielstanddatei", SlotFile(k, 2)));
    }
    expected.push_back(frame("Korrigiere Dir.dat", ""));
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(std::filesystem::exists(save / "mails902.dat"));
}

// ---------------------------------------------------------------------- failures

TEST(SlotFileCopy, NoBufferEndsTheProgramBeforeAnyFileChanges) {
    TestProgram p;
    for (int k = 1; k <= 7; ++k) WriteFile(p.dir / SlotFile(k), OldSlotBytes(k));
    WriteFile(p.dir / Backup(3), OlderBackupBytes(3));
    Prepare(p);
    const Folder before = FolderContents(p.dir.Path());
    const std::uint64_t operations = p.files.Seams().operationCount;
    p.pc.heap.failNext = true;
    p.Press(Key::Return);
    p.Press(Key::Char('j'));
    try {
        p.RunLoop();
        ADD_FAILURE() << "the program went on";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code, 203);
        EXPECT_EQ(ErrorReport(error).substr(0, 21), "Runtime error 203 at ");
    }
    EXPECT_EQ(FolderContents(p.dir.Path()), before);
    EXPECT_EQ(p.files.Seams().operationCount - operations, 14u) << "only the seven probes and their closes";
}

// A read-only file counts as absent. A read-only backup is therefore not
// deleted and the slot file cannot take its name; a read-only slot file is not
// moved and cannot be created over. Either way the program stops with 5 after
// putting the slot's files back, the older backups included.
TEST(SlotFileCopy, ReadOnlyBackupOrSlotFileStopsWithTheSlotPutBack) {
    struct Case {
        const char* name;
        std::string readOnly;
    };
    const std::vector<Case> cases = {
        {"read-only backup of conti", Backup(2)},
        {"read-only slot file compy", SlotFile(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram p;
        for (int k = 1; k <= 7; ++k) {
            WriteFile(p.dir / SlotFile(k), OldSlotBytes(k));
            WriteFile(p.dir / Backup(k), OlderBackupBytes(k));
        }
        MakeReadOnly(p.dir / c.readOnly);
        Prepare(p);
        const Folder expected = FolderContents(p.dir.Path());
        p.Press(Key::Return);
        p.Press(Key::Char('j'));
        try {
            p.RunLoop();
            ADD_FAILURE() << "the installation went through";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(error.code, 5);
        }
        EXPECT_EQ(FolderContents(p.dir.Path()), expected);
        EXPECT_EQ(p.files.OpenFileCount(), 0u);
    }
}

}  // namespace
}  // namespace s2::test
