#include "platform/posix/terminal_paint.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/pc/cp437.hpp"
#include "platform/pc/small_window.hpp"

namespace s2 {
namespace {

// DOS numbers its eight colours with bit 0 blue, bit 1 green, bit 2 red;
// terminals the other way round. Brown (DOS 6) is the terminal's yellow,
// light grey (DOS 7) its white; 8 to 15 are the bright versions of 0 to 7.
constexpr std::array<std::int16_t, 8> TerminalColours = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA's sixteen text colours in the order of the terminal's palette
// (ANSI: black, red, green, yellow, blue, magenta, cyan, white, then the
// bright ones): two thirds of full strength, a third for the bright ones'
// added intensity, and brown's green halved.
constexpr std::array<RgbColour, 16> Vga = {{
    {0x00, 0x00, 0x00},
    {0xAA, 0x00, 0x00},
    {0x00, 0xAA, 0x00},
    {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA},
    {0xAA, 0x00, 0xAA},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0xFF, 0x55, 0x55},
    {0x55, 0xFF, 0x55},
    {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF},
    {0xFF, 0x55, 0xFF},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

// xterm's palette entry 16-255: a 6x6x6 cube of levels 0, 95, 135, 175,
// 215, 255 from 16, then 24 greys from 8 in steps of 10.
constexpr RgbColour Palette256Colour(int entry) {
    if (entry >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (entry - 232));
        return {grey, grey, grey};
    }
    const int cube = entry - 16;
    const auto level = [](int step) { return static_cast<std::uint8_t>(step == 0 ? 0 : 55 + 40 * step); };
    return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

constexpr int Distance(const RgbColour& a, const RgbColour& b) {
    const auto square = [](int d) { return d * d; };
    return square(a.red - b.red) + square(a.green - b.green) + square(a.blue - b.blue);
}

// The DOS colours that carry meaning on this program's screens, for the
// terminals that have no colours.
namespace Dos {
constexpr int Red = 4;        // the selected row of the pane without the keyboard
constexpr int LightGrey = 7;  // the message frame's background
constexpr int LightRed = 12;  // the selected row of the pane with the keyboard, the chosen player mode
constexpr int White = 15;     // ordinary text: list rows, messages, the title
}  // namespace Dos

// A terminal without colours shows everything in its own two tones. What
// the colours say on these screens is kept as attributes: light red, the
// colour of the active selection, as reverse video; red, the inactive
// selection, as underline; the other bright colours of headings, frames and
// key names as bold. White, the colour of ordinary text here, stays plain so
// that the selection stands out, and the message frame's light grey
// background is reverse video, inside which a selection turns back.
TerminalLook MonochromeLook(int foreground, int background) {
    TerminalLook look;
    look.bold = foreground >= 8 && foreground != Dos::White && foreground != Dos::LightRed;
    look.underline = foreground == Dos::Red;
    look.reverse = (foreground == Dos::LightRed) != (background == Dos::LightGrey);
    return look;
}

// What shows of a blank: the background it stands on, the foreground where
// reverse video swaps the two (-2 for the default foreground so swapped).
int VisibleBackground(const TerminalLook& look) {
    if (!look.reverse) return look.background;
    return look.foreground < 0 ? -2 : look.foreground;
}

bool BlanksLookAlike(const TerminalLook& a, const TerminalLook& b) {
    return VisibleBackground(a) == VisibleBackground(b) && a.underline == b.underline;
}

// Below this many cells gained a scroll cannot pay for its control strings.
constexpr int SmallestGain = 8;

// What moving the row from one row to another does for one cell: +1 where
// it brings the cell the look wanted there, which it lacks in place; -1
// where it takes away the look wanted, which it has in place; else 0.
int MoveScore(const std::vector<TerminalCell>& shown, const std::vector<TerminalCell>& wanted, int columns, int row,
              int from, int column) {
    const TerminalCell& cell = wanted[static_cast<std::size_t>(row * columns + column)];
    const bool inPlace = LooksAlike(cell, shown[static_cast<std::size_t>(row * columns + column)]);
    const bool moved = LooksAlike(cell, shown[static_cast<std::size_t>(from * columns + column)]);
    if (moved == inPlace) return 0;
    return moved ? 1 : -1;
}

// A run of values, first to last, and their sum.
struct Run {
    int first = 0;
    int last = -1;
    int sum = 0;
};

// The run with the largest positive sum; empty when no value is positive.
Run BestRun(const std::vector<int>& values) {
    Run best;
    int start = 0;
    int sum = 0;
    for (int at = 0; at < static_cast<int>(values.size()); ++at) {
        if (sum <= 0) {
            start = at;
            sum = 0;
        }
        sum += values[static_cast<std::size_t>(at)];
        if (sum > best.sum) best = {start, at, sum};
    }
    return best;
}

}  // namespace

std::vector<RowMove> CandidateMoves(const std::vector<TerminalCell>& shown, const std::vector<TerminalCell>& wanted,
                                    int rows, int columns, bool rectangles) {
    std::vector<RowMove> moves;
    if (rows < 2 || columns < 1 || shown.size() != wanted.size() ||
        wanted.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns))
        return moves;
    for (const RowMove::Direction direction : {RowMove::Direction::Up, RowMove::Direction::Down}) {
        const bool up = direction == RowMove::Direction::Up;
        // The rows of the new frame that can show a moved row: all but the
        // one where the new row comes in.
        const int first = up ? 0 : 1;
        const int count = rows - 1;
        std::vector<int> scores(static_cast<std::size_t>(count * columns));
        std::vector<int> rowSums(static_cast<std::size_t>(count));
        // The rows with a cell that gains: only they can begin or end the best rectangle.
        std::vector<int> gainingRows;
        int gain = 0;
        for (int at = 0; at < count; ++at) {
            const int row = first + at;
            bool gains = false;
            for (int column = 0; column < columns; ++column) {
                const int score = MoveScore(shown, wanted, columns, row, up ? row + 1 : row - 1, column);
                scores[static_cast<std::size_t>(at * columns + column)] = score;
                rowSums[static_cast<std::size_t>(at)] += score;
                if (score > 0) {
                    gain += score;
                    gains = true;
                }
            }
            if (gains) gainingRows.push_back(at);
        }
        if (gain < SmallestGain) continue;
        // Rows a to b of the new frame show moved rows; the region takes in
        // the new row too.
        const auto region = [&](int a, int b, int left, int right) {
            return RowMove{direction, up ? first + a : first + a - 1, up ? first + b + 1 : first + b, left, right};
        };
        const Run wholeRows = BestRun(rowSums);
        if (wholeRows.sum >= SmallestGain) moves.push_back(region(wholeRows.first, wholeRows.last, 0, columns - 1));
        if (!rectangles) continue;
        // The rectangle of largest sum: every run of rows, and in it the best run of columns.
        Run bestColumns;
        int bestTop = 0;
        int bestBottom = -1;
        std::vector<int> columnSums(static_cast<std::size_t>(columns));
        for (std::size_t topAt = 0; topAt < gainingRows.size(); ++topAt) {
            const int top = gainingRows[topAt];
            std::fill(columnSums.begin(), columnSums.end(), 0);
            int added = top;  // the rows up to here are in columnSums
            for (std::size_t bottomAt = topAt; bottomAt < gainingRows.size(); ++bottomAt) {
                const int bottom = gainingRows[bottomAt];
                for (; added <= bottom; ++added)
                    for (int column = 0; column < columns; ++column)
                        columnSums[static_cast<std::size_t>(column)] +=
                            scores[static_cast<std::size_t>(added * columns + column)];
                const Run run = BestRun(columnSums);
                // Of two that gain alike, the one of fewer rows moves less.
                if (run.sum > bestColumns.sum ||
                    (run.sum == bestColumns.sum && run.sum > 0 && bottom - top < bestBottom - bestTop)) {
                    bestColumns = run;
                    bestTop = top;
                    bestBottom = bottom;
                }
            }
        }
        if (bestColumns.sum >= SmallestGain && (bestColumns.first > 0 || bestColumns.last < columns - 1))
            moves.push_back(region(bestTop, bestBottom, bestColumns.first, bestColumns.last));
    }
    return moves;
}

ColourDepth ColourDepthOf(int colours, bool setsColours, bool rgbFlag, const char* colorTerm) {
    if (colours < 8 || !setsColours) return ColourDepth::None;
    const std::string_view told = colorTerm != nullptr ? colorTerm : "";
    if (rgbFlag || colours >= 0x1000000 || told == "truecolor" || told == "24bit") return ColourDepth::Direct;
    if (colours >= 256) return ColourDepth::Palette256;
    return colours >= 16 ? ColourDepth::Sixteen : ColourDepth::Eight;
}

RgbColour VgaColour(int terminalColour) { return Vga[static_cast<std::size_t>(terminalColour & 0x0F)]; }

int Palette256Of(int terminalColour) {
    // Worked out once, by the compiler: the entry nearest each VGA colour.
    static constexpr std::array<std::uint8_t, 16> Nearest = [] {
        std::array<std::uint8_t, 16> nearest{};
        for (std::size_t colour = 0; colour < Vga.size(); ++colour) {
            int best = 16;
            for (int entry = 17; entry < 256; ++entry)
                if (Distance(Palette256Colour(entry), Vga[colour]) < Distance(Palette256Colour(best), Vga[colour]))
                    best = entry;
            nearest[colour] = static_cast<std::uint8_t>(best);
        }
        return nearest;
    }();
    return Nearest[static_cast<std::size_t>(terminalColour & 0x0F)];
}

std::string DirectColourControl(int terminalColour, bool foreground) {
    const RgbColour colour = VgaColour(terminalColour);
    return std::string("\x1b[") + (foreground ? "38" : "48") + ";2;" + std::to_string(colour.red) + ";" +
           std::to_string(colour.green) + ";" + std::to_string(colour.blue) + "m";
}

TerminalLook LookOfAttribute(std::uint8_t attribute, ColourDepth colours) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    TerminalLook look;
    if (colours == ColourDepth::None) {
        look = MonochromeLook(foreground, background);
    } else {
        look.foreground = TerminalColours[static_cast<std::size_t>(foreground & 0x07)];
        if (foreground >= 8) {
            if (colours != ColourDepth::Eight)
                look.foreground = static_cast<std::int16_t>(look.foreground + 8);
            else
                look.bold = true;
        }
        look.background = TerminalColours[static_cast<std::size_t>(background)];
    }
    look.blink = (attribute & 0x80) != 0;
    return look;
}

bool LooksAlike(const TerminalCell& a, const TerminalCell& b) {
    if (a.glyph != b.glyph) return false;
    if (IsBlank(a.glyph)) return BlanksLookAlike(a.look, b.look);
    return a.look == b.look;
}

TerminalFrame ScreenLayout::Compose(const VideoMemory& video, int rows, int columns, ColourDepth colours) {
    TerminalFrame frame;
    frame.rows = rows > 0 ? rows : 0;
    frame.columns = columns > 0 ? columns : 0;
    frame.cells.assign(static_cast<std::size_t>(frame.rows) * static_cast<std::size_t>(frame.columns), TerminalCell{});
    const bool wide = frame.columns >= VideoMemory::Columns;
    const bool whole = wide && frame.rows >= VideoMemory::Rows;
    const bool short24 = wide && frame.rows == VideoMemory::Rows - 1;
    if (short24) droppedRow_ = RowToLeaveOut(video, droppedRow_);

    if (whole || (short24 && droppedRow_ >= 0)) {
        const int top = whole ? (frame.rows - VideoMemory::Rows) / 2 : 0;
        const int left = (frame.columns - VideoMemory::Columns) / 2;
        int terminalRow = top;
        for (int row = 1; row <= VideoMemory::Rows; ++row) {
            if (!whole && row - 1 == droppedRow_) continue;
            for (int column = 1; column <= VideoMemory::Columns; ++column) {
                TerminalCell& cell = frame.At(terminalRow, left + column - 1);
                cell.glyph = Cp437ToUnicode(video.Char(column, row));
                cell.look = LookOfAttribute(video.Attr(column, row), colours);
            }
            ++terminalRow;
        }
        // Video memory holds no cursor position; the program shows its cursor
        // only at the end, after clearing the screen, when it stands top left.
        frame.cursorVisible = !video.CursorHidden();
        frame.cursorRow = top;
        frame.cursorColumn = left;
        return frame;
    }

    frame.notice = true;
    const auto lines = NoticeLines(video, droppedRow_, frame.rows, frame.columns, noticePattern);
    for (std::size_t line = 0; line < lines.size(); ++line)
        for (std::size_t at = 0; at < lines[line].size(); ++at)
            frame.At(static_cast<int>(line), static_cast<int>(at)).glyph = lines[line][at];
    return frame;
}

bool ScreenLayout::ScreenCellOf(int& row, int& column, int rows, int columns) const {
    if (columns < VideoMemory::Columns) return false;
    int screenRow = 0;
    if (rows >= VideoMemory::Rows) {
        screenRow = row - (rows - VideoMemory::Rows) / 2;
    } else if (rows == VideoMemory::Rows - 1 && droppedRow_ >= 0) {
        screenRow = row - 1 >= droppedRow_ ? row + 1 : row;
    } else {
        return false;
    }
    const int screenColumn = column - (columns - VideoMemory::Columns) / 2;
    if (screenRow < 1 || screenRow > VideoMemory::Rows || screenColumn < 1 || screenColumn > VideoMemory::Columns ||
        row < 1 || row > rows)
        return false;
    row = screenRow;
    column = screenColumn;
    return true;
}

TerminalPainter::TerminalPainter(TerminalControls controls) : controls_(std::move(controls)) {}

void TerminalPainter::UseSideMargins(std::function<std::string(int left, int right)> margins) {
    controls_.sideMargins = std::move(margins);
}

void TerminalPainter::Forget() {
    contentsKnown_ = false;
    penKnown_ = false;
    cursorKnown_ = false;
    cursorStateKnown_ = false;
}

void TerminalPainter::Paint(const TerminalFrame& frame, std::string& out) {
    if (!contentsKnown_ || frame.rows != rows_ || frame.columns != columns_) {
        rows_ = frame.rows;
        columns_ = frame.columns;
        // The terminal is cleared in its default colours, so that what lies
        // outside the screen is blank as the terminal's own background.
        out += controls_.plain;
        pen_ = TerminalLook{};
        penKnown_ = true;
        TerminalCell cleared;
        if (controls_.clearScreen.empty()) cleared.glyph = 0;  // nothing known: every cell is written
        out += controls_.clearScreen;
        shown_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_), cleared);
        cursorRow_ = 0;
        cursorColumn_ = 0;
        cursorKnown_ = !controls_.clearScreen.empty();
        contentsKnown_ = true;
    }
    if (!ClearAll(frame, out)) PaintMoved(frame, out);
    if (frame.cursorVisible) {
        MoveTo(frame, frame.cursorRow, frame.cursorColumn, out);
        if (!cursorStateKnown_ || !cursorShown_) out += controls_.showCursor;
    } else if (!cursorStateKnown_ || cursorShown_) {
        out += controls_.hideCursor;
    }
    cursorShown_ = frame.cursorVisible;
    cursorStateKnown_ = true;
}

void TerminalPainter::PaintCells(const TerminalFrame& frame, std::string& out) {
    for (int row = 0; row < rows_; ++row) {
        for (int column = 0; column < columns_; ++column) {
            const TerminalCell& wanted = frame.At(row, column);
            if (LooksAlike(wanted, shown_[static_cast<std::size_t>(row * columns_ + column)])) continue;
            if (controls_.lastCellScrolls && row == rows_ - 1 && column == columns_ - 1) continue;
            MoveTo(frame, row, column, out);
            Put(wanted, out);
        }
    }
}

void TerminalPainter::PaintMoved(const TerminalFrame& frame, std::string& out) {
    const std::vector<RowMove> moves =
        controls_.scrollRegion ? CandidateMoves(shown_, frame.cells, rows_, columns_, bool(controls_.sideMargins))
                               : std::vector<RowMove>{};
    if (moves.empty()) {
        PaintCells(frame, out);
        return;
    }
    // Each way is tried on a copy of the painter, and the shortest kept.
    TerminalPainter best = *this;
    std::string bestBytes;
    best.PaintCells(frame, bestBytes);
    for (const RowMove& move : moves) {
        TerminalPainter trial = *this;
        std::string bytes;
        if (!trial.Scroll(move, bytes)) continue;
        trial.PaintCells(frame, bytes);
        if (bytes.size() < bestBytes.size()) {
            best = std::move(trial);
            bestBytes = std::move(bytes);
        }
    }
    *this = std::move(best);
    out += bestBytes;
}

bool TerminalPainter::Scroll(const RowMove& move, std::string& out) {
    const bool up = move.direction == RowMove::Direction::Up;
    const bool narrow = move.left > 0 || move.right < columns_ - 1;
    if (!controls_.scrollRegion || (narrow && !controls_.sideMargins)) return false;
    // A scroll that takes in the bottom-right cell would leave it to a
    // cell that cannot be written again.
    if (controls_.lastCellScrolls && move.bottom == rows_ - 1 && move.right == columns_ - 1) return false;
    const auto& scrollBy = up ? controls_.scrollForwardBy : controls_.scrollBackwardBy;
    const std::string& scrollOne = up ? controls_.scrollForward : controls_.scrollBackward;
    // The line feed of ind comes with a carriage return from the terminal
    // driver, which inside side margins may leave them; indn and rin scroll
    // wherever the cursor stands.
    if (!scrollBy && (scrollOne.empty() || narrow)) return false;
    // The row that comes in is blank: in the pen's background where the
    // terminal clears in it (bce), else in its default colours. A pen with
    // reverse video or underline is put off first, as terminals differ in
    // what they clear with it.
    if (!penKnown_ || pen_.reverse || pen_.underline) SetPen(TerminalLook{}, out);
    TerminalCell cleared{U' ', TerminalLook{}};
    if (controls_.clearsInBackgroundColour) cleared.look.background = pen_.background;

    out += controls_.scrollRegion(move.top, move.bottom);
    if (narrow) out += controls_.sideMargins(move.left, move.right);
    if (scrollBy) {
        out += scrollBy(1);
    } else {
        out += controls_.cursorTo(up ? move.bottom : move.top, move.left);
        out += scrollOne;
    }
    if (narrow) out += controls_.sideMargins(0, columns_ - 1);
    out += controls_.scrollRegion(0, rows_ - 1);

    const auto cell = [&](int row, int column) -> TerminalCell& {
        return shown_[static_cast<std::size_t>(row * columns_ + column)];
    };
    for (int column = move.left; column <= move.right; ++column) {
        if (up) {
            for (int row = move.top; row < move.bottom; ++row) cell(row, column) = cell(row + 1, column);
            cell(move.bottom, column) = cleared;
        } else {
            for (int row = move.bottom; row > move.top; --row) cell(row, column) = cell(row - 1, column);
            cell(move.top, column) = cleared;
        }
    }
    // Setting the region sends the cursor home on some terminals, not on others.
    cursorKnown_ = false;
    return true;
}

bool TerminalPainter::ClearAll(const TerminalFrame& frame, std::string& out) {
    if (controls_.clearScreen.empty() || frame.cells.empty() || !IsBlank(frame.cells[0].glyph)) return false;
    const TerminalLook& look = frame.cells[0].look;
    // Without bce a terminal clears in its default colours only.
    if (!(look == TerminalLook{}) && !controls_.clearsInBackgroundColour) return false;
    if (look.reverse || look.underline) return false;
    bool differs = false;
    for (std::size_t at = 0; at < frame.cells.size(); ++at) {
        if (!LooksAlike(frame.cells[at], frame.cells[0])) return false;
        differs = differs || !LooksAlike(frame.cells[at], shown_[at]);
    }
    if (differs) {
        SetPen(look, out);
        out += controls_.clearScreen;
        shown_.assign(shown_.size(), TerminalCell{U' ', pen_});
        cursorRow_ = 0;
        cursorColumn_ = 0;
        cursorKnown_ = true;
    }
    return true;
}

bool TerminalPainter::Refill(const TerminalFrame& frame, int column, std::string& bytes) const {
    if (!penKnown_) return false;
    for (int at = cursorColumn_; at < column; ++at) {
        // Left of column every cell already looks as wanted.
        const TerminalCell& cell = frame.At(cursorRow_, at);
        if (IsBlank(cell.glyph) && BlanksLookAlike(cell.look, pen_)) {
            bytes += ' ';
        } else if (cell.glyph < 0x80 && cell.look == pen_) {
            bytes += static_cast<char>(cell.glyph);
        } else {
            return false;
        }
    }
    return true;
}

void TerminalPainter::MoveTo(const TerminalFrame& frame, int row, int column, std::string& out) {
    if (cursorKnown_ && cursorRow_ == row && cursorColumn_ == column) return;
    std::string best = controls_.cursorTo(row, column);
    if (cursorKnown_ && cursorRow_ == row && column > cursorColumn_) {
        std::string refill;
        if (column - cursorColumn_ < static_cast<int>(best.size()) && Refill(frame, column, refill) &&
            refill.size() < best.size()) {
            // The cells between are written again as they stand.
            for (int at = cursorColumn_; at < column; ++at) {
                TerminalCell& shown = shown_[static_cast<std::size_t>(row * columns_ + at)];
                shown = frame.At(row, at);
                if (IsBlank(shown.glyph)) shown = TerminalCell{U' ', pen_};
            }
            best = refill;
        } else if (controls_.cursorRight) {
            std::string right = controls_.cursorRight(column - cursorColumn_);
            if (!right.empty() && right.size() < best.size()) best = right;
        }
    }
    out += best;
    cursorRow_ = row;
    cursorColumn_ = column;
    cursorKnown_ = true;
}

void TerminalPainter::SetPen(const TerminalLook& look, std::string& out) {
    if (penKnown_ && pen_ == look) return;
    // Attributes go off only all at once, and that takes the colours along.
    const bool reset = !penKnown_ || (pen_.bold && !look.bold) || (pen_.underline && !look.underline) ||
                       (pen_.reverse && !look.reverse) || (pen_.blink && !look.blink) ||
                       (look.foreground < 0 && pen_.foreground >= 0) || (look.background < 0 && pen_.background >= 0);
    if (reset) {
        out += controls_.plain;
        pen_ = TerminalLook{};
    }
    if (look.bold && !pen_.bold) out += controls_.bold;
    if (look.underline && !pen_.underline) out += controls_.underline;
    if (look.reverse && !pen_.reverse) out += controls_.reverse;
    if (look.blink && !pen_.blink) out += controls_.blink;
    if (look.foreground >= 0 && look.foreground != pen_.foreground && controls_.foreground)
        out += controls_.foreground(look.foreground);
    if (look.background >= 0 && look.background != pen_.background && controls_.background)
        out += controls_.background(look.background);
    pen_ = look;
    penKnown_ = true;
}

void TerminalPainter::Put(const TerminalCell& cell, std::string& out) {
    TerminalCell& shown = shown_[static_cast<std::size_t>(cursorRow_ * columns_ + cursorColumn_)];
    if (IsBlank(cell.glyph)) {
        // Of a blank only the background shows: the pen keeps its foreground
        // colour, bold and blink, and changes at most its background.
        TerminalLook wanted = penKnown_ ? pen_ : TerminalLook{};
        if (!BlanksLookAlike(cell.look, wanted)) {
            wanted.background = cell.look.background;
            wanted.underline = cell.look.underline;
            wanted.reverse = cell.look.reverse;
            if (cell.look.reverse) wanted.foreground = cell.look.foreground;
        }
        SetPen(wanted, out);
        out += ' ';
        shown = TerminalCell{U' ', pen_};
    } else {
        SetPen(cell.look, out);
        AppendUtf8(out, cell.glyph);
        shown = cell;
    }
    // After the last column the cursor waits to wrap; where it stands then
    // differs between terminals.
    if (++cursorColumn_ >= columns_) cursorKnown_ = false;
}

}  // namespace s2
