/*
 * Works directly on the video registers, text memory and keyboard buffer held in Pc, leaving the
 * console's window and cursor alone. InitVideo has to run first: the VideoState it fills supplies
 * the shape that RestoreCursor writes back, and its segment decides whether SaveScreen and
 * RestoreScreen copy anything.
 */
#include "screen/direct_video.hpp"

#include <algorithm>

namespace s2 {

std::uint8_t GetVideoMode(const Pc& pc) { return pc.video.mode; }

bool InitVideo(VideoState& video, const Pc& pc) {
    switch (GetVideoMode(pc)) {
        case 2:
        case 3: video = VideoState{0xB800, 6, 7}; return true;
        case 7: video = VideoState{0xB000, 11, 12}; return true;
        default: return false;
    }
}

void HideCursor(Pc& pc) {
    pc.video.cursorStart = 0x20;
    pc.video.cursorEnd = 0x20;
}

void RestoreCursor(Pc& pc, const VideoState& video) {
    pc.video.cursorStart = video.CursorStartLine;
    pc.video.cursorEnd = video.CursorEndLine;
}

void PutCell(const Console& console, int x, int y, std::uint8_t character, std::uint8_t attribute) {
    const std::ptrdiff_t offset = VideoMemory::Offset(x, std::ptrdiff_t{y} + console.windowTop);
    // Video memory ends after 4000 bytes; a cell beyond it is not written.
    if (offset < 0 || offset + 1 >= static_cast<std::ptrdiff_t>(VideoMemory::Bytes)) return;
    console.video->bytes[static_cast<std::size_t>(offset)] = character;
    console.video->bytes[static_cast<std::size_t>(offset) + 1] = attribute;
}

void SaveScreen(const Pc& pc, const VideoState& video, ScreenImage& image) {
    // While the segment is 0 nothing is copied, so image keeps whatever the caller had in it.
    if (video.ScreenSegment == 0) return;
    image = pc.video.bytes;
}

void RestoreScreen(Pc& pc, const VideoState& video, const ScreenImage& image) {
    if (video.ScreenSegment == 0) return;
    pc.video.bytes = image;
}

void PollKey(Pc& pc, std::uint8_t& character, std::uint8_t& scan) {
    character = 0;
    scan = 0;
    // The host runs before the buffer is examined, so a key it delivers is reported by this same
    // call.
    if (pc.host != nullptr) pc.host->Service(pc);
    KeyboardBuffer::Key key;
    if (!pc.keyboard.Peek(key)) return;
    // Only this one entry is removed and both codes stay 0; keys queued behind it wait for a later
    // call.
    if (key.character == 0 && key.scan == 0) {
        // Ctrl-Break leaves such a word; it would hide every later key.
        pc.keyboard.Pop();
        return;
    }
    character = key.character;
    scan = key.scan;
    pc.keyboard.Clear();
}

}  // namespace s2
