/*
 * Gives the end-to-end tests their expected picture of the first frame: one table of text and one
 * of colour letters, both indexed by screen row from 0 and by cell from 0. A test reads 80 cells a
 * row back from the terminal and compares whole strings, so trailing blanks count as much as
 * letters do. The German table is the base; the English screen is a copy of it with some texts
 * replaced, and scrolled or installed states are likewise built by writing over list rows. The row
 * and column constants at the end locate those list rows in the full 25-row layout.
 */
#pragma once
// What the bundled sample save directory shows at the start, as a person
// sees it in a terminal: for end-to-end tests of any host.

#include <string>
#include <vector>

namespace s2::e2e {

// The start screen of the sample save directory, 80 columns a row.
inline const std::vector<std::string> SampleStartScreen = {
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒ SPIELSTANDINSTALLATION FÜR SIEDLER2-SPIELSTÄNDE ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    " ╔═══════════════════════════════════╗   ╔═══════════════════════════════════╗  ",
    " ║         Neue Spielstände (16)     ║ ► ║   Von S2 angelegte Spielstände    ║  ",
    " ╠═══════════════════════════════════╣   ╠═══════════════════════════════════╣  ",
    " ║  0 'Insel'-51:00                  ║   ║ #3    'Alte Heimat'-04:20         ║  ",
    " ║  1 'Römerland'-00:00              ║   ║       <Leerer Eintrag>            ║  ",
    " ║  2 'Zwanzig Zeichen Lang'-09:59   ║   ║ #17   'Römerland'-12:05           ║  ",
    " ║  3 ''-01:01                       ║   ║ #23   'Die Bergfestung'-101:10    ║  ",
    " ║  4 'Mühle am Fluß'-03:25          ║   ║       <Leerer Eintrag>            ║  ",
    " ║  5 'Wiking's \"Hafen\"'-123:45      ║   ║ #8    'Große Seen'-07:45          ║  ",
    " ║  6 'Großes Reich'-12:30           ║   ║       <Leerer Eintrag>            ║  ",
    " ║  7 'Zeitreise'--01:30             ║   ║ #21   'Nordkap'-00:42             ║  ",
    " ║  8 'Ödland'-00:00                 ║   ║       <Leerer Eintrag>            ║  ",
    " ║  9 'Äpfelhain'-00:01              ║   ║ #9    ''-02:00                    ║  ",
    " ║ 10 'Straße nach Süden'-02:00      ║   ║       <Leerer Eintrag>            ║  ",
    " ╚═══════════════════════════════════╝   ╚═══════════════════════════════════╝  ",
    "                 Installation im 1-Spieler/2-Spieler -Modus                     ",
    "                                                                                ",
    "                                                                                ",
    "    RETURN ersetzt den rechts gewählte Spielstand durch den links gewählten!    ",
    "                                                                                ",
    "▒▒ESC Abbruch▒▒▒TAB Schaltet zw. den Fenstern▒▒▒▲▼ Auswahl▒▒▒12 Spielermodus▒▒▒▒",
};

// The same screen in English: the program's texts change, the empty slots'
// lines among them; the savegames' names and the slots' titles stay.
inline std::vector<std::string> SampleStartScreenInEnglish() {
    // The table is shared by all tests and const, so the translation works on a copy.
    std::vector<std::string> screen = SampleStartScreen;
    for (std::string& row : screen) {
        // Both texts take 16 cells: the English one has 12 characters and four blanks. A shorter
        // replacement would pull the pane's right border to the left.
        const std::string german = "<Leerer Eintrag>", english = "<Empty slot>    ";
        // The position is a byte offset, not a column: in row 8 the text stands at column 49 but
        // at byte 56, as three frame characters add two bytes each and the ö one. Rows 8, 11, 13,
        // 15 and 17 match, once each; the others stay as they are.
        if (const auto at = row.find(german); at != std::string::npos) row.replace(at, german.size(), english);
    }
    // These rows are replaced whole, by their index in the 25-row layout. For a terminal of 24
    // rows, take out row 1 after this, or the indices from 5 on would hit the wrong rows.
    screen[0] = "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒ SAVEGAME INSTALLATION FOR SIEDLER2 SAVEGAMES ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒";
    // The 16 counts the sample's savegames, not the 11 rows visible, so it changes with the sample
    // directory.
    screen[5] = " ║           New savegames (16)      ║ ► ║       Savegames made by S2        ║  ";
    screen[19] = "                       Install in 1-player/2-player mode                        ";
    // The text ends at column 72; seven blanks fill the row to 80 cells.
    screen[22] = "    RETURN puts the savegame chosen on the left into the right-hand slot!       ";
    // The fill between the entries differs in length so that ESC, TAB, ▲▼ and 12 keep their German
    // columns: 2, 16, 48 and 61.
    screen[24] = "▒▒ESC Quit▒▒▒▒▒▒TAB Switch between panes▒▒▒▒▒▒▒▒▲▼ Select▒▒▒▒12 Player mode▒▒▒▒▒";
    // SampleStartColours does not fit this screen: its blanks follow the German words.
    return screen;
}

// The foreground of every non-blank cell of that screen: W bright white (DOS
// 15), Y bright yellow (14), R bright red (light red, 12), r red (4).
inline const std::vector<std::string> SampleStartColours = {
    "WWWWWWWWWWWWWWWW WWWWWWWWWWWWWWWWWWWWWW WWW WWWWWWWWWWWWWWWWWWWW WWWWWWWWWWWWWWW",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    " YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY   YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY  ",
    " Y         YYYY YYYYYYYYYYY YYYY     Y Y Y   YYY YY YYYYYYYYY YYYYYYYYYYY    Y  ",
    " YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY   YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY  ",
    " Y  R RRRRRRRRRRRRR                  Y   Y rr    rrrrr rrrrrrrrrrrrr         Y  ",
    " Y  W WWWWWWWWWWWWWWWWW              Y   Y       WWWWWWW WWWWWWWW            Y  ",
    " Y  W WWWWWWWW WWWWWWW WWWWWWWWWWW   Y   Y WWW   WWWWWWWWWWWWWWWWW           Y  ",
    " Y  W WWWWWWWW                       Y   Y WWW   WWWW WWWWWWWWWWWWWWWWWWW    Y  ",
    " Y  W WWWWWW WW WWWWWWWWWWW          Y   Y       WWWWWWW WWWWWWWW            Y  ",
    " Y  W WWWWWWWWW WWWWWWWWWWWWWWW      Y   Y WW    WWWWWW WWWWWWWWWWW          Y  ",
    " Y  W WWWWWWW WWWWWWWWWWWW           Y   Y       WWWWWWW WWWWWWWW            Y  ",
    " Y  W WWWWWWWWWWWWWWWWWW             Y   Y WWW   WWWWWWWWWWWWWWW             Y  ",
    " Y  W WWWWWWWWWWWWWW                 Y   Y       WWWWWWW WWWWWWWW            Y  ",
    " Y  W WWWWWWWWWWWWWWWWW              Y   Y WW    WWWWWWWW                    Y  ",
    " Y WW WWWWWWW WWWW WWWWWWWWWWWW      Y   Y       WWWWWWW WWWWWWWW            Y  ",
    " YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY   YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY  ",
    "                 WWWWWWWWWWWW WW RRRRRRRRRYYYYYYYYYY WWWWWW                     ",
    "                                                                                ",
    "                                                                                ",
    "    YYYYYY WWWWWWW WWW WWWWWW WWWWWWWW WWWWWWWWWW WWWWW WWW WWWWW WWWWWWWWWW    ",
    "                                                                                ",
    "WWYYY WWWWWWWWWWYYY WWWWWWWW WWW WWW WWWWWWWWWWWYY WWWWWWWWWWYY WWWWWWWWWWWWWWWW",
};

// Screen rows (from 0) and text columns of the two panes' list rows.
inline constexpr int FirstListRow = 7;
// The two-digit savegame number starts here and the title three cells on, at column 6. The text
// area is 34 cells wide, columns 3 to 36, with the frame at 37.
inline constexpr int SourceTextColumn = 3;
// The # of the save number stands here, the title or the empty slot's text six cells on, at column
// 49. The area is again 34 cells, up to column 76.
inline constexpr int SlotTextColumn = 43;

}  // namespace s2::e2e
