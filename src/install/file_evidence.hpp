#pragma once
// What tells a file the installation left in the save directory from one
// that was written there since. The quick evidence (size and the first
// block's CRC-32, kept in the journal) tells most strangers, but not the
// game's own later save into the slot: the game writes every component
// with the size it had and the map's first block unchanged. A new copy is
// therefore known as ours only when all of it is what the installation
// writes from its source: the source's bytes with the player-mode marker.
// That proof reads both files whole, and is taken only where a file is to
// be deleted or moved as a new copy, never on the way of an installation
// that runs to its end.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "catalogue/component_files.hpp"
#include "install/journal.hpp"
#include "platform/dos/dos_files.hpp"
#include "platform/pc/pc.hpp"

namespace s2 {

inline constexpr std::size_t CopyBufferSize = 64000;
// The installation's one copy buffer, which the caller takes from the heap.
using CopyBlock = std::span<std::uint8_t, CopyBufferSize>;
// Takes the copy buffer from the heap, the one way every change takes it;
// a heap that cannot supply it stops with HeapOverflow.
std::unique_ptr<std::uint8_t[]> TakeCopyBuffer(Heap& heap);

// What a name holds, as far as the quick evidence tells.
struct Fingerprint {
    bool present = false;
    bool identified = false;  // opened, not through a link, and read
    FileEvidence evidence;
    bool Is(const FileEvidence& expected) const {
        return present && identified && expected.present && evidence == expected;
    }
};

// Opens the file and reads its first block. A slot file may be a link to a
// savegame elsewhere, which the installation moves as it is: it is known by
// what it leads to, read and never written.
Fingerprint TakeFingerprint(DosFiles& files, const DosPath& path, CopyBlock buffer);
// The same for a name whose entry a look-up in the running steady view has
// just found: the name is not looked up again.
Fingerprint TakeFingerprint(DosFiles& files, const DosPath& path, const DosEntry& entry, CopyBlock buffer);

// How a file stands to the copy an installation makes of a source.
enum class CopyMatch : std::uint8_t {
    Whole,     // byte for byte the copy
    Begun,     // the copy's first bytes and no more: one cut off on its way
    Differs,   // a byte differs, or the file is longer, or it is no plain file
    NoSource,  // the source cannot be read, so nothing is shown
};

// Compares the file at copy, never through a link, with component's copy
// of the source in playerMode. buffer is only scratch.
CopyMatch CompareWithSource(DosFiles& files, const DosPath& copy, const DosPath& source, int component,
                            Players playerMode, CopyBlock buffer);

// True when the file at copy is the copy of component of some source
// savegame of the folder (prefix) in either player mode, whole or its first
// bytes only: a new copy no journal names may then go, as all it holds is
// still in the source.
bool IsCopyOfAnySource(DosFiles& files, const DosPath& prefix, const DosPath& copy, int component, CopyBlock buffer);

}  // namespace s2
