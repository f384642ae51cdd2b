#pragma once
// What every host does with a window that is not exactly the 80x25 screen:
// whether the screen fits, which row a window one row short leaves out, and
// the German notice for a window too small, broken into its lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/pc.hpp"

namespace s2 {

// A blank as the screen shows it: a space. Code page 437's 00h and FFh
// (the no-break space) come out as one too.
inline bool IsBlank(char32_t glyph) { return glyph == U' '; }

// Whether a window can show the screen: whole (in the middle of a larger
// one), without one blank row (exactly 24 rows), or not at all.
enum class WindowFit { Fits, OneRowShort, TooSmall };

// The rule for the window's size: at least 80 columns and 25 rows, or 24.
WindowFit FitOf(int columns, int rows);

// The row (from 0) to leave out of a window of 24 rows: the one chosen before
// while it stays blank (all blanks on one background), else the top-most
// blank one; -1 when none is blank.
int RowToLeaveOut(const VideoMemory& video, int chosenBefore);

// The notice for a window too small for the screen: its size, what it would
// take (rowsNeeded rows of 80 columns), and how to go on; in German, or by
// pattern (UTF-8, its three %s taking rowsNeeded, columns and rows).
std::u32string NoticeText(int rows, int columns, int rowsNeeded, std::string_view pattern = {});

// Breaks text into lines of at most width characters, between words where it
// can; a word longer than a line is cut at the line's end. No line is of
// width 0: then there are none.
std::vector<std::u32string> WrapWords(const std::u32string& text, std::size_t width);

// The notice as a window of rows x columns shows it, in lines of its width
// cut off at its height: it asks for 80x24 where the screen has a blank row
// to leave out (chosenBefore as for RowToLeaveOut), else for 80x25.
std::vector<std::u32string> NoticeLines(const VideoMemory& video, int chosenBefore, int rows, int columns,
                                        std::string_view pattern = {});

}  // namespace s2
