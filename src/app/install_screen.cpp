/*
 * InstallSave leads from the question through the file check to either the abort report or the
 * replacement, and the stages share one ProgramState. Each stage reads the selection from it anew,
 * so nothing on the way may move a cursor. The drawing functions leave the console's window and
 * colours changed, and a later stage may build on that: AbortInstall writes into the window
 * CheckComponentFiles has set. InstallSave therefore sets the active pane's window and the blue
 * background at the end of every branch.
 */
#include "app/install_screen.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "install/slot_transaction.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {
namespace {

// The frame of the question and the progress lines, on the whole screen.
constexpr int FrameLeft = 18, FrameTop = 9, FrameWidth = 44, FrameHeight = 6;
// The inside of that frame: its right column is 18 + 44 - 1 = 61 and its bottom row 9 + 6 - 1 =
// 14, so clearing columns 19-60 and rows 10-13 spares the border.
constexpr ConsoleWindow ProgressWindow{19, 10, 60, 13};

// ASCII letters only: 'j' (106) becomes 'J' (74), and a byte outside a-z comes back unchanged.
std::uint8_t UpperCase(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c; }

// The frame's coordinates count from the screen's corner, hence the whole window first. It stays
// set, and ConfirmInstall places its texts by it.
void DrawMessageFrame(ProgramState& state) {
    SetWindow(state.console, WholeScreen);
    DrawFrame(state.console, state.LineBuffer, FrameLeft, FrameTop, FrameWidth, FrameHeight);
}

// Existence test: opens and closes the file. A file that does not open for
// reading and writing, whatever the reason, counts as absent.
bool Exists(DosFiles& files, const DosPath& path) {
    FileHandle handle = -1;
    if (files.Open(path.View(), handle) != DosCode::Ok) return false;
    // A failing close goes to Check and is not mistaken for an absent file.
    Check(files.Close(handle));
    return true;
}

// The progress frame: each step's lines, on the terminal before the step is taken.
class ProgressFrame : public InstallProgress {
public:
    explicit ProgressFrame(ProgramState& state) : state_(state) {}
    void Show(InstallStep step, std::string_view name) override {
        // Clears whatever window is set, so ReplaceSlotFiles must have chosen ProgressWindow
        // before the first step; otherwise more than the old lines would go.
        ClearWindow(state_.console);
        switch (step) {
            case InstallStep::MakingBackup: WriteLines(state_.texts.Screen(TextId::MakingBackup), name); break;
            case InstallStep::MakingSlotFile: WriteLines(state_.texts.Screen(TextId::MakingSlotFile), name); break;
            case InstallStep::UpdatingDirectory:
                WriteAt(state_.console, 2, 1, state_.texts.Screen(TextId::UpdatingDirectory));
                break;
        }
        if (state_.pc.host != nullptr) state_.pc.host->Refresh(state_.pc);
    }

private:
    void WriteLines(std::string_view action, std::string_view name) {
        WriteAt(state_.console, 2, 1, action);
        WriteAt(state_.console, 2, 2, name);
    }
    ProgramState& state_;
};

// What the person chose, as the transaction takes it.
InstallRequest RequestOf(const ProgramState& state) {
    const Selection& s = state.selection;
    InstallRequest request;
    request.slot = s.SlotCursor;
    request.sourceCntrlName = state.sources.SourceFileNames[static_cast<std::size_t>(s.SelectedSource())];
    const SourceLine& line = state.sources.SourceLines[static_cast<std::size_t>(s.SelectedSource())];
    // A line too long for the title is cut, and the title's last element is never written here.
    std::copy_n(line.View().begin(), std::min(line.Length(), request.title.size() - 1), request.title.begin());
    // The state is read from the slot's displayed line, so the request must be made before
    // ShowInstalled replaces that line.
    request.slotState = SlotStateOf(state.slots.SlotLines[static_cast<std::size_t>(s.SlotCursor)]);
    request.playerMode = state.PlayerMode;
    request.lastSaveNumber = state.slots.SlotDirectory.LastSaveNumber;
    return request;
}

// The right pane's new line, and the pane repainted over the main screen put back.
void ShowInstalled(ProgramState& state, const InstallPlan& plan, const ScreenImage& screen) {
    const Selection& s = state.selection;
    const auto slot = static_cast<std::size_t>(s.SlotCursor);
    // Decoded first, because the label of a slot that was empty is made from the new
    // LastSaveNumber. A slot that was filled keeps the label its old line begins with.
    DecodeDirectory(plan.journal.directoryAfter, state.slots.SlotDirectory);
    const ShortText<5> label = plan.request.slotState == SlotState::Empty
                                   ? ShortText<5>(SlotLabel(state.slots.SlotDirectory.LastSaveNumber).View())
                                   : ShortText<5>(state.slots.SlotLines[slot].View());
    SlotLine line(label.View());
    line.Append(' ').Append(state.sources.SourceLines[static_cast<std::size_t>(s.SelectedSource())].View());
    state.slots.SlotLines[slot] = line;

    // The saved image still shows the old slot line, so it goes back before the pane is painted;
    // the other way round it would cover the new line.
    RestoreScreen(state.pc, state.video, screen);
    SetWindow(state.console, SlotPaneWindow);
    SetBackground(state.console, Colour::Blue);
    ClearWindow(state.console);
    PaintSlotList(state.console, 2, 1, state.slots.SlotLines, s.SlotCursor, s.SlotFocus());
}

// Backs up and replaces the slot's seven files, records the savegame in
// dir.dat and shows it in the right pane.
void ReplaceSlotFiles(ProgramState& state) {
    const std::unique_ptr<std::uint8_t[]> buffer = TakeCopyBuffer(state.pc.heap);
    // Only a view of the buffer, which the unique_ptr above owns and frees when the function ends.
    const CopyBlock copyBuffer(buffer.get(), CopyBufferSize);
    ScreenImage screen{};
    SaveScreen(state.pc, state.video, screen);
    DrawMessageFrame(state);
    SetWindow(state.console, ProgressWindow);
    // Lives to the end of the function, so the plan, the installation and the repaint all run
    // under it.
    const InterruptionsHeld held(state.pc);
    const InstallPlan plan = PlanInstallation(state.files, state.SaveDirPrefix, RequestOf(state), copyBuffer);
    ProgressFrame progress(state);
    RunInstallation(state.files, state.SaveDirPrefix, plan, copyBuffer, progress, state.notices, state.pc.heap);
    ShowInstalled(state, plan, screen);
}

}  // namespace

// Loops past all other keys. The deciding key is still in state.keys.KeyChar on return, and both
// answer texts need at least one character, as only their first is compared.
bool AwaitYesOrNo(ProgramState& state) {
    // The answer keys are the language's: j and n in German, y and n in English.
    const std::uint8_t yes = UpperCase(static_cast<std::uint8_t>(state.texts.Screen(TextId::AnswerYes)[0]));
    const std::uint8_t no = UpperCase(static_cast<std::uint8_t>(state.texts.Screen(TextId::AnswerNo)[0]));
    do {
        PollKey(state.pc, state.keys.KeyChar, state.keys.KeyScan);
    } while (UpperCase(state.keys.KeyChar) != no && UpperCase(state.keys.KeyChar) != yes);
    return UpperCase(state.keys.KeyChar) == yes;
}

bool ConfirmInstall(ProgramState& state) {
    Console& console = state.console;
    const int source = state.selection.SelectedSource();
    ScreenImage screen{};
    SetForeground(console, Colour::White);
    SaveScreen(state.pc, state.video, screen);
    DrawMessageFrame(state);
    SetForeground(console, Colour::White);
    WriteAt(console, 20, 10, state.texts.Screen(TextId::Question1));
    SetForeground(console, Colour::Yellow);
    // Written over the question's row from column 27, which leaves the words before it columns 20
    // to 26.
    WriteAt(console, 27, 10, state.slots.SlotLines[static_cast<std::size_t>(state.selection.SlotCursor)].View());
    SetForeground(console, Colour::White);
    WriteAt(console, 20, 11, state.texts.Screen(TextId::Question2));
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 27, 11, state.sources.SourceLines[static_cast<std::size_t>(source)].View());
    SetForeground(console, Colour::White);
    WriteAt(console, 20, 13, state.texts.Screen(TextId::Question3));
    const bool yes = AwaitYesOrNo(state);
    // Puts back the picture but is not given the console: the whole-screen window and the white
    // foreground remain for the caller to replace.
    RestoreScreen(state.pc, state.video, screen);
    return yes;
}

bool CheckComponentFiles(ProgramState& state) {
    const FileName& cntrlName =
        state.sources.SourceFileNames[static_cast<std::size_t>(state.selection.SelectedSource())];
    int foundCount = 0;
    bool reportStarted = false;
    SetWindow(state.console, SourcePaneWindow);
    // Does not stop at the first gap, so the report is complete. With files 3 and 5 of the seven
    // missing, the pane is cleared at k = 3, two lines are written, and the count of 5 gives
    // false.
    for (int k = 1; k <= ComponentCount; ++k) {
        const FileName componentName = SourceComponentName(cntrlName.View(), k);
        if (Exists(state.files, InSaveDirectory(state.SaveDirPrefix, componentName.View()))) {
            ++foundCount;
            continue;
        }
        // Cleared only when something is missing; a complete source leaves the list on the screen
        // untouched.
        if (!reportStarted) {
            ClearWindow(state.console);
            reportStarted = true;
        }
        std::string line = componentName.Str();
        line += state.texts.Screen(TextId::NotFound);
        WriteLine(state.console, line);
    }
    return foundCount == ComponentCount;
}

void AbortInstall(ProgramState& state) {
    Console& console = state.console;
    SetForeground(console, Colour::White);
    WriteLine(console, state.texts.Screen(TextId::Aborted));
    WriteLine(console, state.texts.Screen(TextId::ContinueWithEsc));
    // The yes from the question is still in KeyChar; it must not count as the key that closes the
    // report.
    state.keys.KeyChar = 0;
    do {
        PollKey(state.pc, state.keys.KeyChar, state.keys.KeyScan);
    } while (state.keys.KeyChar == 0);
    // The closing key is used up here and not left for the next reader of KeyChar.
    state.keys.KeyChar = 0;
    ClearWindow(console);
    const Selection& s = state.selection;
    PaintSourceList(console, 2, 1, state.sources.SourceLines, s.SourceTopIndex, state.SourceShownLast,
                    s.SourceCursorRow, s.SourceFocus());
}

void InstallSave(ProgramState& state) {
    if (ConfirmInstall(state)) {
        // Checked only after a yes and before ReplaceSlotFiles, so an incomplete source ends here
        // with the slot's files untouched.
        if (!CheckComponentFiles(state))
            AbortInstall(state);
        else
            ReplaceSlotFiles(state);
    }
    SetActivePaneWindow(state);
    SetBackground(state.console, Colour::Blue);
}

}  // namespace s2
