#pragma once
// The main screen's texts, as code page 437 bytes.

#include <string_view>

namespace s2::Text {

// 16 x 177, a blank, the 47-character heading, a blank, 15 x 177: 80 characters.
inline constexpr std::string_view Title =
    "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1"
    " SPIELSTANDINSTALLATION F\x9A" "R SIEDLER2-SPIELST\x8E" "NDE "
    "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1";
// Row 2 from column 24 holds 35 blanks.
inline constexpr std::string_view CreditLine = "                                   ";
inline constexpr std::string_view SourceHeadingStart = "         Neue Spielst\x84" "nde (";
inline constexpr std::string_view SourceHeadingEnd = ")    ";
inline constexpr std::string_view SlotHeading = "   Von S2 angelegte Spielst\x84" "nde   ";
inline constexpr char PaneArrow = '\x10';  // ► character 16
inline constexpr std::string_view ModeLine = "Installation im                     -Modus";
inline constexpr std::string_view ModeIndicator = "1-Spieler/2-Spieler";
inline constexpr std::string_view OnePlayer = "1-Spieler";
inline constexpr std::string_view TwoPlayers = "2-Spieler";
inline constexpr std::string_view ReturnLine =
    "       ersetzt den rechts gew\x84" "hlte Spielstand durch den links gew\x84" "hlten!";
inline constexpr std::string_view ReturnKey = "RETURN";
// 79 characters: the console cannot write the 80th without scrolling.
inline constexpr std::string_view KeyLine =
    "\xB1\xB1" "ESC Abbruch\xB1\xB1\xB1TAB Schaltet zw. den Fenstern\xB1\xB1\xB1\x1E\x1F Auswahl"
    "\xB1\xB1\xB1" "12 Spielermodus\xB1\xB1\xB1";
inline constexpr std::string_view NoSourceLine1 = "Keine ladbaren Spielst\x84" "nde";
inline constexpr std::string_view NoSourceLine2 = "gefunden!";
inline constexpr std::string_view NoSourceLine3 = "Endung \"*.das\"";

static_assert(Title.size() == 80);
static_assert(CreditLine.size() == 35);
static_assert(SlotHeading.size() == 34);
static_assert(ModeLine.size() == 42);
static_assert(ReturnLine.size() == 72);
static_assert(KeyLine.size() == 79);

}  // namespace s2::Text
