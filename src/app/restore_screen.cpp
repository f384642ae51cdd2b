/*
 * RestoreSlot makes a plan first and lets it decide what follows: a report of missing backups, or
 * a question and, after a yes, the restore. The same plan feeds the question, the transaction and
 * the new directory contents, so the person confirms exactly what is then run. Answer keys and
 * waiting keys pass through state.keys, and the slot's row changes in memory before the pane is
 * repainted from it.
 */
#include "app/restore_screen.hpp"

#include "app/install_screen.hpp"

#include <memory>
#include <string>

#include "install/slot_restore.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {
namespace {

// The question's frame, where the installation's stands.
constexpr int FrameLeft = 18, FrameTop = 9, FrameWidth = 44, FrameHeight = 6;

// Waits for the language's j or n (y or n); the screen is put back.
bool ConfirmRestore(ProgramState& state, const RestorePlan& plan, const SlotLine& restored) {
    Console& console = state.console;
    ScreenImage screen{};
    SetForeground(console, Colour::White);
    SaveScreen(state.pc, state.video, screen);
    SetWindow(console, WholeScreen);
    DrawFrame(console, state.LineBuffer, FrameLeft, FrameTop, FrameWidth, FrameHeight);
    SetForeground(console, Colour::White);
    WriteAt(console, 20, 10, state.texts.Screen(TextId::Question1));
    SetForeground(console, Colour::Yellow);
    // The slot comes from the plan, not the cursor, so the question names the slot that RunRestore
    // will work on.
    WriteAt(console, 27, 10, state.slots.SlotLines[static_cast<std::size_t>(plan.slot)].View());
    SetForeground(console, Colour::White);
    WriteAt(console, 20, 11, state.texts.Screen(TextId::Question2));
    SetForeground(console, Colour::Yellow);
    WriteAt(console, 27, 11, restored.View());
    SetForeground(console, Colour::White);
    // When the title is not kept, this row names the slot's backup file that supplies it.
    const std::string source = plan.title == RestoredTitle::Kept
                                   ? std::string(state.texts.Screen(TextId::RestoreFromBackup))
                                   : FormatText(state.texts.Screen(TextId::RestoreTitleFrom),
                                                {BackupComponentName(CntrlComponent, plan.slot).View()});
    WriteAt(console, 20, 12, source);
    WriteAt(console, 20, 13, state.texts.Screen(TextId::Question3));
    const bool yes = AwaitYesOrNo(state);
    RestoreScreen(state.pc, state.video, screen);
    return yes;
}

// Paints from SlotLines as they stand, so a changed line must be stored before the call. Position
// 2, 1 counts from the pane's window, not the screen.
void RepaintSlots(ProgramState& state) {
    const Selection& s = state.selection;
    SetWindow(state.console, SlotPaneWindow);
    SetBackground(state.console, Colour::Blue);
    ClearWindow(state.console);
    PaintSlotList(state.console, 2, 1, state.slots.SlotLines, s.SlotCursor, s.SlotFocus());
}

// The missing backups in the right pane, as the installation reports a
// source's missing files in the left; a key closes it.
void ReportMissingBackups(ProgramState& state, const RestorePlan& plan) {
    Console& console = state.console;
    SetWindow(console, SlotPaneWindow);
    SetBackground(console, Colour::Blue);
    SetForeground(console, Colour::White);
    ClearWindow(console);
    for (const FileName& name : plan.missingBackups)
        WriteLine(console, name.Str() + std::string(state.texts.Screen(TextId::NotFound)));
    WriteLine(console, state.texts.Screen(TextId::Aborted));
    WriteLine(console, state.texts.Screen(TextId::ContinueWithEsc));
    // Emptied before the wait so that a character left from an earlier key cannot end it; keys
    // without a character do not end it either.
    state.keys.KeyChar = 0;
    do {
        PollKey(state.pc, state.keys.KeyChar, state.keys.KeyScan);
    } while (state.keys.KeyChar == 0);
    state.keys.KeyChar = 0;
    RepaintSlots(state);
}

}  // namespace

void RestoreSlot(ProgramState& state) {
    const std::unique_ptr<std::uint8_t[]> buffer = TakeCopyBuffer(state.pc.heap);
    const int slot = state.selection.SlotCursor;
    const std::string_view emptyLine = state.texts.Screen(TextId::EmptySlot);
    // Declared outside the block below because it is needed long after that block's hold has
    // ended.
    RestorePlan plan;
    {
        // Held for the planning only: the block ends before the question or the report, so the
        // wait for a key does not run under it.
        const InterruptionsHeld held(state.pc);
        plan = PlanRestore(state.files, state.SaveDirPrefix, slot, CopyBlock(buffer.get(), CopyBufferSize));
    }
    if (!plan.Possible()) {
        ReportMissingBackups(state, plan);
    } else {
        // Worked out once, for both the question and the list, so the row shown afterwards is the
        // one that was confirmed.
        const SlotLine restored = SlotLineOf(plan.RestoredRecord(), emptyLine);
        if (ConfirmRestore(state, plan, restored)) {
            {
                // A second hold, taken only after a yes, covers the transaction alone; a no leaves
                // files and list as they were.
                const InterruptionsHeld held(state.pc);
                RunRestore(state.files, state.SaveDirPrefix, plan, state.notices, state.pc.heap);
            }
            // Takes the directory from the plan's own record of it, so dir.dat need not be read
            // again here.
            DecodeDirectory(plan.journal.directoryAfter, state.slots.SlotDirectory);
            state.slots.SlotLines[static_cast<std::size_t>(slot)] = restored;
            RepaintSlots(state);
        }
    }
    // Reached on every path, since the question leaves the whole screen as the window and the
    // report leaves the right pane.
    SetActivePaneWindow(state);
    SetBackground(state.console, Colour::Blue);
}

}  // namespace s2
