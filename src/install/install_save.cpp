#include "install/install_save.hpp"

#include <algorithm>
#include <string>

#include "catalogue/runtime_error.hpp"
#include "install/texts.hpp"

namespace s2 {
namespace {

// The frame of the question and the progress lines, on the whole screen.
constexpr int FrameLeft = 18, FrameTop = 9, FrameWidth = 44, FrameHeight = 6;
constexpr PaneWindow ProgressWindow{19, 10, 60, 13};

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

void ShowProgress(ProgramState& state, std::string_view action, std::string_view name) {
    ClearWindow(state.console);
    WriteAt(state.console, 2, 1, action);
    WriteAt(state.console, 2, 2, name);
}

// Existence test: opens and closes the file; only "absent" is not an error.
bool Exists(DosFiles& files, const DosPath& path) {
    FileHandle handle = -1;
    if (files.Open(path.View(), handle) != DosCode::Ok) return false;
    Check(files.Close(handle));
    return true;
}

void CloseTracked(DosFiles& files, InstallJournal& journal, FileHandle handle) {
    journal.open.erase(std::remove(journal.open.begin(), journal.open.end(), handle), journal.open.end());
    Check(files.Close(handle));
}

// Copies source to slot file through the buffer, marking the first block.
void CopyComponent(ProgramState& state, InstallCall& call, int component, const DosPath& source, const DosPath& slot) {
    DosFiles& files = state.files;
    InstallJournal& journal = call.journal;
    FileHandle input = -1;
    Check(files.Open(source.View(), input));
    journal.open.push_back(input);
    FileHandle output = -1;
    Check(files.Create(slot.View(), output));
    journal.open.push_back(output);
    journal.created.push_back(slot);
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
    CloseTracked(files, journal, input);
    CloseTracked(files, journal, output);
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
    call.confirmed = UpperCase(state.keys.KeyChar) == 'J';
    return call.confirmed;
}

bool CheckComponentFiles(ProgramState& state, InstallCall& call) {
    const int source = state.selection.SelectedSource();
    call.componentName = state.sources.SourceFileNames[static_cast<std::size_t>(source)];
    call.SourceSuffix = SourceSuffixOf(call.componentName.View());
    call.foundCount = 0;
    call.reportStarted = false;
    SetWindow(state.console, SourcePaneWindow);
    for (int k = 1; k <= ComponentCount; ++k) {
        call.componentName = SourceComponentName(state.sources.SourceFileNames[static_cast<std::size_t>(source)].View(), k);
        if (Exists(state.files, InSaveDirectory(state, call.componentName.View()))) {
            ++call.foundCount;
            continue;
        }
        if (!call.reportStarted) {
            ClearWindow(state.console);
            call.reportStarted = true;
        }
        std::string line = call.componentName.Str();
        line += InstallText::NotFound;
        WriteLine(state.console, line);
    }
    return call.foundCount == ComponentCount;
}

void AbortInstall(ProgramState& state, InstallCall& /*call*/) {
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
    for (int r = 0; r <= state.SourceShownLast; ++r) {
        const int colour = r != s.SourceCursorRow             ? Colour::White
                           : s.ActivePane == Pane::Source ? Colour::LightRed
                                                              : Colour::Red;
        const int index = s.SourceTopIndex + r;
        PaintSourceRow(console, 2, r + 1, index, state.sources.SourceLines[static_cast<std::size_t>(index)].View(),
                       colour);
    }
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
    for (int k = 1; k <= ComponentCount; ++k) {
        call.componentName = BackupComponentName(k, slot);
        const DosPath backup = InSaveDirectory(state, call.componentName.View());
        if (Exists(files, backup)) Check(files.Delete(backup.View()));
        ShowProgress(state, InstallText::MakingBackup, call.componentName.View());

        const DosPath slotFile = InSaveDirectory(state, SlotComponentName(k, slot).View());
        if (Exists(files, slotFile)) {
            Check(files.Rename(slotFile.View(), backup.View()));
            call.journal.moved.push_back({slotFile, backup});
        }
        ShowProgress(state, InstallText::MakingSlotFile, SlotComponentName(k, slot).View());

        CopyComponent(state, call, k, InSaveDirectory(state, SourceComponentName(cntrlName.View(), k).View()), slotFile);
    }
}

void FinishInstall(ProgramState& state, InstallCall& call) {
    Console& console = state.console;
    const Selection& s = state.selection;
    const auto slot = static_cast<std::size_t>(s.SlotCursor);
    const SourceLine& sourceLine = state.sources.SourceLines[static_cast<std::size_t>(s.SelectedSource())];
    ClearWindow(console);
    WriteAt(console, 2, 1, InstallText::UpdatingDirectory);

    std::array<std::uint8_t, DirDat::TitleSize> title{};
    std::copy_n(sourceLine.View().begin(), std::min(sourceLine.Length(), title.size() - 1), title.begin());
    const bool empty = state.slots.SlotLines[slot].View().substr(0, 1) == " ";
    UpdateSlotEntry(state.files, state.SaveDirPrefix, state.slots.directory, s.SlotCursor, title, empty);

    const ShortText<5> label = empty ? ShortText<5>(SlotLabel(state.slots.directory.LastSaveNumber).View())
                                     : ShortText<5>(state.slots.SlotLines[slot].View());
    SlotLine line(label.View());
    line.Append(' ').Append(sourceLine.View());
    state.slots.SlotLines[slot] = line;

    call.CopyBuffer.reset();
    RestoreScreen(state.pc, state.video, call.screen);
    SetWindow(console, SlotPaneWindow);
    SetBackground(console, Colour::Blue);
    ClearWindow(console);
    for (int r = 0; r <= 10; ++r) {
        const int colour = r != s.SlotCursor                  ? Colour::White
                           : s.ActivePane == Pane::Source ? Colour::Red
                                                              : Colour::LightRed;
        PaintSlotRow(console, 2, r + 1, state.slots.SlotLines[static_cast<std::size_t>(r)].View(), colour);
    }
}

std::uint16_t UndoInstall(DosFiles& files, InstallJournal& journal) {
    std::uint16_t first = DosCode::Ok;
    auto note = [&first](std::uint16_t code) {
        if (first == DosCode::Ok) first = code;
    };
    for (FileHandle handle : journal.open) note(files.Close(handle));
    journal.open.clear();
    for (auto created = journal.created.rbegin(); created != journal.created.rend(); ++created) {
        const std::uint16_t code = files.Delete(created->View());
        if (code != DosCode::FileNotFound) note(code);
    }
    journal.created.clear();
    for (auto move = journal.moved.rbegin(); move != journal.moved.rend(); ++move)
        note(files.Rename(move->backupFile.View(), move->slotFile.View()));
    journal.moved.clear();
    return first;
}

void InstallSave(ProgramState& state) {
    InstallCall call;
    if (ConfirmInstall(state, call)) {
        if (!CheckComponentFiles(state, call)) {
            AbortInstall(state, call);
        } else {
            const InterruptionsHeld held(state.pc);
            try {
                CopySlotFiles(state, call);
                FinishInstall(state, call);
            } catch (const RuntimeError&) {
                // The slot must not end up a mix of two savegames: its files go
                // back as they were before RETURN, then the program stops.
                UndoInstall(state.files, call.journal);
                throw;
            }
        }
    }
    SetActivePaneWindow(state);
    SetBackground(state.console, Colour::Blue);
}

}  // namespace s2
