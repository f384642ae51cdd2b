/*
 * Gathers evidence about files in the save directory at two costs. The quick path opens a file
 * once and records its size and the CRC-32 of its first block. The thorough path walks a copy and
 * its source side by side, applies the player-mode marker to the source's bytes in memory, and
 * stops at the first difference. The search over all sources repeats that walk per source and
 * player mode until one matches. The caller's one buffer serves both paths, so its former contents
 * are lost with each call that reads.
 */
#include "install/file_evidence.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/runtime_error.hpp"

namespace s2 {
namespace {

// A file open for reading, closed on every way out; on the ordinary one by
// Close, so that the destructor closes only what a throw left open.
class ReadOnlyOpen {
public:
    ReadOnlyOpen(DosFiles& files, const DosPath& path, LinkPolicy links) : files_(files) {
        if (files.Open(path.View(), handle_, links) != DosCode::Ok) handle_ = -1;
    }
    ~ReadOnlyOpen() { static_cast<void>(Close()); }
    // The handle is cleared before the close, so a second call, such as the destructor's after an
    // explicit Close, does nothing and returns Ok.
    [[nodiscard]] std::uint16_t Close() {
        const FileHandle handle = handle_;
        handle_ = -1;
        return handle >= 0 ? files_.Close(handle) : DosCode::Ok;
    }
    ReadOnlyOpen(const ReadOnlyOpen&) = delete;
    ReadOnlyOpen& operator=(const ReadOnlyOpen&) = delete;
    bool Opened() const { return handle_ >= 0; }
    FileHandle Handle() const { return handle_; }

private:
    DosFiles& files_;
    FileHandle handle_ = -1;
};

// A symbolic link has a kind of its own and fails this test, as do an absent name and a failed
// look-up.
bool PlainFile(DosFiles& files, const DosPath& path) {
    const DosEntry entry = files.FindEntry(path.View());
    return entry.code == DosCode::Ok && entry.present && entry.kind == HostFileInfo::Kind::Regular;
}

}  // namespace

Fingerprint TakeFingerprint(DosFiles& files, const DosPath& path, CopyBlock buffer) {
    return TakeFingerprint(files, path, LookUp(files, path), buffer);
}

// Every early return after the presence check leaves present true and identified false: something
// holds the name, but Is() will match it to no evidence.
Fingerprint TakeFingerprint(DosFiles& files, const DosPath& path, const DosEntry& entry, CopyBlock buffer) {
    Fingerprint print;
    print.present = entry.present;
    if (!entry.present) return print;
    const bool link = entry.kind == HostFileInfo::Kind::SymbolicLink;
    if (!link && entry.kind != HostFileInfo::Kind::Regular) return print;
    FileHandle handle = -1;
    if (files.Open(path.View(), handle, link ? LinkPolicy::Follow : LinkPolicy::NoFollow) != DosCode::Ok) return print;
    std::uint32_t size = 0;
    std::uint16_t code = files.Size(handle, size);
    // A file of 150000 bytes is recorded with its full size, but the CRC covers only its first
    // 64000 bytes; an empty file gives a block of 0.
    const std::size_t block = std::min<std::size_t>(size, buffer.size());
    if (code == DosCode::Ok) code = files.Read(handle, buffer.data(), block);
    // Closed before either code is judged, so a failed read does not leak the handle.
    const std::uint16_t closed = files.Close(handle);
    if (code != DosCode::Ok || closed != DosCode::Ok) return print;
    print.identified = true;
    print.evidence = FileEvidence{true, size, Crc32(buffer.data(), block)};
    return print;
}

// Half the buffer for each file, a piece at a time; the marker goes into
// the source's piece where it falls, as the installation sets it.
namespace {

CopyMatch CompareOpen(DosFiles& files, const ReadOnlyOpen& from, const ReadOnlyOpen& to, int component,
                      Players playerMode, CopyBlock buffer) {
    std::uint32_t sourceSize = 0, copySize = 0;
    if (files.Size(from.Handle(), sourceSize) != DosCode::Ok) return CopyMatch::NoSource;
    if (files.Size(to.Handle(), copySize) != DosCode::Ok) return CopyMatch::Differs;
    // Beyond this point the copy is no longer than the source, so reading count bytes from each
    // never runs past the source's end.
    if (copySize > sourceSize) return CopyMatch::Differs;
    const auto marker = PlayerModeMarkerValue(component, playerMode);
    constexpr std::size_t Piece = CopyBufferSize / 2;
    std::uint8_t* const expected = buffer.data();
    std::uint8_t* const found = buffer.data() + Piece;
    for (std::uint32_t at = 0; at < copySize;) {
        const std::size_t count = std::min<std::size_t>(Piece, copySize - at);
        if (files.Read(from.Handle(), expected, count) != DosCode::Ok) return CopyMatch::NoSource;
        if (files.Read(to.Handle(), found, count) != DosCode::Ok) return CopyMatch::Differs;
        // The offset counts from the file's start: a marker at 40000 would fall in the second
        // piece, where at is 32000, and go to expected[8000]. One beyond the copy's end is never
        // applied.
        if (marker && marker->offset >= at && marker->offset < at + count)
            expected[marker->offset - at] = marker->value;
        if (std::memcmp(expected, found, count) != 0) return CopyMatch::Differs;
        at += static_cast<std::uint32_t>(count);
    }
    // An empty copy skips the loop: it is Begun against a source with content and Whole against an
    // empty one.
    return copySize == sourceSize ? CopyMatch::Whole : CopyMatch::Begun;
}

}  // namespace

CopyMatch CompareWithSource(DosFiles& files, const DosPath& copy, const DosPath& source, int component,
                            Players playerMode, CopyBlock buffer) {
    if (!PlainFile(files, source)) return CopyMatch::NoSource;
    if (!PlainFile(files, copy)) return CopyMatch::Differs;
    ReadOnlyOpen from(files, source, LinkPolicy::NoFollow);
    if (!from.Opened()) return CopyMatch::NoSource;
    ReadOnlyOpen to(files, copy, LinkPolicy::NoFollow);
    if (!to.Opened()) return from.Close() == DosCode::Ok ? CopyMatch::Differs : CopyMatch::NoSource;
    CopyMatch match = CompareOpen(files, from, to, component, playerMode, buffer);
    // A close that fails after reading loses nothing, but proves nothing either.
    if (from.Close() != DosCode::Ok) match = CopyMatch::NoSource;
    // NoSource outranks Differs, so a failed close of the copy does not replace it.
    if (to.Close() != DosCode::Ok && match != CopyMatch::NoSource) match = CopyMatch::Differs;
    return match;
}

bool IsCopyOfAnySource(DosFiles& files, const DosPath& prefix, const DosPath& copy, int component, CopyBlock buffer) {
    std::vector<std::string> sources;
    std::string name;
    const std::string pattern = std::string(ComponentPrefixes[static_cast<std::size_t>(component)]) + "*.das";
    for (std::uint16_t result = files.FindFirst(InSaveDirectory(prefix, pattern).View(), DosAttribute::All, name);
         result == DosCode::Ok; result = files.FindNext(name))
        sources.push_back(name);
    // The player mode of the copy is not known here, so both are tried. Begun counts as a match
    // too, which makes an empty file match the first source that can be read.
    for (const std::string& source : sources)
        for (const Players mode : {Players::One, Players::Two})
            switch (CompareWithSource(files, copy, InSaveDirectory(prefix, source), component, mode, buffer)) {
                case CopyMatch::Whole:
                case CopyMatch::Begun: return true;
                case CopyMatch::Differs:
                case CopyMatch::NoSource: break;
            }
    return false;
}

std::unique_ptr<std::uint8_t[]> TakeCopyBuffer(Heap& heap) {
    auto buffer = heap.Allocate(CopyBufferSize);
    if (!buffer) Stop(DosCode::HeapOverflow);
    return buffer;
}

}  // namespace s2
