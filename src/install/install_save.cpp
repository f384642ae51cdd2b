#include "install/install_save.hpp"

#include <algorithm>
#include <string>

#include "catalogue/runtime_error.hpp"
#include "install/texts.hpp"

namespace s2 {
namespace {

// The frame of the question and the progress lines, on the whole screen.
constexpr int FrameLeft = 18, FrameTop = 9, FrameWidth = 44, FrameHeight = 6;
constexpr ConsoleWindow ProgressWindow{19, 10, 60, 13};

std::uint8_t UpperCase(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c; }

DosPath InSaveDirectory(const ProgramState& state, std::string_view name) {
    DosPath path = state.SaveDirPrefix;
    path.Append(name);
    return path;
}

void DrawMessageFrame(ProgramState& state) {
    SetWindow(state.console, WholeScreen);
    DrawFrame(state.console, state.LineBuffer, FrameLeft, FrameTop, FrameWidth, FrameHeight);
}

// Shows what the installation is about to do, on the terminal before it does it.
void ShowProgress(ProgramState& state, std::string_view action, std::string_view name) {
    ClearWindow(state.console);
    WriteAt(state.console, 2, 1, action);
    WriteAt(state.console, 2, 2, name);
    if (state.pc.host != nullptr) state.pc.host->Refresh(state.pc);
}

// Existence test: opens and closes the file. A file that does not open for
// reading and writing, whatever the reason, counts as absent.
bool Exists(DosFiles& files, const DosPath& path) {
    FileHandle handle = -1;
    if (files.Open(path.View(), handle) != DosCode::Ok) return false;
    Check(files.Close(handle));
    return true;
}

void CloseTracked(DosFiles& files, InstallCall& call, FileHandle handle) {
    call.open.erase(std::remove(call.open.begin(), call.open.end(), handle), call.open.end());
    Check(files.Close(handle));
}

FileHandle OpenTracked(DosFiles& files, InstallCall& call, const DosPath& path) {
    FileHandle handle = -1;
    Check(files.Open(path.View(), handle));
    call.open.push_back(handle);
    return handle;
}

// Looks at the slot's names before anything changes: what each holds decides
// what the installation moves, and the journal keeps that plan. A name held
// twice (two spellings that differ only in case) or a parked name left in the
// way would make a file change without a backup, so they stop it here. So does
// a source too large to be copied whole.
void PlanInstallation(ProgramState& state, InstallCall& call, const FileName& cntrlName) {
    DosFiles& files = state.files;
    const int slot = state.selection.SlotCursor;
    call.journal.kind = JournalKind::Installation;
    call.journal.slot = slot;
    for (int k = 1; k <= ComponentCount; ++k) {
        const DosPath slotFile = InSaveDirectory(state, SlotComponentName(k, slot).View());
        const DosPath backup = InSaveDirectory(state, BackupComponentName(k, slot).View());
        const DosEntry slotEntry = files.FindEntry(slotFile.View());
        const DosEntry backupEntry = files.FindEntry(backup.View());
        if (slotEntry.spellings > 1 || backupEntry.spellings > 1) Stop(DosCode::AccessDenied);
        if (files.FindEntry(InSaveDirectory(state, ParkedComponentName(k, slot).View()).View()).present)
            Stop(DosCode::AccessDenied);
        ComponentPlan& plan = call.journal.plan[static_cast<std::size_t>(k - 1)];
        plan.slotFilePresent = slotEntry.present;
        plan.slotFileMoves = slotEntry.present && Exists(files, slotFile);
        plan.backupPresent = backupEntry.present;
        plan.backupParked = backupEntry.present && Exists(files, backup);

        const FileHandle source = OpenTracked(files, call, InSaveDirectory(state, SourceComponentName(cntrlName.View(), k).View()));
        std::uint32_t size = 0;
        Check(files.Size(source, size));
        CloseTracked(files, call, source);
    }
    ReadDirectoryImage(files, state.SaveDirPrefix, call.journal.directoryBefore);
}

// Copies source to slot file through the buffer, marking the first block. The
// slot file is new: nothing in its place is truncated or written through.
void CopyComponent(ProgramState& state, InstallCall& call, int component, const DosPath& source, const DosPath& slot) {
    DosFiles& files = state.files;
    const FileHandle input = OpenTracked(files, call, source);
    FileHandle output = -1;
    Check(files.CreateNew(slot.View(), output));
    call.open.push_back(output);
    std::uint32_t size = 0;
    Check(files.Size(input, size));
    // Counted in 64 bits, so that no file size can make a block negative.
    std::int64_t remaining = size;
    const auto marker = PlayerModeMarkerValue(component, state.PlayerMode);
    bool firstPass = true;
    do {
        const auto block = static_cast<std::size_t>(std::min<std::int64_t>(remaining, CopyBufferSize));
        Check(files.Read(input, call.CopyBuffer.get(), block));
        // A marker at or beyond the block's end is set in the buffer only.
        if (firstPass && marker) call.CopyBuffer[marker->offset] = marker->value;
        firstPass = false;
        Check(files.Write(output, call.CopyBuffer.get(), block));
        remaining -= static_cast<std::int64_t>(block);
    } while (remaining > 0);
    CloseTracked(files, call, input);
    Check(files.Commit(output));
    CloseTracked(files, call, output);
}

}  // namespace

bool ConfirmInstall(ProgramState& state, InstallCall& call) {
    Console& console = state.console;
    const int source = state.selection.SelectedSource();
    SetForeground(console, Colour::White);
    SaveScreen(state.pc, state.video, call.screen);
    DrawMessageFrame(state);
    SetForeground(console, Colour::White);
    WriteAt(console, 20, 10, InstallText::Question1);
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 27, 10, state.slots.SlotLines[static_cast<std::size_t>(state.selection.SlotCursor)].View());
    SetForeground(console, Colour::White);
    WriteAt(console, 20, 11, InstallText::Question2);
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 27, 11, state.sources.SourceLines[static_cast<std::size_t>(source)].View());
    SetForeground(console, Colour::White);
    WriteAt(console, 20, 13, InstallText::Question3);
    do {
        PollKey(state.pc, state.keys.KeyChar, state.keys.KeyScan);
    } while (UpperCase(state.keys.KeyChar) != 'N' && UpperCase(state.keys.KeyChar) != 'J');
    RestoreScreen(state.pc, state.video, call.screen);
    return UpperCase(state.keys.KeyChar) == 'J';
}

bool CheckComponentFiles(ProgramState& state, InstallCall& call) {
    const int source = state.selection.SelectedSource();
    int foundCount = 0;
    bool reportStarted = false;
    SetWindow(state.console, SourcePaneWindow);
    for (int k = 1; k <= ComponentCount; ++k) {
        call.componentName = SourceComponentName(state.sources.SourceFileNames[static_cast<std::size_t>(source)].View(), k);
        if (Exists(state.files, InSaveDirectory(state, call.componentName.View()))) {
            ++foundCount;
            continue;
        }
        if (!reportStarted) {
            ClearWindow(state.console);
            reportStarted = true;
        }
        std::string line = call.componentName.Str();
        line += InstallText::NotFound;
        WriteLine(state.console, line);
    }
    return foundCount == ComponentCount;
}

void AbortInstall(ProgramState& state) {
    Console& console = state.console;
    SetForeground(console, Colour::White);
    WriteLine(console, InstallText::Aborted);
    WriteLine(console, InstallText::ContinueWithEsc);
    state.keys.KeyChar = 0;
    do {
        PollKey(state.pc, state.keys.KeyChar, state.keys.KeyScan);
    } while (state.keys.KeyChar == 0);
    state.keys.KeyChar = 0;
    ClearWindow(console);
    const Selection& s = state.selection;
    PaintSourceList(console, 2, 1, state.sources.SourceLines, s.SourceTopIndex, state.SourceShownLast,
                    s.SourceCursorRow, s.SourceFocus());
}

void CopySlotFiles(ProgramState& state, InstallCall& call) {
    call.CopyBuffer = state.pc.heap.Allocate(CopyBufferSize);
    if (!call.CopyBuffer) Stop(DosCode::HeapOverflow);
    SaveScreen(state.pc, state.video, call.screen);
    DrawMessageFrame(state);
    SetWindow(state.console, ProgressWindow);
    const int slot = state.selection.SlotCursor;
    const FileName cntrlName = state.sources.SourceFileNames[static_cast<std::size_t>(state.selection.SelectedSource())];
    DosFiles& files = state.files;
    PlanInstallation(state, call, cntrlName);
    BeginJournal(files, state.SaveDirPrefix, call.journal);
    call.stage = InstallStage::Journaled;
    for (int k = 1; k <= ComponentCount; ++k) {
        const ComponentPlan& plan = call.journal.plan[static_cast<std::size_t>(k - 1)];
        call.componentName = BackupComponentName(k, slot);
        const DosPath backup = InSaveDirectory(state, call.componentName.View());
        ShowProgress(state, InstallText::MakingBackup, call.componentName.View());
        // The older backup is only parked: it is given up once the new savegame is complete.
        if (plan.backupParked) Check(files.Rename(backup.View(), InSaveDirectory(state, ParkedComponentName(k, slot).View()).View()));
        const DosPath slotFile = InSaveDirectory(state, SlotComponentName(k, slot).View());
        if (plan.slotFileMoves) Check(files.Rename(slotFile.View(), backup.View()));
        ShowProgress(state, InstallText::MakingSlotFile, SlotComponentName(k, slot).View());

        CopyComponent(state, call, k, InSaveDirectory(state, SourceComponentName(cntrlName.View(), k).View()), slotFile);
    }
    // The renames are on stable storage before dir.dat names the new savegame.
    Check(files.CommitFolder(state.SaveDirPrefix.View()));
}

void FinishInstall(ProgramState& state, InstallCall& call) {
    Console& console = state.console;
    const Selection& s = state.selection;
    const auto slot = static_cast<std::size_t>(s.SlotCursor);
    const SourceLine& sourceLine = state.sources.SourceLines[static_cast<std::size_t>(s.SelectedSource())];
    ClearWindow(console);
    WriteAt(console, 2, 1, InstallText::UpdatingDirectory);
    if (state.pc.host != nullptr) state.pc.host->Refresh(state.pc);

    std::array<std::uint8_t, DirDat::TitleSize> title{};
    std::copy_n(sourceLine.View().begin(), std::min(sourceLine.Length(), title.size() - 1), title.begin());
    const SlotState before = SlotStateOf(state.slots.SlotLines[slot]);
    UpdateSlotEntry(state.files, state.SaveDirPrefix, state.slots.SlotDirectory, s.SlotCursor, title, before);
    CommitJournal(state.files, state.SaveDirPrefix);
    call.stage = InstallStage::Committed;
    Check(RollForward(state.files, state.SaveDirPrefix, call.journal));
    Check(EndJournal(state.files, state.SaveDirPrefix));

    const ShortText<5> label = before == SlotState::Empty
                                   ? ShortText<5>(SlotLabel(state.slots.SlotDirectory.LastSaveNumber).View())
                                   : ShortText<5>(state.slots.SlotLines[slot].View());
    SlotLine line(label.View());
    line.Append(' ').Append(sourceLine.View());
    state.slots.SlotLines[slot] = line;

    call.CopyBuffer.reset();
    RestoreScreen(state.pc, state.video, call.screen);
    SetWindow(console, SlotPaneWindow);
    SetBackground(console, Colour::Blue);
    ClearWindow(console);
    PaintSlotList(console, 2, 1, state.slots.SlotLines, s.SlotCursor, s.SlotFocus());
}

std::uint16_t UndoInstall(DosFiles& files, const DosPath& prefix, InstallCall& call) {
    std::uint16_t first = DosCode::Ok;
    auto note = [&first](std::uint16_t code) {
        if (first == DosCode::Ok) first = code;
    };
    for (FileHandle handle : call.open) note(files.Close(handle));
    call.open.clear();
    note(RollBack(files, prefix, call.journal));
    // A journal kept after a failed undo lets the next start finish the job.
    if (first == DosCode::Ok) note(EndJournal(files, prefix));
    if (first == DosCode::Ok) note(files.CommitFolder(prefix.View()));
    return first;
}

void InstallSave(ProgramState& state) {
    InstallCall call;
    if (ConfirmInstall(state, call)) {
        if (!CheckComponentFiles(state, call)) {
            AbortInstall(state);
        } else {
            const InterruptionsHeld held(state.pc);
            try {
                CopySlotFiles(state, call);
                FinishInstall(state, call);
            } catch (RuntimeError& failure) {
                // The slot must not end up a mix of two savegames: until the new
                // one is complete, its files and dir.dat go back as they were
                // before RETURN, then the program stops. Once it is complete,
                // what is left is only the older backups, which the next start
                // gives up.
                for (FileHandle handle : call.open) static_cast<void>(state.files.Close(handle));
                call.open.clear();
                if (call.stage == InstallStage::Journaled)
                    failure.undoCode = UndoInstall(state.files, state.SaveDirPrefix, call);
                throw;
            }
        }
    }
    SetActivePaneWindow(state);
    SetBackground(state.console, Colour::Blue);
}

}  // namespace s2
