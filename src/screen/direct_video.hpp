#pragma once
// Routines that go past the console straight to the video BIOS, the keyboard
// BIOS, the BIOS data area and text-mode video memory.

#include <array>
#include <cstdint>

#include "platform/pc/pc.hpp"
#include "screen/console.hpp"

namespace s2 {

// What InitVideo found: where video memory lies and the cursor shape to restore.
struct VideoState {
    std::uint16_t ScreenSegment = 0;  // B800h colour, B000h monochrome, 0 not set
    std::uint8_t CursorStartLine = 0;
    std::uint8_t CursorEndLine = 0;
};

// A copy of the 4000 bytes of the text screen.
using ScreenImage = std::array<std::uint8_t, VideoMemory::Bytes>;

// The current video mode (interrupt 10h, function 0Fh).
std::uint8_t GetVideoMode(const Pc& pc);
// Chooses the segment and cursor shape for modes 2, 3 and 7; false for any
// other mode, which leaves everything unset.
bool InitVideo(VideoState& video, const Pc& pc);
// Switches the cursor off (start line 20h, end line 20h).
void HideCursor(Pc& pc);
// Sets the cursor shape InitVideo recorded.
void RestoreCursor(Pc& pc, const VideoState& video);
// Writes one cell straight into video memory: x from the screen's left edge,
// y from the console window's top row; cursor, window and colours untouched.
void PutCell(const Console& console, int x, int y, std::uint8_t character, std::uint8_t attribute);
// Copies the whole text screen into image, and back.
void SaveScreen(const Pc& pc, const VideoState& video, ScreenImage& image);
void RestoreScreen(Pc& pc, const VideoState& video, const ScreenImage& image);
// Lets the host fill the keyboard buffer, which with an empty buffer may
// sleep until a key, a mouse event, a resize or a signal arrives; then
// reports the first waiting key and throws away all type-ahead. Both codes
// are 0 when no key was waiting.
void PollKey(Pc& pc, std::uint8_t& character, std::uint8_t& scan);

}  // namespace s2
