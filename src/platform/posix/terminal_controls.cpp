/*
 * Builds the set of control strings and functions for the terminal from its terminfo entry. The
 * colour depth is settled first, because the colour functions and the string that resets
 * attributes both depend on it. Controls without parameters are stored as text; those with
 * parameters become functions that expand their string at each call. These functions carry copies
 * of the strings they need, so they stay usable after this code returns.
 */
#include "platform/posix/terminal_controls.hpp"

#include <array>
#include <cstdlib>
#include <string>

#include "platform/posix/terminal_host_terminfo.hpp"

namespace s2 {
namespace {

// An empty answer is treated below as a capability the terminal lacks.
std::string Capability(const char* name) { return terminfo::String(name); }

// setf numbers colours the DOS way (bit 0 blue, bit 2 red), setaf the ANSI way.
int DosNumbered(int colour) { return (colour & 0x0A) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

}  // namespace

TerminalControls ControlsOfTerminal(HostColours wanted) {
    TerminalControls controls;
    const std::string setaf = Capability("setaf");
    const std::string setab = Capability("setab");
    const std::string setf = Capability("setf");
    const std::string setb = Capability("setb");
    // Both halves of a pair are needed: a terminal with setaf but no setab is handled through setf
    // and setb, if it has those.
    const bool ansi = !setaf.empty() && !setab.empty();
    // For Monochrome the terminal is not asked, and the depth stays as TerminalControls starts
    // out.
    if (wanted != HostColours::Monochrome)
        controls.colours = ColourDepthOf(terminfo::Number("colors"), ansi || (!setf.empty() && !setb.empty()),
                                         terminfo::Flag("RGB"), std::getenv("COLORTERM"));
    // Palette entries above 15 and direct colours are ANSI's alone.
    if (!ansi && (controls.colours == ColourDepth::Palette256 || controls.colours == ColourDepth::Direct))
        controls.colours = ColourDepth::Sixteen;
    if (controls.colours == ColourDepth::Direct) {
        // No terminfo string is used here; the flag picks foreground (true) or background (false).
        controls.foreground = [](int colour) { return DirectColourControl(colour, true); };
        controls.background = [](int colour) { return DirectColourControl(colour, false); };
    } else if (controls.colours == ColourDepth::Palette256) {
        // The sixteen colours' controls are made once: each is the nearest
        // of 240 palette entries, too dear to look for at every change of colour.
        std::array<std::string, 16> foregrounds, backgrounds;
        for (std::size_t colour = 0; colour < foregrounds.size(); ++colour) {
            foregrounds[colour] = terminfo::Expand(setaf, Palette256Of(static_cast<int>(colour)));
            backgrounds[colour] = terminfo::Expand(setab, Palette256Of(static_cast<int>(colour)));
        }
        // Colours 0 to 15 come from the table; any other number is matched and expanded at the
        // call.
        controls.foreground = [setaf, foregrounds](int colour) {
            return colour >= 0 && colour < 16 ? foregrounds[static_cast<std::size_t>(colour)]
                                              : terminfo::Expand(setaf, Palette256Of(colour));
        };
        controls.background = [setab, backgrounds](int colour) {
            return colour >= 0 && colour < 16 ? backgrounds[static_cast<std::size_t>(colour)]
                                              : terminfo::Expand(setab, Palette256Of(colour));
        };
    } else if (controls.colours != ColourDepth::None) {
        const std::string foreground = ansi ? setaf : setf;
        const std::string background = ansi ? setab : setb;
        // Without the ANSI pair the number is changed first: red, 1, becomes 4, and 9 becomes 12,
        // as the bit for brightness (8) stays in place.
        controls.foreground = [foreground, ansi](int colour) {
            return terminfo::Expand(foreground, ansi ? colour : DosNumbered(colour));
        };
        controls.background = [background, ansi](int colour) {
            return terminfo::Expand(background, ansi ? colour : DosNumbered(colour));
        };
    }
    // With am alone, a character in the last column wraps at once, so filling the bottom right
    // cell scrolls the screen. With xenl the wrap waits for the next character.
    controls.lastCellScrolls = terminfo::Flag("am") && !terminfo::Flag("xenl");
    // With bce, erased cells take the current background colour instead of the terminal's default.
    controls.clearsInBackgroundColour = terminfo::Flag("bce");
    controls.clearScreen = Capability("clear");
    controls.plain = Capability("sgr0");
    // sgr0 ends the attributes but need not restore the colours on every terminal; op does that,
    // and is added only where colours are used.
    if (controls.colours != ColourDepth::None) controls.plain += Capability("op");
    controls.bold = Capability("bold");
    controls.underline = Capability("smul");
    controls.reverse = Capability("rev");
    controls.blink = Capability("blink");
    controls.hideCursor = Capability("civis");
    controls.showCursor = Capability("cnorm");
    const std::string cup = Capability("cup");
    // The row goes first, as cup expects, and terminfo counts both from 0.
    controls.cursorTo = [cup](int row, int column) { return terminfo::Expand(cup, row, column); };
    const std::string cuf = Capability("cuf");
    // Left unset where the terminal has no cuf, so a caller can tell that it must move the cursor
    // another way. The scrolling functions below follow the same rule.
    if (!cuf.empty()) controls.cursorRight = [cuf](int count) { return terminfo::Expand(cuf, count); };
    const std::string csr = Capability("csr");
    if (!csr.empty()) controls.scrollRegion = [csr](int top, int bottom) { return terminfo::Expand(csr, top, bottom); };
    // ind and ri scroll by one line, from the bottom and the top line respectively; indn and rin
    // take a count, so several lines need only one control.
    controls.scrollForward = Capability("ind");
    controls.scrollBackward = Capability("ri");
    const std::string indn = Capability("indn");
    if (!indn.empty()) controls.scrollForwardBy = [indn](int count) { return terminfo::Expand(indn, count); };
    const std::string rin = Capability("rin");
    if (!rin.empty()) controls.scrollBackwardBy = [rin](int count) { return terminfo::Expand(rin, count); };
    return controls;
}

}  // namespace s2
