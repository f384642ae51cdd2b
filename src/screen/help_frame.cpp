/*
 * Presents HelpRows in two forms: DrawHelpFrame paints them at the places HelpFrameLayout gives,
 * using the code page 437 texts, and HelpKeyTable joins them into UTF-8 lines. A row added to
 * HelpRows therefore shows up in both, and the frame's height has to leave room for it.
 */
#include "screen/help_frame.hpp"

namespace s2 {
namespace {

using Layout = HelpFrameLayout;

// The text centred in the frame's inner width.
void WriteCentred(Console& console, int row, std::string_view text) {
    const int cells = static_cast<int>(text.size());
    // An odd remainder goes to the right: 11 characters in 56 cells get 22 blanks before and 23
    // after. Text of 56 characters or more starts at the left edge instead of at a negative
    // offset.
    WriteAt(console, Layout::InnerLeft + (cells < Layout::InnerCells ? (Layout::InnerCells - cells) / 2 : 0), row,
            text);
}

}  // namespace

void DrawHelpFrame(Console& console, LineText& lineBuffer, const Texts& texts) {
    // Both colours are set before the frame is drawn, since DrawHeaderFrame sets none itself.
    SetBackground(console, Colour::Blue);
    SetForeground(console, Colour::Yellow);
    DrawHeaderFrame(console, lineBuffer, Layout::Left, Layout::Top, Layout::Width, Layout::Height);
    WriteCentred(console, Layout::Top + 1, texts.Screen(TextId::HelpHeading));
    for (std::size_t i = 0; i < HelpRows.size(); ++i) {
        const int row = Layout::FirstKeyRow + static_cast<int>(i);
        SetForeground(console, Colour::Yellow);
        WriteAt(console, Layout::KeyColumn, row, texts.Screen(HelpRows[i].first));
        SetForeground(console, Colour::White);
        WriteAt(console, Layout::DescriptionColumn, row, texts.Screen(HelpRows[i].second));
    }
    SetForeground(console, Colour::LightRed);
    WriteCentred(console, Layout::FooterRow, texts.Screen(TextId::HelpFooter));
}

std::string HelpKeyTable(const Texts& texts) {
    std::string table;
    for (const auto& [keys, meaning] : HelpRows) {
        const std::string_view names = texts.Utf8(keys);
        table += "  ";
        table += names;
        // Padding counts characters, because an arrow takes three bytes but one column. Names of 4
        // cells get 12 - 4 + 1 = 9 blanks; names of 12 or more still get one.
        const std::size_t cells = Utf8Cells(names);
        table.append(cells < Layout::KeyCells ? Layout::KeyCells - cells + 1 : 1, ' ');
        table += texts.Utf8(meaning);
        table += '\n';
    }
    return table;
}

}  // namespace s2
