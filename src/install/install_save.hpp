#pragma once
// RETURN: replaces the selected slot's savegame by the selected source savegame.

#include <memory>
#include <string>
#include <vector>

#include "state/program_state.hpp"

namespace s2 {

// What one installation did to the slot's files, so that a failure can put
// them back as they were before RETURN.
struct InstallJournal {
    struct Move {
        DosPath slotFile;
        DosPath backupFile;
    };
    std::vector<Move> moved;           // slot files renamed to their backup names
    std::vector<DosPath> created;      // slot files this installation created
    std::vector<FileHandle> open;      // handles open at this moment
};

// The working data of one call, shared by its stages.
struct InstallCall {
    ScreenImage screen{};
    FileName componentName;
    ShortText<50> SourceSuffix;
    int foundCount = 0;
    bool reportStarted = false;
    bool confirmed = false;
    std::unique_ptr<std::uint8_t[]> CopyBuffer;
    InstallJournal journal;
};

inline constexpr std::size_t CopyBufferSize = 64000;

// The handler: question, completeness check, copy, dir.dat and repaint.
void InstallSave(ProgramState& state);

// Asks "Soll ... durch ... ersetzt werden?" and waits for j or n; the screen is put back.
bool ConfirmInstall(ProgramState& state, InstallCall& call);
// Probes the seven component files; reports the missing ones in the left pane.
bool CheckComponentFiles(ProgramState& state, InstallCall& call);
// Closes the report, waits for a key with a character and repaints the source list.
void AbortInstall(ProgramState& state, InstallCall& call);
// Backs up and replaces the slot's seven files, setting the player-mode markers.
void CopySlotFiles(ProgramState& state, InstallCall& call);
// Records the installation in dir.dat and repaints the right pane.
void FinishInstall(ProgramState& state, InstallCall& call);
// Puts the slot's files back as they were before RETURN; returns the first
// code that failed on the way, or 0.
std::uint16_t UndoInstall(DosFiles& files, InstallJournal& journal);

}  // namespace s2
