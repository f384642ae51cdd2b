#pragma once
// The options that name an action on the save directory, done without the
// screen: --list, --json, --install SOURCE --slot N [--players 1|2],
// --restore N, --renumber, --check, and --yes for the actions that ask first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "screen/texts.hpp"

namespace s2 {

enum class ActionKind : std::uint8_t { None, List, Install, Restore, Renumber, Check };

// Why the action's options were refused.
enum class ActionRefusal : std::uint8_t {
    None,
    MissingValue,   // an option that takes a value is the last argument
    BadSlot,        // --slot or --restore other than 1 to 11
    BadPlayers,     // --players other than 1 or 2
    SecondAction,   // two actions named
    NeedsSlot,      // --install without --slot
    OutsideAction,  // an option that belongs to another action (or to none named)
};

struct ActionOptions {
    ActionKind kind = ActionKind::None;
    bool json = false;
    bool yes = false;
    std::string source;   // --install's SOURCE: the index --list shows, or the cntrl file's name
    int slot = 0;         // --slot, the pane's row from the top, 1 to 11; 0 when not given
    int players = 0;      // --players, 1 or 2; 0 when not given (one player)
    int restoreSlot = 0;  // --restore's N, 1 to 11
    ActionRefusal refusal = ActionRefusal::None;
    std::string refused;  // the argument the refusal names
};

// Whether the option (as given, "--slot" or "--slot=3") is one of the actions'.
bool IsActionOption(std::string_view argument);
// Takes the action option at arguments[index], with its value from the
// same argument after "=" or from the next one (index then moves on to it);
// false when it is refused, options.refusal then saying why.
bool TakeActionOption(std::span<const std::string_view> arguments, std::size_t& index, ActionOptions& options);
// Once every argument is read: false when the options do not make one
// action (an --install without --slot, a --slot without --install, ...).
bool CompleteActionOptions(ActionOptions& options);
// The one line that refuses the action's options.
std::string ActionRefusalText(const Texts& texts, const ActionOptions& options);

}  // namespace s2
