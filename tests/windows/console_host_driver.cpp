// The console host on its own, for the end-to-end tests under wine: a fixed
// screen of glyphs and colours, the last keys as the keyboard buffer got them,
// and a few keys that drive the host's ways out. s2slot.exe does the same
// through the whole program; this tells the host's faults from the program's.
//
// Keys: q or ESC end as s2slot does (screen cleared light grey on black, the
// cursor shown, status 0); e ends as a run-time error does (the console given
// back, then the report on standard output, status 2); b beeps; h holds the
// interruptions and f frees them.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/pc/host.hpp"
#include "platform/pc/pc.hpp"

namespace {

using s2::VideoMemory;

void Write(VideoMemory& video, int column, int row, const std::string& text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= VideoMemory::Columns; ++i) {
        const std::size_t at = VideoMemory::Offset(column + static_cast<int>(i), row);
        video.bytes[at] = static_cast<std::uint8_t>(text[i]);
        video.bytes[at + 1] = attribute;
    }
}

void Fill(VideoMemory& video, std::uint8_t character, std::uint8_t attribute) {
    for (std::size_t at = 0; at < VideoMemory::Bytes; at += 2) {
        video.bytes[at] = character;
        video.bytes[at + 1] = attribute;
    }
}

std::string Hex(std::uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// Rows (from 1) of the driver's screen; the end-to-end test knows them too.
void DrawScreen(VideoMemory& video) {
    Fill(video, ' ', 0x1F);
    Write(video, 1, 1, "CONSOLE HOST DRIVER", 0x1F);
    // Code page 437: a frame, umlauts and sharp s, shading, an arrow.
    Write(video, 1, 2, "\xC9\xCD\xCD\xBB \x84\x94\x81\x8E\x99\x9A\xE1 \xB1\xB0\xB2 \x10\x1E", 0x1E);
    Write(video, 1, 3, "light red", 0x1C);
    Write(video, 1, 4, "red", 0x14);
    Write(video, 1, 5, "white on light grey", 0x7F);
    Write(video, 1, 6, "blinking white on blue", 0x9F);
    Write(video, 1, 7, "light grey on blue", 0x17);
    Write(video, 1, 8, "yellow on light grey", 0x7E);
    Write(video, 1, 10, "KEYS", 0x1F);
    Write(video, 1, 12, "FREE", 0x1F);
    // The bottom-right cell, which a terminal cannot write without scrolling.
    Write(video, 80, 25, "\xB1", 0x1F);
}

// The last keys, newest first, as "character:scan" in hexadecimal.
void ShowKeys(VideoMemory& video, const std::string& keys) {
    Write(video, 6, 10, std::string(74, ' '), 0x1F);
    Write(video, 6, 10, keys, 0x1F);
}

}  // namespace

int main() {
    if (!s2::HostHasTerminal()) {
        std::fputs("s2slot: needs a console: standard input and output must not be redirected\n", stderr);
        return 1;
    }
    std::unique_ptr<s2::PcHost> host = s2::MakeHost();
    s2::HostStartFailure failure;
    if (!host->Start(failure)) {
        std::fprintf(stderr, "s2slot: the console host did not start (%d %s)\n", static_cast<int>(failure.reason),
                     failure.detail.c_str());
        return 1;
    }
    auto pc = std::make_unique<s2::Pc>();
    pc->host = host.get();
    pc->video.cursorStart |= 0x20;
    DrawScreen(pc->video);
    host->Present(*pc);
    std::string keys;
    for (;;) {
        host->Service(*pc);
        s2::KeyboardBuffer::Key key;
        while (pc->keyboard.Peek(key)) {
            pc->keyboard.Pop();
            keys = Hex(key.character) + ":" + Hex(key.scan) + " " + keys.substr(0, 60);
            ShowKeys(pc->video, keys);
            switch (key.character) {
                case 'q':
                case 0x1B:
                    Fill(pc->video, ' ', 0x07);
                    pc->video.cursorStart &= static_cast<std::uint8_t>(~0x20);
                    host->Present(*pc);
                    host->Restore();
                    return 0;
                case 'e': {
                    host->Restore();
                    const std::string report = "Runtime error 002 at 0001:0002.\r\n";
                    std::fwrite(report.data(), 1, report.size(), stdout);
                    std::fflush(stdout);
                    return 2;
                }
                case 'b': ++pc->speaker.beeps; break;
                case 'h':
                    host->HoldInterruptions();
                    Write(pc->video, 1, 12, "HELD", 0x1F);
                    break;
                case 'f':
                    host->ReleaseInterruptions();
                    Write(pc->video, 1, 12, "FREE", 0x1F);
                    break;
                default: break;
            }
        }
    }
}
