#pragma once
// What a terminal shows of the PC's text screen, and the bytes that bring it
// there: the 80x25 cells placed in a terminal of any size (in the middle of a
// larger one, one blank row left out on one of 24 rows, a notice where they
// do not fit), each attribute in the terminal's colours or, without colours,
// as bold, underline and reverse video, and a painter that sends only what a
// person would see change.
//
// Nothing here touches a terminal: the host hands in its terminfo strings and
// writes out the bytes, so that tests can read them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc/pc.hpp"

namespace s2 {

// How many colours a terminal shows: none, eight (bright foregrounds come
// out bold), sixteen of its own palette, or colours chosen by their values
// as well: xterm's 256-colour palette, whose entries above 15 every such
// terminal keeps as xterm defines them, or any colour by its red, green and
// blue (direct colour). The last two show the VGA's own colours.
enum class ColourDepth { None, Eight, Sixteen, Palette256, Direct };

// The depth of a terminal from its terminfo entry (its number of colours,
// whether it can set them at all, its RGB flag) and COLORTERM ("truecolor"
// or "24bit" where the terminal shows direct colour; null when unset).
ColourDepth ColourDepthOf(int colours, bool setsColours, bool rgbFlag, const char* colorTerm);

// A colour by its red, green and blue, each 0-255.
struct RgbColour {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const RgbColour&) const = default;
};
// The VGA's text-mode colour that terminal colour 0-15 (ANSI order) stands
// for: the colours the screen was drawn in, such as light grey 170,170,170.
RgbColour VgaColour(int terminalColour);
// The entry of xterm's 256-colour palette (16-255) nearest to that colour.
int Palette256Of(int terminalColour);
// ISO 8613-6 direct colour, "ESC[38;2;R;G;Bm" (48 for the background).
std::string DirectColourControl(int terminalColour, bool foreground);

// A cell's look on the terminal.
struct TerminalLook {
    std::int16_t foreground = -1;  // terminal colour 0-15 in ANSI order; -1 the terminal's default
    std::int16_t background = -1;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool blink = false;
    bool operator==(const TerminalLook&) const = default;
};

// How a PC attribute byte (bits 0-3 foreground, 4-6 background, 7 blink)
// looks on a terminal with the given colours.
TerminalLook LookOfAttribute(std::uint8_t attribute, ColourDepth colours);

struct TerminalCell {
    char32_t glyph = U' ';
    TerminalLook look;
    bool operator==(const TerminalCell&) const = default;
};

// True when a person cannot tell the two cells apart: the same glyph in the
// same look, or two blanks whose visible background and underline agree
// (a blank's foreground colour, bold and blink show nowhere).
bool LooksAlike(const TerminalCell& a, const TerminalCell& b);

// Everything a terminal of rows x columns should show.
struct TerminalFrame {
    int rows = 0;
    int columns = 0;
    std::vector<TerminalCell> cells;  // row after row
    bool cursorVisible = false;
    int cursorRow = 0;
    int cursorColumn = 0;
    // The screen does not fit the terminal; the frame shows the notice.
    bool notice = false;

    TerminalCell& At(int row, int column) { return cells[static_cast<std::size_t>(row * columns + column)]; }
    const TerminalCell& At(int row, int column) const {
        return cells[static_cast<std::size_t>(row * columns + column)];
    }
};

// Places the 80x25 screen in a terminal. On one of exactly 24 rows the
// top-most row that is entirely blank (spaces of one background) is left
// out; the choice is kept for as long as that row stays blank, so that rows
// do not jump while the program runs.
class ScreenLayout {
public:
    TerminalFrame Compose(const VideoMemory& video, int rows, int columns, ColourDepth colours);
    // Turns a cell of a terminal of rows x columns (row and column from 1)
    // into the screen's cell it shows, as the last Compose placed the
    // screen; false for a cell outside it, or while the notice shows.
    bool ScreenCellOf(int& row, int& column, int rows, int columns) const;
    // The small window's notice as Pc::windowNotice gives it.
    std::string noticePattern;

private:
    int droppedRow_ = -1;
};

// The terminal's control strings as its terminfo entry spells them, padding
// left out; empty where it lacks the capability. Colours are terminal
// colours 0-15 in ANSI order; the functions do the numbering of the entry.
struct TerminalControls {
    ColourDepth colours = ColourDepth::None;
    // Automatic margins without the xenl glitch: writing the bottom-right
    // cell would scroll the whole terminal, so it is left alone.
    bool lastCellScrolls = false;
    // bce: clearing fills with the current background colour, not the default one.
    bool clearsInBackgroundColour = false;
    std::string clearScreen;  // clear: blank in the current colours, cursor top left
    std::string plain;        // sgr0 (and op where there are colours): every attribute off
    std::string bold, underline, reverse, blink;
    std::string hideCursor, showCursor;
    std::function<std::string(int row, int column)> cursorTo;  // cup, from 0; required
    std::function<std::string(int count)> cursorRight;         // cuf; may be empty
    // setaf and setab (or setf and setb), colours 0-15 in ANSI order, which
    // they give as palette entries or direct colours for the deeper depths;
    // may be empty.
    std::function<std::string(int colour)> foreground;
    std::function<std::string(int colour)> background;
    // csr, rows from 0: the rows a scroll moves, all columns wide; may be empty.
    std::function<std::string(int top, int bottom)> scrollRegion;
    std::string scrollForward;   // ind: at the region's bottom row, its rows move up one
    std::string scrollBackward;  // ri: at the region's top row, its rows move down one
    // indn and rin: the same wherever the cursor stands; may be empty.
    std::function<std::string(int count)> scrollForwardBy;
    std::function<std::string(int count)> scrollBackwardBy;
    // Left and right margins (DECSLRM), columns from 0, which narrow the
    // scroll region to a rectangle; empty unless the terminal has said that
    // it has them and the host has switched them on.
    std::function<std::string(int left, int right)> sideMargins;
};

// A block of cells that moved up or down by one row from what the terminal
// shows to the new frame: rows top to bottom (the region a scroll moves,
// including the row that comes in), columns left to right, from 0.
struct RowMove {
    enum class Direction { Up, Down };  // Up: the rows move up, a new one comes in at the bottom
    Direction direction = Direction::Up;
    int top = 0, bottom = 0, left = 0, right = 0;
    bool operator==(const RowMove&) const = default;
};

// The moves worth trying from shown to wanted (both rows x columns, row
// after row): for each direction the block of rows that gains most by moving
// across the full width, and, with side margins, the rectangle that does.
std::vector<RowMove> CandidateMoves(const std::vector<TerminalCell>& shown, const std::vector<TerminalCell>& wanted,
                                    int rows, int columns, bool rectangles);

// Brings the terminal from what it shows to a new frame with few bytes: it
// skips cells that look alike, sets only the attributes that change, jumps
// over unchanged cells or writes them again, whichever is shorter, and leaves
// no attribute or cursor trailer behind.
class TerminalPainter {
public:
    explicit TerminalPainter(TerminalControls controls);
    // What the terminal shows is no longer known (at start, after a resize
    // or a suspension): the next Paint clears it first.
    void Forget();
    // Appends to out the bytes that make the terminal show frame. Where a
    // block of rows moved by one, it scrolls them in the terminal and paints
    // what is left, when that takes fewer bytes.
    void Paint(const TerminalFrame& frame, std::string& out);
    // The terminal's side margins are on (or, with an empty function, off again).
    void UseSideMargins(std::function<std::string(int left, int right)> margins);

private:
    // Clears the terminal in the look of a frame that is one blank look all
    // over (the program's screen cleared at its end); false when it is not.
    bool ClearAll(const TerminalFrame& frame, std::string& out);
    // Paints every cell that differs from what the terminal shows.
    void PaintCells(const TerminalFrame& frame, std::string& out);
    // Paints frame by a scroll and the cells left over, or cell by cell,
    // whichever takes fewer bytes.
    void PaintMoved(const TerminalFrame& frame, std::string& out);
    // Makes the terminal scroll the move's region; false when it cannot.
    bool Scroll(const RowMove& move, std::string& out);
    void MoveTo(const TerminalFrame& frame, int row, int column, std::string& out);
    void SetPen(const TerminalLook& look, std::string& out);
    void Put(const TerminalCell& cell, std::string& out);
    // The bytes that write the cells from the cursor up to column again
    // without changing the pen; false when some cell cannot be so written.
    bool Refill(const TerminalFrame& frame, int column, std::string& bytes) const;

    TerminalControls controls_;
    int rows_ = 0;
    int columns_ = 0;
    std::vector<TerminalCell> shown_;
    bool contentsKnown_ = false;
    TerminalLook pen_;
    bool penKnown_ = false;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    bool cursorKnown_ = false;
    bool cursorShown_ = true;
    bool cursorStateKnown_ = false;
};

}  // namespace s2
