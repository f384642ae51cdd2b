#pragma once
// What the transaction has to tell the person: why it refused a change
// before it began, what a start found and kept, what a complete installation
// left behind. The words are the program's, in the user's language; these are
// the facts they are made of.

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/component_files.hpp"
#include "platform/dos/runtime_error.hpp"

namespace s2 {

// A line for standard error once the screen is given back.
struct Notice {
    enum class Kind : std::uint8_t {
        Stranger,                  // a file the cut-off installation did not leave there
        StrangerGone,              // a file the cut-off installation left there, gone since
        StrangerAfterRenumbering,  // dir.dat changed since a renumbering was cut off
        UnreadableJournal,         // no copy of the journal's record is whole
        PreviousJournal,           // a journal of the previous format
        TidyFailed,                // an older backup a complete installation could not give up
        SourceGone,                // a file that may be the new copy, whose source is gone
        NotOurs,                   // a new copy's or a pending journal's name holding a file s2slot did not make
    };
    Kind kind = Kind::Stranger;
    std::string file;    // without the save directory's prefix
    std::string slot;    // the slot's number, "900" to "910"
    std::string keptAs;  // the journal's new name; "" when it kept s2slot.jnl
    // What failed, in the system's words: the tidy's delete, or the rename or
    // commit that was to keep the journal.
    std::string systemMessage;
    std::string source;  // the source file that is gone
};

using Notices = std::vector<Notice>;

// The name as the person sees it: without the save directory's prefix.
std::string BareName(std::string_view path);

// Stops the program with code, naming the file and why in the report's second line.
[[noreturn]] void StopOnName(std::uint16_t code, const DosPath& path, Refusal why,
                             std::source_location where = std::source_location::current());

}  // namespace s2
