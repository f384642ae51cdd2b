/*
 * German message pieces for the installation, held as compile-time constants. All stay within
 * ASCII, so their bytes are the same in code page 437 and UTF-8; an umlaut saved as UTF-8 would
 * not be.
 */
#pragma once
// The installation's texts, as code page 437 bytes.

#include <string_view>

namespace s2::InstallText {

// The question's three parts leave gaps for two names.
inline constexpr std::string_view Question1 = "Soll  ";
inline constexpr std::string_view Question2 = "durch ";
inline constexpr std::string_view Question3 = "ersetzt werden?  (j/n)";
inline constexpr std::string_view NotFound = " nicht gefunden";
inline constexpr std::string_view Aborted = "Operation abgebrochen!";
inline constexpr std::string_view ContinueWithEsc = "Weiter mit ESC";
inline constexpr std::string_view MakingBackup = "Erstelle Sicherungskopie";
inline constexpr std::string_view MakingSlotFile = "Erstelle Spielstanddatei";
inline constexpr std::string_view UpdatingDirectory = "Korrigiere Dir.dat";

}  // namespace s2::InstallText
