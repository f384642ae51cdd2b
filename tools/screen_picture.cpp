// Draws s2slot's main screen as an SVG picture, for the README: starts the
// built program on a scratch copy of a save directory in a pseudo-terminal
// of 80x25 (tools/pty), waits until its screen stands still, and writes the
// 80x25 cells with their characters and colours. The picture depends only on
// what the program shows, so a test can hold the committed one to it.
//
//   screen_picture S2SLOT SAVE_DIRECTORY OUTPUT.svg

#include "pty_terminal.hpp"
#include "scratch_folder.hpp"

#include <array>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using s2::e2e::TerminalCell;
using s2::e2e::TerminalColour;

// One cell of the picture in pixels: the font's advance and line height at
// 16 px, so that box-drawing characters meet their neighbours.
constexpr int CellWidth = 10;
constexpr int CellHeight = 19;
constexpr int Baseline = 15;
constexpr int FontSize = 16;

// The VGA text-mode colours the screen was designed for, in the order of the
// terminal's palette (ANSI: black, red, green, yellow, blue, magenta, cyan,
// white, then the bright ones).
constexpr std::array<const char*, 16> Vga = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
};

// The colour as #rrggbb; the terminal's default is light grey on black, as on a PC.
std::string Css(const TerminalColour& colour, bool foreground) {
    char text[8];
    switch (colour.kind) {
        case TerminalColour::Kind::Default: return foreground ? Vga[7] : Vga[0];
        case TerminalColour::Kind::Rgb:
            std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
            return text;
        case TerminalColour::Kind::Indexed: break;
    }
    if (colour.index < 16) return Vga[colour.index];
    // xterm's 256 colours: a 6x6x6 cube, then 24 greys.
    int red, green, blue;
    if (colour.index >= 232) {
        red = green = blue = 8 + 10 * (colour.index - 232);
    } else {
        const int cube = colour.index - 16;
        const auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
        red = level(cube / 36), green = level(cube / 6 % 6), blue = level(cube % 6);
    }
    std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
    return text;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// What makes two neighbouring characters share one text element.
std::string TextStyle(const TerminalCell& cell) {
    std::string style = "fill=\"" + Css(cell.foreground, true) + "\"";
    if (cell.bold) style += " font-weight=\"bold\"";
    if (cell.underline) style += " text-decoration=\"underline\"";
    return style;
}

// The picture of the terminal's screen: backgrounds as runs of rectangles,
// then each run of characters of one style, every glyph placed on its cell.
std::string Svg(const s2::e2e::PtyTerminal& terminal) {
    const int rows = terminal.Rows(), columns = terminal.Columns();
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << columns * CellWidth << "\" height=\""
        << rows * CellHeight << "\" viewBox=\"0 0 " << columns * CellWidth << ' ' << rows * CellHeight << "\">\n"
        << "<title>s2slot's main screen on the sample save directory</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"" << Vga[0] << "\"/>\n";
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns;) {
            const std::string fill = Css(terminal.Cell(row, column).background, false);
            int end = column + 1;
            while (end < columns && Css(terminal.Cell(row, end).background, false) == fill) ++end;
            if (fill != Vga[0])
                svg << "<rect x=\"" << column * CellWidth << "\" y=\"" << row * CellHeight << "\" width=\""
                    << (end - column) * CellWidth << "\" height=\"" << CellHeight << "\" fill=\"" << fill << "\"/>\n";
            column = end;
        }
    }
    svg << "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" << FontSize
        << "\" xml:space=\"preserve\">\n";
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns;) {
            const TerminalCell first = terminal.Cell(row, column);
            if (first.text == " " && !first.underline) {
                ++column;
                continue;
            }
            // The run ends before the next cell of another style, and its
            // trailing blanks are left to the background.
            const std::string style = TextStyle(first);
            int end = column, last = column;
            while (end < columns && TextStyle(terminal.Cell(row, end)) == style) {
                if (terminal.Cell(row, end).text != " " || first.underline) last = end;
                ++end;
            }
            std::string text, positions;
            for (int cell = column; cell <= last; ++cell) {
                text += terminal.Cell(row, cell).text;
                positions += (cell == column ? "" : " ") + std::to_string(cell * CellWidth);
            }
            svg << "<text x=\"" << positions << "\" y=\"" << row * CellHeight + Baseline << "\" " << style << '>'
                << Escaped(text) << "</text>\n";
            column = end;
        }
    }
    svg << "</g>\n</svg>\n";
    return svg.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: screen_picture S2SLOT SAVE_DIRECTORY OUTPUT.svg\n";
        return 2;
    }
    try {
        const s2::drive::ScratchFolder save("s2slot-picture", argv[2]);
        s2::e2e::Launch launch;
        launch.program = argv[1];
        launch.workingDirectory = save.Path();
        s2::e2e::PtyTerminal terminal(launch);
        const bool shown = terminal.WaitUntil([&] { return terminal.FindRow("Neue Spielst") >= 0; }, 10s);
        terminal.WaitForQuiet(300ms, 10s);
        if (!shown) {
            std::cerr << "screen_picture: s2slot showed no main screen:\n" << terminal.Dump();
            return 1;
        }
        const std::string picture = Svg(terminal);
        terminal.Type("q");
        const auto status = terminal.WaitForExit(10s);
        if (!status || status->ShellStatus() != 0) {
            std::cerr << "screen_picture: s2slot did not end with status 0 on q\n";
            return 1;
        }
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << picture;
        if (!out.flush()) {
            std::cerr << "screen_picture: cannot write " << argv[3] << '\n';
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << "screen_picture: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
