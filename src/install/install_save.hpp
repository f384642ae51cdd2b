#pragma once
// RETURN: replaces the selected slot's savegame by the selected source savegame.

#include <memory>
#include <string>
#include <vector>

#include "catalogue/slot_journal.hpp"
#include "state/program_state.hpp"

namespace s2 {

// How far an installation has changed the save directory, which decides
// what a failure must put right.
enum class InstallStage {
    Untouched,  // nothing changed yet: a failure needs no undo
    Journaled,  // s2slot.jnl is on disk: a failure rolls the slot back
    Committed,  // the new savegame is complete: only the older backups remain to go
};

// The working data of one call, shared by its stages.
struct InstallCall {
    ScreenImage screen{};
    FileName componentName;
    std::unique_ptr<std::uint8_t[]> CopyBuffer;
    SlotJournal journal;              // what the installation does, as s2slot.jnl records it
    InstallStage stage = InstallStage::Untouched;
    std::vector<FileHandle> open;     // handles open at this moment
};

inline constexpr std::size_t CopyBufferSize = 64000;

// The handler: question, completeness check, copy, dir.dat and repaint.
void InstallSave(ProgramState& state);

// Asks "Soll ... durch ... ersetzt werden?" and waits for j or n; the screen is put back.
bool ConfirmInstall(ProgramState& state, InstallCall& call);
// Probes the seven component files; reports the missing ones in the left pane.
bool CheckComponentFiles(ProgramState& state, InstallCall& call);
// Closes the report, waits for a key with a character and repaints the source list.
void AbortInstall(ProgramState& state);
// Backs up and replaces the slot's seven files, setting the player-mode
// markers; each new file is on stable storage before the next begins.
void CopySlotFiles(ProgramState& state, InstallCall& call);
// Records the installation in dir.dat, completes it and repaints the right pane.
void FinishInstall(ProgramState& state, InstallCall& call);
// Puts the slot's files and dir.dat back as they were before RETURN; returns
// the first code that failed on the way, or 0 (then the journal is gone too).
[[nodiscard]] std::uint16_t UndoInstall(DosFiles& files, const DosPath& prefix, InstallCall& call);

}  // namespace s2
