#pragma once
// The key table: drawn in a frame over the main screen, and written out by
// "s2slot --help".

#include <array>
#include <string>
#include <utility>

#include "screen/frames.hpp"
#include "screen/texts.hpp"

namespace s2 {

// The rows of the key table, each the keys' names and what they do.
inline constexpr std::array<std::pair<TextId, TextId>, 11> HelpRows{{
    {TextId::HelpKeysMove, TextId::HelpMove},
    {TextId::HelpKeysPage, TextId::HelpPage},
    {TextId::HelpKeysEnds, TextId::HelpEnds},
    {TextId::HelpKeysSwitch, TextId::HelpSwitch},
    {TextId::HelpKeysMode, TextId::HelpMode},
    {TextId::HelpKeysInstall, TextId::HelpInstall},
    {TextId::HelpKeysRenumber, TextId::HelpRenumber},
    {TextId::HelpKeysRestore, TextId::HelpRestore},
    {TextId::HelpKeysHelp, TextId::HelpHelp},
    {TextId::HelpKeysQuit, TextId::HelpQuit},
    {TextId::HelpKeysMouse, TextId::HelpMouse},
}};

// Where the help frame stands on the whole screen: columns 12 to 69, rows 5
// to 20, with the heading in row 6, the key rows from row 8, the footer in
// row 19; key names from column 14 (12 cells), what they do from column 27.
struct HelpFrameLayout {
    static constexpr int Left = 12, Top = 5, Width = 58, Height = 16;
    static constexpr int KeyColumn = 14, KeyCells = 12, DescriptionColumn = 27;
    static constexpr int FirstKeyRow = Top + 3, FooterRow = Top + Height - 2;
    static constexpr int InnerLeft = Left + 1, InnerCells = Width - 2;
    // What they do ends a blank before the right border.
    static constexpr int DescriptionCells = Left + Width - 2 - DescriptionColumn;
};

// Draws the help frame with the key table in the texts' language, in yellow
// and white on blue; the console's window must be the whole screen.
void DrawHelpFrame(Console& console, LineText& lineBuffer, const Texts& texts);
// The key table as "s2slot --help" writes it: one row a line, two blanks in
// front, the names padded to a column.
std::string HelpKeyTable(const Texts& texts);

}  // namespace s2
