// A run of the program ends on every way out with the host given back: after
// q, after a run-time error, and after failures that no file call reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <system_error>

#include "app/session.hpp"
#include "install/journal.hpp"
#include "platform/dos/runtime_error.hpp"
#include "support/test_host.hpp"

namespace s2::test {
namespace {

// Presses q, or fails in the way the test asks, on the first look at the keyboard.
class FailingHost : public PcHost {
public:
    // An empty function means no failure: the host then presses q, so the run ends normally unless
    // dir.dat itself stops it.
    explicit FailingHost(std::function<void()> failure) : failure_(std::move(failure)) {}
    // A failure throws, so the key press after it is not reached and the exception passes up into
    // RunSession, which has to turn it into a status.
    void Service(Pc& pc) override {
        if (failure_) failure_();
        pc.keyboard.Push('q', 0x10);
    }
    // Counts calls instead of setting a flag, so a host given back twice shows as 2 and fails the
    // check just as 0 does.
    void Restore() override { ++restores; }
    int restores = 0;

private:
    std::function<void()> failure_;
};

// A save directory with one source savegame, with or without dir.dat.
void MakeSaveDirectory(const TempDir& dir, bool withDirDat) {
    WriteSourceSet(dir.Path(), "001.das", "Insel", 1'468'800);
    // Leaving dir.dat out is itself a way to fail: with no failure set in the host, the run then
    // ends with status 2 instead of 0.
    if (withDirDat) WriteFile(dir / "dir.dat", DirDatBytes(0, {}));
}

TEST(Session, EveryWayOutGivesTheHostBack) {
    struct Case {
        const char* name;
        bool withDirDat;
        std::function<void()> failure;
        int status;
    };
    // Running out of memory ends with 203, the same status as the HeapOverflow stop in the next
    // test. The last two cases both give 1: the io_error inside the filesystem_error does not
    // reach the status, and the thrown int derives from no class, so a handler for std::exception
    // alone would let it through.
    const std::vector<Case> cases = {
        {"q", true, nullptr, 0},
        {"a run-time error (dir.dat missing)", false, nullptr, 2},
        {"out of memory", true, [] { throw std::bad_alloc(); }, 203},
        {"a file system failure of the library", true,
         [] { throw std::filesystem::filesystem_error("cannot", std::make_error_code(std::errc::io_error)); }, 1},
        {"something that is no exception class", true, [] { throw 42; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the dir.dat of one case from turning up in the next,
        // where it may have to be absent.
        TempDir dir;
        MakeSaveDirectory(dir, c.withDirDat);
        DosFiles files("/", dir.Path().generic_string());
        FailingHost host(c.failure);
        // EXPECT and not ASSERT, so that a wrong status still lets the restore count below be
        // checked.
        EXPECT_EQ(RunSession(host, files, Texts()), c.status);
        EXPECT_EQ(host.restores, 1) << "the host was not given back exactly once";
    }
}

// After the report one line on standard error names the file and says in the
// system's words what went wrong; a stop that no file call explains has none.
TEST(Session, ARunTimeErrorIsFollowedByTheFileAndTheHostsWords) {
    struct Case {
        const char* name;
        bool withDirDat;
        std::function<void()> failure;
        int status;
        std::string line;       // "" for no line; a line ending in ": " is followed by the system's words
        std::string hint = "";  // the line after it
        // An empty list selects German, so the cases that leave this out expect German wording.
        std::vector<std::string> languages = {};
        // The mark for "leave it whole" is -1 because 0 is a real case, the empty dir.dat.
        int dirDatSize = -1;  // dir.dat cut to this many bytes
    };
    const std::string germanHint =
        "s2slot: hier ist kein Spielstandverzeichnis von SIEDLER2 (dir.dat fehlt); im Spielstandverzeichnis "
        "starten oder es angeben: s2slot VERZEICHNIS\n";
    const std::string englishHint =
        "s2slot: this is not a SIEDLER2 save directory (dir.dat is missing); start s2slot in the save directory "
        "or name it: s2slot DIRECTORY\n";
    const std::string tooShortGerman =
        "s2slot: 'dir.dat': die Datei ist zu kurz (abgeschnitten oder keine Datei des Spiels)\n";
    const std::string tooShortEnglish =
        "s2slot: 'dir.dat': the file is too short (cut off, or not one of the game's files)\n";
    // The members are filled by position, so a case that names a language has to write out the
    // hint before it, even an empty one. A line ending in ": " is used where the words come from
    // the real system and differ by platform; the cases that throw a prepared cause bring their
    // own words and can be compared whole.
    const std::vector<Case> cases = {
        {"dir.dat missing", false, nullptr, 2, "s2slot: 'dir.dat': ", germanHint},
        {"dir.dat missing, in English", false, nullptr, 2, "s2slot: 'dir.dat': ", englishHint, {"en"}},
        {"dir.dat missing later on: no hint", true,
         [] {
             // The same code and file as the missing dir.dat above, but raised once the session is
             // running. With an empty hint the whole of standard error must equal the one line, so
             // a hint printed here would fail the case.
             RuntimeError error(DosCode::FileNotFound, CodeLocation{});
             error.cause = DosFailure{DosCode::FileNotFound, 2, "No such file or directory", "dir.dat"};
             throw error;
         },
         2, "s2slot: 'dir.dat': No such file or directory\n"},
        {"a stop that names its cause", true,
         [] {
             // The code given to RuntimeError decides the status, here 5, while the cause supplies
             // the line: its file name and the system's words.
             RuntimeError error(DosCode::AccessDenied, CodeLocation{});
             error.cause = DosFailure{DosCode::AccessDenied, 13, "Permission denied", "conti903.dat"};
             throw error;
         },
         5, "s2slot: 'conti903.dat': Permission denied\n"},
        {"a short read, which the system has no words for",
         true,
         [] {
             // With no words in the cause the text has to come from Texts, so this one follows the
             // user's language.
             RuntimeError error(DosCode::ShortRead, CodeLocation{});
             error.cause = DosFailure{DosCode::ShortRead, 0, "", "cntrl217.das"};
             throw error;
         },
         100,
         "s2slot: 'cntrl217.das': the file is too short (cut off, or not one of the game's files)\n",
         "",
         {"en"}},
        {"a short write, in German", true,
         [] {
             RuntimeError error(DosCode::ShortWrite, CodeLocation{});
             error.cause = DosFailure{DosCode::ShortWrite, 0, "", "dir.dat"};
             throw error;
         },
         101, "s2slot: 'dir.dat': die Datei ließ sich nicht vollständig schreiben\n"},
        {"a stop no file call explains", true, [] { Stop(DosCode::HeapOverflow); }, 203, ""},
        {"a refusal says why in the user's language",
         true,
         [] {
             // The status stays 5 as for any denied access; the refusal picks the sentence that
             // replaces the empty system words.
             RuntimeError error(DosCode::AccessDenied, CodeLocation{});
             error.cause = DosFailure{DosCode::AccessDenied, 0, "", "dir.dat"};
             error.refusal = Refusal::IsALink;
             throw error;
         },
         5,
         "s2slot: 'dir.dat': is a symbolic link; s2slot writes through no link\n",
         "",
         {"en"}},
        {"a refusal in German", true,
         [] {
             RuntimeError error(DosCode::AccessDenied, CodeLocation{});
             error.cause = DosFailure{DosCode::AccessDenied, 0, "", "cntrl904.s2o"};
             error.refusal = Refusal::LeftOver;
             throw error;
         },
         5,
         "s2slot: 'cntrl904.s2o': von einer abgebrochenen Installation übrig; bitte aus dem Spielstandverzeichnis "
         "nehmen\n"},
        {"an empty dir.dat", true, nullptr, 100, tooShortGerman, "", {}, 0},
        {"a dir.dat of 100 bytes", true, nullptr, 100, tooShortEnglish, "", {"en"}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MakeSaveDirectory(dir, c.withDirDat);
        // Both sizes used, 0 and 100, are below the 631 bytes read from dir.dat, so the session's
        // own read fails with 100 and no failure in the host is needed.
        if (c.dirDatSize >= 0) std::filesystem::resize_file(dir / "dir.dat", static_cast<std::uintmax_t>(c.dirDatSize));
        DosFiles files("/", dir.Path().generic_string());
        FailingHost host(c.failure);
        // GoogleTest allows one capture of a stream at a time, so both are started before the run
        // and both are fetched before the first ASSERT, which could leave the test early.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunSession(host, files, Texts::ForLanguages(c.languages)), c.status);
        const std::string report = testing::internal::GetCapturedStdout();
        std::string errors = testing::internal::GetCapturedStderr();
        // The hint is checked at the end of the output and then cut off, so that the checks below
        // see just the line before it. The size check must come first: without it the unsigned
        // subtraction would wrap around on a shorter output.
        if (!c.hint.empty()) {
            ASSERT_GE(errors.size(), c.hint.size()) << errors;
            EXPECT_EQ(errors.substr(errors.size() - c.hint.size()), c.hint) << errors;
            errors.resize(errors.size() - c.hint.size());
        }
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the report begins with these words.
        EXPECT_EQ(report.rfind("Runtime error ", 0), 0u) << report;
        // The empty line is handled first because back() on an empty string is undefined.
        if (c.line.empty()) {
            EXPECT_EQ(errors, "");
        } else if (c.line.back() == ' ') {
            EXPECT_EQ(errors.rfind(c.line, 0), 0u) << errors;
            // The prefix and a newline alone make exactly size + 1 characters, so anything longer
            // holds at least one character of the system's words.
            EXPECT_GT(errors.size(), c.line.size() + 1) << "the system's words are missing";
            // The first newline must also be the last character. This holds only because the hint,
            // which has a newline of its own, was removed above.
            EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
        } else {
            EXPECT_EQ(errors, c.line);
        }
    }
}

// What a start found and kept is said once the host is given back, in the
// user's language, and the program runs as usual.
TEST(Session, WhatTheStartKeptIsSaidAfterTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> languages;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"German",
         {},
         "s2slot: 'cntrl904.dat' hat sich geändert, seit eine Installation in Spielstand 904 abgebrochen wurde; das "
         "Spielstandverzeichnis bleibt, wie es ist, und das Journal ist als 's2slot01.jnl' aufgehoben: den Spielstand "
         "im "
         "Spiel prüfen, dann diese Datei löschen\n"},
        {"English",
         {"en"},
         "s2slot: 'cntrl904.dat' has changed since an installation into slot 904 was cut off; the save directory is "
         "left "
         "as it is and the journal is kept as 's2slot01.jnl': check the slot in the game, then delete that file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MakeSaveDirectory(dir, true);
        // A journal of an installation into slot 904 whose new copy is not the file there.
        WriteFile(dir / "cntrl904.dat", "the game's own save");
        JournalRecord record;
        // Slot 4 is the one whose files carry the number 904. The rest of the record keeps its
        // defaults, which do not describe the text just written to cntrl904.dat.
        record.slot = 4;
        const auto bytes = EncodeJournal(record);
        // Built from iterators, so zero bytes in the encoded journal are kept and do not end the
        // string.
        WriteFile(dir / "s2slot.jnl", std::string(bytes.begin(), bytes.end()));
        DosFiles files("/", dir.Path().generic_string());
        FailingHost host(nullptr);
        testing::internal::CaptureStderr();
        // The kept journal is no failure: the host presses q and the status is still 0.
        EXPECT_EQ(RunSession(host, files, Texts::ForLanguages(c.languages)), 0);
        // An exact comparison, so the run may put nothing else on standard error.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_TRUE(std::filesystem::exists(dir / "s2slot01.jnl"));
    }
}

// A file the cut-off installation left and that is gone since is said to be
// gone, not changed.
TEST(Session, AFileGoneSinceTheCutIsSaidToBeGone) {
    // Built by hand and passed straight to WriteNotices, so that the wording is tested without a
    // session or a directory. The strings are the file, the slot number and the name the journal
    // was kept under.
    const Notices notices = {{Notice::Kind::StrangerGone, "cntrl904.dat", "904", "s2slot01.jnl", "", ""}};
    struct Case {
        std::vector<std::string> languages;
        std::string line;
    };
    // The braced list lives until the loop ends, so the reference to each case stays valid.
    for (const Case& c : {Case{{},
                               "s2slot: 'cntrl904.dat' fehlt, seit eine Installation in Spielstand 904 abgebrochen "
                               "wurde; das Spielstandverzeichnis bleibt, wie es ist, und das Journal ist als "
                               "'s2slot01.jnl' aufgehoben: den Spielstand im Spiel prüfen, dann diese Datei löschen\n"},
                          Case{{"en"},
                               "s2slot: 'cntrl904.dat' is gone since an installation into slot 904 was cut off; the "
                               "save directory is left as it is and the journal is kept as 's2slot01.jnl': check the "
                               "slot in the game, then delete that file\n"}}) {
        SCOPED_TRACE(c.languages.empty() ? "German" : "English");
        testing::internal::CaptureStderr();
        WriteNotices(notices, Texts::ForLanguages(c.languages));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

}  // namespace
}  // namespace s2::test
