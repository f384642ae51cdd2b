/*
 * Carries out one action on the save directory and turns its outcome into an exit status.
 * RunAction holds the directory and calls Act, which sends a check straight to CheckFolder; for
 * the rest it first runs recovery, then reads sources and slots into Panes and hands these to the
 * chosen action. Installing and restoring split into a plan and a run, and missing files are
 * refused before the run. Lists, findings and run-time error reports go to standard output,
 * questions, progress and refusals to standard error. Run-time errors travel as exceptions to
 * RunAction, which picks the status for them.
 */
#include "app/actions.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/json_text.hpp"
#include "app/save_directory_hold.hpp"
#include "app/session.hpp"
#include "app/shell.hpp"
#include "catalogue/slot_directory.hpp"
#include "catalogue/source_scan.hpp"
#include "install/file_evidence.hpp"
#include "install/journal.hpp"
#include "install/slot_restore.hpp"
#include "install/slot_transaction.hpp"
#include "platform/dos/runtime_error.hpp"
#include "platform/host/process_endings.hpp"
#include "platform/host/user_conventions.hpp"
#include "platform/pc/cp437.hpp"

namespace s2 {
namespace {

// Also the status when a list or the findings could not be written to standard output.
constexpr int StatusNotDone = 1;  // --check found something, or the question was answered no
constexpr int StatusRefused = 2;  // as a refused command line

// Text as the screen holds it (code page 437) in UTF-8, glyph for glyph.
std::string Utf8Of(std::string_view screen) {
    std::string text;
    for (const char c : screen) AppendUtf8(text, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
    return text;
}

// The result is a view into the caller's text, so that text must outlive it. "  ab " has its first
// other character at 2 and its last at 3, which gives two characters from 2 on; a text of blanks
// alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text after blanks up to width cells, as a column of a list.
std::string Padded(std::string text, std::size_t width) {
    // Cells are counted, not bytes: a glyph outside ASCII takes two or more bytes in UTF-8, and
    // size() would leave its column too narrow. A text wider than the column is returned whole.
    const std::size_t cells = Utf8Cells(text);
    if (cells < width) text.append(width - cells, ' ');
    return text;
}

std::string RightAligned(int number, std::size_t width) {
    std::string text = std::to_string(number);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

void Say(std::string_view text) { WriteUserText(stderr, text); }

// What the two panes show: the sources as the left one lists them, the
// slots as the right one does.
struct Panes {
    SourceTables sources;
    SlotTables slots;
};

// How many of the slot's seven names in that role are taken.
int PresentCount(DosFiles& files, const DosPath& prefix, int slot, ComponentRole role) {
    int count = 0;
    // Components are numbered from 1 but slots from 0, here and in the other loops over a slot's
    // files.
    for (int k = 1; k <= ComponentCount; ++k)
        if (LookUp(files, InSaveDirectory(prefix, ComponentFileName(k, slot, role).View())).present) ++count;
    return count;
}

// Six of the seven backups count as no backup here; CheckFolder reports such a partial set.
bool HasCompleteBackup(DosFiles& files, const DosPath& prefix, int slot) {
    return PresentCount(files, prefix, slot, ComponentRole::Backup) == ComponentCount;
}

// "cntrl900.dat ... mails900.dat": the slot's seven names in that role.
std::string SlotNames(int slot, ComponentRole role) {
    return ComponentFileName(CntrlComponent, slot, role).Str() + " ... " +
           ComponentFileName(MailsComponent, slot, role).Str();
}

std::string ListText(DosFiles& files, const DosPath& prefix, const Panes& panes, const Texts& texts) {
    std::string text(texts.Utf8(TextId::ListSources));
    // SourceLastIndex is the last valid index, not a count: -1 means no sources, which prints 0
    // and skips the loop below.
    text += std::to_string(panes.sources.SourceLastIndex + 1) + ")\n";
    for (int i = 0; i <= panes.sources.SourceLastIndex; ++i) {
        const auto index = static_cast<std::size_t>(i);
        text += RightAligned(i, 3) + " " + Padded(Utf8Of(panes.sources.SourceFileNames[index].View()), 12) + " " +
                Utf8Of(panes.sources.SourceLines[index].View()) + "\n";
    }
    text += texts.Utf8(TextId::ListSlots);
    text += '\n';
    for (int slot = 0; slot < SlotCount; ++slot) {
        std::string line = RightAligned(slot + 1, 3) + " " + Utf8Of(panes.slots.SlotLines[slot].View());
        // The mark costs seven lookups for each slot. The line is first padded to 44 cells, 4 for
        // the number with its blank and 40 for the slot's line, so that the marks stand under each
        // other.
        if (HasCompleteBackup(files, prefix, slot))
            line = Padded(std::move(line), 4 + 40) + "  " + std::string(texts.Utf8(TextId::ListBackups));
        text += line + "\n";
    }
    return text;
}

std::string JsonText(DosFiles& files, const DosPath& prefix, const Panes& panes) {
    std::string text = "{\n  \"sources\": [";
    for (int i = 0; i <= panes.sources.SourceLastIndex; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // The comma goes in front of every element but the first, since JSON allows none after the
        // last.
        text += i == 0 ? "\n" : ",\n";
        text += "    {\"index\": " + std::to_string(i) +
                ", \"file\": " + JsonString(Utf8Of(panes.sources.SourceFileNames[index].View())) +
                ", \"line\": " + JsonString(Utf8Of(panes.sources.SourceLines[index].View())) + "}";
    }
    // With no sources the bracket closes on the line that opened it, giving "sources": [].
    text += panes.sources.SourceLastIndex < 0 ? "],\n" : "\n  ],\n";
    text += "  \"slots\": [";
    for (int slot = 0; slot < SlotCount; ++slot) {
        const SlotRecord& record = panes.slots.SlotDirectory.SlotRecords[static_cast<std::size_t>(slot)];
        // Save number 0 marks an empty slot. Its label and title are then written as empty strings
        // and the record's title bytes are not read, while the keys stay, so that a script finds
        // the same ones in every slot.
        const std::int32_t saveNumber = SaveNumberOf(record);
        const bool filled = saveNumber != 0;
        text += slot == 0 ? "\n" : ",\n";
        text += "    {\"slot\": " + std::to_string(slot + 1) +
                ", \"files\": " + JsonString(SlotFileNumbers[static_cast<std::size_t>(slot)]) +
                ", \"filled\": " + (filled ? "true" : "false") + ", \"saveNumber\": " + std::to_string(saveNumber) +
                ", \"label\": " + JsonString(filled ? Utf8Of(SlotLabel(saveNumber).View()) : "") + ", \"title\": " +
                JsonString(filled ? Utf8Of(SlotTitleText(record.data() + DirDat::TitleOffset).View()) : "") +
                ", \"line\": " + JsonString(Utf8Of(panes.slots.SlotLines[slot].View())) +
                ", \"backups\": " + (HasCompleteBackup(files, prefix, slot) ? "true" : "false") + "}";
    }
    text += "\n  ],\n  \"lastSaveNumber\": " + std::to_string(panes.slots.SlotDirectory.LastSaveNumber) + "\n}\n";
    return text;
}

enum class Answer : std::uint8_t { Yes, No, NoOneToAsk };

// Changes the ASCII letters alone, whatever the locale: 'j' is 106 and becomes 74, 'J'. Other
// bytes pass unchanged, so both sides of a comparison must go through it.
std::uint8_t UpperCase(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c; }

// The question as a line on standard error, answered by a line on standard
// input: its first character that is no blank, j or n (y or n in English) in
// either case, as the screen's question takes them; anything else asks
// again, and the input's end is no.
Answer Ask(const Texts& texts, const std::string& question, bool yes, Answerer answerer) {
    // The yes option is looked at before the terminal, so a script that gives it gets past the
    // question; without it and without a terminal nothing is read from standard input.
    if (yes) return Answer::Yes;
    if (answerer == Answerer::None) return Answer::NoOneToAsk;
    // The keys come from the texts, so they follow the language; the first character of each text
    // counts, and neither text may be empty.
    const std::uint8_t yesKey = UpperCase(static_cast<std::uint8_t>(texts.Screen(TextId::AnswerYes)[0]));
    const std::uint8_t noKey = UpperCase(static_cast<std::uint8_t>(texts.Screen(TextId::AnswerNo)[0]));
    for (;;) {
        Say(question);
        std::string line;
        // Declared outside the reading loop because its last value tells a finished line from the
        // end of the input, which is tested after the line has been judged.
        int c = 0;
        while ((c = std::getc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        // A last line that ends without Enter is still judged: "j" and then the end of the input
        // is a yes where j is the yes key. The carriage return is skipped so that a line holding
        // nothing else counts as blank.
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            const std::uint8_t key = UpperCase(static_cast<std::uint8_t>(line[first]));
            if (key == yesKey) return Answer::Yes;
            if (key == noKey) return Answer::No;
        }
        // Without this test a closed input would repeat the question forever.
        if (c == EOF) {
            // No Enter was typed, so the line break is written here, before the message that
            // follows.
            Say("\n");
            return Answer::No;
        }
    }
}

// The status of an answer that is no yes, after the line that says so.
int NotAnswered(const Texts& texts, Answer answer, std::string_view option) {
    // Having no one to ask is a refusal of the command line, status 2, and names the option that
    // needs the yes; a no from a person is status 1.
    if (answer == Answer::NoOneToAsk) {
        Say(FormatText(texts.Utf8(TextId::ActionNeedsYes), {option}));
        return StatusRefused;
    }
    Say(texts.Utf8(TextId::NothingChanged));
    return StatusNotDone;
}

// The source --install names: the index --list shows, or the cntrl file's
// name, in its letter case first and then in any; -1 for none.
int FindSource(const SourceTables& sources, std::string_view given) {
    // Three digits at most keep std::stoi far from overflow. Such a text is taken as an index and
    // not tried as a name: "12" with a last index of 5 gives -1.
    if (!given.empty() && given.size() <= 3 &&
        std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int index = std::stoi(std::string(given));
        return index <= sources.SourceLastIndex ? index : -1;
    }
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    int anyCase = -1;
    // Running from the end lets a lower index overwrite a higher one, so among names that match in
    // any case the first in the list wins. An exact match returns at once, even when an any-case
    // match was already noted.
    for (int i = sources.SourceLastIndex; i >= 0; --i) {
        const std::string_view name = sources.SourceFileNames[static_cast<std::size_t>(i)].View();
        if (name == given) return i;
        if (name.size() == given.size() &&
            std::equal(name.begin(), name.end(), given.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
            anyCase = i;
    }
    return anyCase;
}

// A file opens for reading and writing, as the screen's check of a source's files asks.
bool Exists(DosFiles& files, const DosPath& path) {
    // The open itself is the test, so a file that is there but may not be written counts as not
    // found.
    FileHandle handle = -1;
    if (files.Open(path.View(), handle) != DosCode::Ok) return false;
    Check(files.Close(handle));
    return true;
}

// The progress frame's lines, one a line on standard error.
class ProgressLines : public InstallProgress {
public:
    // Keeps a reference, so the texts must outlive the object.
    explicit ProgressLines(const Texts& texts) : texts_(texts) {}
    void Show(InstallStep step, std::string_view name) override {
        switch (step) {
            case InstallStep::MakingBackup: Line(TextId::MakingBackup, name); break;
            case InstallStep::MakingSlotFile: Line(TextId::MakingSlotFile, name); break;
            case InstallStep::UpdatingDirectory: Line(TextId::UpdatingDirectory, {}); break;
        }
    }

private:
    void Line(TextId id, std::string_view name) {
        std::string line = "s2slot: " + std::string(texts_.Utf8(id));
        // The step that updates the directory passes no name, and the line then ends after the
        // text without a trailing blank.
        if (!name.empty()) {
            line += ' ';
            line += Utf8Of(name);
        }
        line += '\n';
        Say(line);
    }
    const Texts& texts_;
};

// Gets from the option's texts to a request in steps that can each still stop: find the source,
// ask, check the component files. The directory is changed in the last call, RunInstallation.
int Install(DosFiles& files, const DosPath& prefix, const Panes& panes, const Texts& texts,
            const ActionOptions& options, Answerer answerer, Notices& notices, Heap& heap) {
    const int source = FindSource(panes.sources, options.source);
    if (source < 0) {
        Say(FormatText(texts.Utf8(TextId::NoSuchSource), {Quoted(options.source)}));
        return StatusRefused;
    }
    // The option counts from 1 and the tables from 0, so --slot 3 is index 2. A slot of 0, the
    // value for "not given", would index before the table; CompleteActionOptions must have refused
    // it earlier.
    const int slot = options.slot - 1;
    const SlotLine& slotLine = panes.slots.SlotLines[static_cast<std::size_t>(slot)];
    const SourceLine& sourceLine = panes.sources.SourceLines[static_cast<std::size_t>(source)];
    const Answer answer =
        Ask(texts,
            FormatText(texts.Utf8(TextId::QuestionLine), {Utf8Of(Trimmed(slotLine.View())), Utf8Of(sourceLine.View())}),
            options.yes, answerer);
    if (answer != Answer::Yes) return NotAnswered(texts, answer, "--install");

    const FileName& cntrlName = panes.sources.SourceFileNames[static_cast<std::size_t>(source)];
    // The loop goes on after a missing file, so that one run names all that are missing instead of
    // one at a time.
    bool complete = true;
    for (int k = 1; k <= ComponentCount; ++k) {
        const FileName componentName = SourceComponentName(cntrlName.View(), k);
        if (Exists(files, InSaveDirectory(prefix, componentName.View()))) continue;
        Say("s2slot: " + Quoted(Utf8Of(componentName.View())) + std::string(texts.Utf8(TextId::NotFound)) + "\n");
        complete = false;
    }
    if (!complete) {
        Say("s2slot: " + std::string(texts.Utf8(TextId::Aborted)) + "\n");
        // DOS error 2, the same number as StatusRefused, so a script sees a refusal either way.
        return DosCode::FileNotFound;
    }

    InstallRequest request;
    request.slot = slot;
    request.sourceCntrlName = cntrlName;
    // Copies at most one character less than the title holds, leaving the last element as it was:
    // with room for 41, a line of 50 gives 40.
    std::copy_n(sourceLine.View().begin(), std::min(sourceLine.Length(), request.title.size() - 1),
                request.title.begin());
    // The slot's state is taken from the line that was shown in the question, so the plan rests on
    // what the person agreed to.
    request.slotState = SlotStateOf(slotLine);
    request.lastSaveNumber = panes.slots.SlotDirectory.LastSaveNumber;
    // Players not given is 0 and falls to one player with 1.
    request.playerMode = options.players == 2 ? Players::Two : Players::One;
    // The block below is a bare view of this buffer, so the buffer has to live until
    // RunInstallation has returned.
    const std::unique_ptr<std::uint8_t[]> buffer = TakeCopyBuffer(heap);
    const CopyBlock copyBuffer(buffer.get(), CopyBufferSize);
    ProgressLines progress(texts);
    // Taken after the question, so the wait for an answer can still be broken off, and kept until
    // the return, so that planning and running are covered together.
    const EndingsHeld held;
    const InstallPlan plan = PlanInstallation(files, prefix, request, copyBuffer);
    RunInstallation(files, prefix, plan, copyBuffer, progress, notices, heap);
    return 0;
}

// The screen's b without the screen: the question names the slot's line
// and the line it gets back; a slot without its backups is refused as a
// source without its files is.
int Restore(DosFiles& files, const DosPath& prefix, Panes& panes, const Texts& texts, const ActionOptions& options,
            Answerer answerer, Notices& notices, Heap& heap) {
    // From the row, counted from 1, to the index, counted from 0.
    const int slot = options.restoreSlot - 1;
    const std::unique_ptr<std::uint8_t[]> buffer = TakeCopyBuffer(heap);
    RestorePlan plan;
    {
        // The block ends the hold with the planning, so it does not last through the question; a
        // second hold covers the run.
        const EndingsHeld held;
        plan = PlanRestore(files, prefix, slot, CopyBlock(buffer.get(), CopyBufferSize));
    }
    // Nothing has been asked yet, so a person is not made to confirm a restore that cannot be
    // done.
    if (!plan.Possible()) {
        for (const FileName& name : plan.missingBackups)
            Say("s2slot: " + Quoted(Utf8Of(name.View())) + std::string(texts.Utf8(TextId::NotFound)) + "\n");
        Say("s2slot: " + std::string(texts.Utf8(TextId::Aborted)) + "\n");
        return DosCode::FileNotFound;
    }
    // Built from the record the plan would write back, so the question shows the line as the pane
    // would show it afterwards.
    const SlotLine restored = SlotLineOf(plan.RestoredRecord(), texts.Screen(TextId::EmptySlot));
    // The question also tells where the title comes from; when the plan does not keep the recorded
    // one, it names the slot's cntrl backup.
    const std::string from =
        plan.title == RestoredTitle::Kept
            ? std::string(texts.Utf8(TextId::RestoreFromBackup))
            : FormatText(texts.Utf8(TextId::RestoreTitleFrom), {BackupComponentName(CntrlComponent, slot).View()});
    const SlotLine& slotLine = panes.slots.SlotLines[static_cast<std::size_t>(slot)];
    const Answer answer =
        Ask(texts,
            FormatText(texts.Utf8(TextId::QuestionLine),
                       {Utf8Of(Trimmed(slotLine.View())), Utf8Of(Trimmed(restored.View())) + " (" + from + ")"}),
            options.yes, answerer);
    if (answer != Answer::Yes) return NotAnswered(texts, answer, "--restore");
    const EndingsHeld held;
    RunRestore(files, prefix, plan, notices, heap);
    return 0;
}

// Passes on the slot directory that Act loaded after recovery. It names no files beforehand, so
// the question is the one point where it can stop.
int Renumber(DosFiles& files, const DosPath& prefix, Panes& panes, const Texts& texts, const ActionOptions& options,
             Answerer answerer, Heap& heap) {
    const Answer answer = Ask(texts, std::string(texts.Utf8(TextId::RenumberQuestion)), options.yes, answerer);
    if (answer != Answer::Yes) return NotAnswered(texts, answer, "--renumber");
    const EndingsHeld held;
    RenumberSlots(files, prefix, panes.slots.SlotDirectory, heap);
    return 0;
}

// Names that differ only in letter case, each with how many spell it.
std::map<std::string, std::size_t> CaseTwins(DosFiles& files, const DosPath& prefix) {
    std::map<std::string, std::size_t> twins;
    std::string name;
    // Any result but Ok ends the walk, so a folder without files gives an empty map.
    for (std::uint16_t result = files.FindFirst(InSaveDirectory(prefix, "*.*").View(), DosAttribute::All, name);
         result == DosCode::Ok; result = files.FindNext(name)) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        // The lower-case name is the key for all spellings. With SAVE.DAT and save.dat the first
        // one met is stored with 2, and the second is skipped here, so the pair is reported once.
        if (twins.contains(lower)) continue;
        const DosEntry entry = LookUp(files, InSaveDirectory(prefix, name));
        if (entry.spellings > 1) twins[lower] = entry.spellings;
    }
    return twins;
}

// Looks at the folder and changes nothing: one line on standard output for
// each thing found; 0 when nothing was, 1 otherwise.
int CheckFolder(DosFiles& files, const DosPath& prefix, const Texts& texts) {
    // Findings are gathered first and written together at the end, so a run-time error halfway
    // leaves no partial list on standard output; whether there are any also decides the status.
    std::vector<std::string> findings;
    const auto found = [&](TextId id, std::initializer_list<std::string_view> arguments) {
        findings.push_back(FormatText(texts.Utf8(id), arguments));
    };
    const auto present = [&](std::string_view name) { return LookUp(files, InSaveDirectory(prefix, name)).present; };

    // A journal under its own name is a change that the next start puts
    // right; the new copies and older backups it names are its own then.
    bool journaled = false;
    for (const std::string_view journal : {JournalFileName, PendingJournalFileName}) {
        if (!present(journal)) continue;
        // Either journal is enough to silence the reports on new copies and parked files below.
        journaled = true;
        found(TextId::CheckJournal, {Quoted(journal)});
    }
    // Two digits in every name: 7 gives s2slot07.jnl and 42 gives s2slot42.jnl.
    for (int number = 1; number <= 99; ++number) {
        const std::string kept = std::string("s2slot") + (number < 10 ? "0" : "") + std::to_string(number) + ".jnl";
        if (present(kept)) found(TextId::CheckKeptJournal, {Quoted(kept)});
    }
    SlotTables slots;
    // Reads the directory as it stands, with no recovery before it, so the findings describe the
    // folder as it was left.
    LoadSlotDirectory(files, prefix, slots, texts.Screen(TextId::EmptySlot));
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!journaled) {
            for (int k = 1; k <= ComponentCount; ++k) {
                const FileName newCopy = ComponentFileName(k, slot, ComponentRole::NewCopy);
                const FileName parked = ComponentFileName(k, slot, ComponentRole::Parked);
                if (present(newCopy.View())) found(TextId::CheckNewCopy, {Quoted(newCopy.View())});
                if (present(parked.View())) found(TextId::CheckParked, {Quoted(parked.View())});
            }
        }
        const std::string number = std::to_string(slot + 1);
        // No backups and all seven are both in order; a count between, such as 3, is a finding and
        // is printed.
        const int backups = PresentCount(files, prefix, slot, ComponentRole::Backup);
        if (backups > 0 && backups < ComponentCount)
            found(TextId::CheckIncompleteBackup,
                  {number, SlotNames(slot, ComponentRole::Backup), std::to_string(backups)});
        const int slotFiles = PresentCount(files, prefix, slot, ComponentRole::Slot);
        // The directory record and the files on disk are compared both ways. A filled slot with 5
        // of its 7 files is reported with 2 missing; an empty slot is reported as soon as one file
        // is there.
        const bool filled = SaveNumberOf(slots.SlotDirectory.SlotRecords[static_cast<std::size_t>(slot)]) != 0;
        if (filled && slotFiles < ComponentCount)
            found(TextId::CheckFilledWithoutFiles,
                  {number, SlotNames(slot, ComponentRole::Slot), std::to_string(ComponentCount - slotFiles)});
        if (!filled && slotFiles > 0)
            found(TextId::CheckEmptyWithFiles, {number, SlotNames(slot, ComponentRole::Slot)});
    }
    // The map is sorted by name, so these lines keep the same order from run to run.
    for (const auto& [name, spellings] : CaseTwins(files, prefix))
        found(TextId::CheckCaseTwin, {Quoted(name), std::to_string(spellings)});

    std::string text;
    for (const std::string& finding : findings) text += finding;
    // Findings that could not be written give status 1 as well, so a 0 means that the check ran
    // and its output went out.
    if (!WriteUserText(stdout, text)) return StatusNotDone;
    return findings.empty() ? 0 : StatusNotDone;
}

int Act(DosFiles& files, const DosPath& prefix, const ActionOptions& options, const Texts& texts, Answerer answerer,
        Notices& notices, Stage& stage, Heap& heap) {
    // Has to come before the recovery, which changes the directory. The stage therefore stays at
    // starting up for the whole check.
    if (options.kind == ActionKind::Check) return CheckFolder(files, prefix, texts);
    {
        // Recovery gets a hold of its own that ends with this block; each changing action takes
        // another one later.
        const EndingsHeld held;
        RecoverSaveDirectory(files, prefix, notices, heap);
    }
    const std::unique_ptr<Panes> panes = std::make_unique<Panes>();
    // The panes are read after recovery, so they show the directory as it was put right. Read
    // earlier, they could offer a slot line or a save number that no longer holds.
    ScanSourceSaves(files, prefix, panes->sources);
    LoadSlotDirectory(files, prefix, panes->slots, texts.Screen(TextId::EmptySlot));
    // Set once both panes are loaded: a failure before this is reported as one of the start, a
    // later one as one of the running action.
    stage = Stage::Running;
    switch (options.kind) {
        case ActionKind::List: {
            const std::string text =
                options.json ? JsonText(files, prefix, *panes) : ListText(files, prefix, *panes, texts);
            // A list cut short, by a closed pipe for example, must not look like success to a
            // script.
            return WriteUserText(stdout, text) ? 0 : StatusNotDone;
        }
        case ActionKind::Install: return Install(files, prefix, *panes, texts, options, answerer, notices, heap);
        case ActionKind::Restore: return Restore(files, prefix, *panes, texts, options, answerer, notices, heap);
        case ActionKind::Renumber: return Renumber(files, prefix, *panes, texts, options, answerer, heap);
        // A check has returned above. With no action named the result is 0, after recovery has
        // run.
        case ActionKind::Check:
        case ActionKind::None: break;
    }
    return 0;
}

}  // namespace

int RunAction(const ActionOptions& options, DosFiles& files, const Texts& texts, Answerer answerer) {
    // As on the screen: what ends the process from outside waits while the
    // directory changes, and a file-size limit is a short write.
    TakeFileSizeLimitAsShortWrite();
    // The hold comes before the first read of the directory. A result other than 0 is already the
    // exit status and is passed on as it is.
    if (const int refused = HoldSaveDirectory(files, texts); refused != 0) return refused;
    const DosPath prefix = SaveDirectoryPrefix(DosPath(files.CurrentDirectory()));
    // Declared outside the try, so that notices collected before a run-time error are still
    // written after its report.
    Notices notices;
    // Without a screen there is no PC; the changes' undo and the start's
    // recovery take their copy buffers from a heap of their own.
    Heap heap;
    Stage stage = Stage::StartingUp;
    int status = 0;
    try {
        status = Act(files, prefix, options, texts, answerer, notices, stage, heap);
    } catch (const RuntimeError& failure) {
        const std::string report = ErrorReport(failure);
        std::fwrite(report.data(), 1, report.size(), stdout);
        // Flushed at once, so that the report is out before the lines on its cause follow.
        std::fflush(stdout);
        ReportFailureCause(failure, files, texts, stage);
        WriteNotices(notices, texts);
        // The error's own code becomes the exit status, so it can equal 1 or 2; the report on
        // standard output tells it from the plain statuses.
        return failure.code;
    } catch (const std::bad_alloc&) {
        Say(texts.Utf8(TextId::OutOfMemory));
        // Running out of memory ends with the DOS heap overflow code, after one line on standard
        // error.
        return DosCode::HeapOverflow;
    }
    WriteNotices(notices, texts);
    return status;
}

}  // namespace s2
