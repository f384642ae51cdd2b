#pragma once
// Video memory as the Windows console shows it: cells in UTF-16 with console
// attributes, and the rows that changed since the last drawing.

#include <windows.h>

#include <array>
#include <bitset>
#include <cstdint>

#include "platform/pc/host.hpp"

namespace s2 {

// One row of video memory in the console's cells.
using ConsoleRow = std::array<CHAR_INFO, VideoMemory::Columns>;
// Row r (from 0) of the screen is bit r.
using RowSet = std::bitset<VideoMemory::Rows>;

// The console attribute of a video attribute. The console numbers its colours
// as the PC does (bits 0-3 foreground with blue, green, red, intensity; bits
// 4-6 background), but reads bit 7 as a bright background where the PC's text
// mode blinks: it is dropped, so that a blinking cell keeps its background.
// In monochrome the console's own two tones carry what the colours say, as on
// a terminal without colours: the active selection (light red) in reverse
// video, the other one (red) underlined, other bright text bright, the
// message frame's light grey background reversed.
WORD ConsoleAttribute(std::uint8_t attribute, HostColours colours = HostColours::AsTheTerminalCan);

// Row row (from 1) of video memory: each byte's code page 437 glyph, its attribute.
ConsoleRow ConsoleRowOf(const VideoMemory& video, int row, HostColours colours = HostColours::AsTheTerminalCan);

// The rows whose bytes differ between what is shown and video memory now.
RowSet ChangedRows(const std::array<std::uint8_t, VideoMemory::Bytes>& shown,
                   const std::array<std::uint8_t, VideoMemory::Bytes>& now);

}  // namespace s2
