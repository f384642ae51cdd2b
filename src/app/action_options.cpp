/*
 * Turns command-line arguments into one requested action plus its settings, or into a refusal that
 * can be worded for the user. IsActionOption tells whether an argument belongs here,
 * TakeActionOption then consumes it together with its value, and CompleteActionOptions checks the
 * combination once all arguments are in. The three share the ActionOptions record: a step that
 * returns false has stored the reason and the offending text there, and ActionRefusalText builds
 * the message from those two fields.
 */
#include "app/action_options.hpp"

#include <array>
#include <optional>

namespace s2 {
namespace {

// The options by name; those that take a value take it from "=" or the next argument.
struct ActionOption {
    std::string_view name;
    bool takesValue;
};
constexpr std::array<ActionOption, 9> Options{{
    {"--list", false},
    {"--json", false},
    {"--install", true},
    {"--slot", true},
    {"--players", true},
    {"--restore", true},
    {"--renumber", false},
    {"--check", false},
    {"--yes", false},
}};

// Cuts at the first "="; without one, find gives npos and substr keeps the whole argument.
std::string_view NameOf(std::string_view argument) { return argument.substr(0, argument.find('=')); }

const ActionOption* Find(std::string_view argument) {
    for (const ActionOption& option : Options)
        if (option.name == NameOf(argument)) return &option;
    return nullptr;
}

// A decimal number of one or two digits, as a slot or a player count is written.
std::optional<int> SmallNumber(std::string_view text) {
    // The two-digit limit also rules out overflow, the largest result being 99. Signs and blanks
    // are refused, while a leading zero passes: "07" gives 7.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The result is false in every case, so callers can record the refusal and return it in one
// statement.
bool Refuse(ActionOptions& options, ActionRefusal why, std::string_view argument) {
    options.refusal = why;
    options.refused = std::string(argument);
    return false;
}

// Repeating the same action is accepted, and its later value replaces the earlier one; only a
// different kind is refused.
bool NameAction(ActionOptions& options, ActionKind kind, std::string_view argument) {
    if (options.kind != ActionKind::None && options.kind != kind)
        return Refuse(options, ActionRefusal::SecondAction, argument);
    options.kind = kind;
    return true;
}

}  // namespace

bool IsActionOption(std::string_view argument) {
    const ActionOption* option = Find(argument);
    // A flag written with a value ("--list=x") is no option of ours.
    return option != nullptr && (option->takesValue || argument.find('=') == std::string_view::npos);
}

// Expects index to be in range and the argument to have passed IsActionOption, since an unknown
// name would fall through to the player count at the end. On return, index stands on the last
// argument consumed, so the caller still has to step past it.
bool TakeActionOption(std::span<const std::string_view> arguments, std::size_t& index, ActionOptions& options) {
    const std::string_view argument = arguments[index];
    const std::string_view name = NameOf(argument);
    const ActionOption* option = Find(argument);
    std::string_view value;
    if (option != nullptr && option->takesValue) {
        if (name.size() < argument.size()) {
            // Only the first "=" separates, so "--install=a=b" yields the value "a=b".
            value = argument.substr(name.size() + 1);
        } else if (index + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like: "--slot --yes" is refused as a
            // bad slot "--yes".
            value = arguments[++index];
        } else {
            return Refuse(options, ActionRefusal::MissingValue, name);
        }
    }
    if (name == "--list") return NameAction(options, ActionKind::List, argument);
    if (name == "--renumber") return NameAction(options, ActionKind::Renumber, argument);
    if (name == "--check") return NameAction(options, ActionKind::Check, argument);
    if (name == "--json") {
        options.json = true;
        return true;
    }
    if (name == "--yes") {
        options.yes = true;
        return true;
    }
    if (name == "--install") {
        // Catches "--install=" and an empty next argument, which the lookup above lets through.
        if (value.empty()) return Refuse(options, ActionRefusal::MissingValue, name);
        options.source = std::string(value);
        return NameAction(options, ActionKind::Install, name);
    }
    if (name == "--slot" || name == "--restore") {
        const std::optional<int> slot = SmallNumber(value);
        if (!slot || *slot < 1 || *slot > 11) return Refuse(options, ActionRefusal::BadSlot, value);
        if (name == "--slot") {
            options.slot = *slot;
            return true;
        }
        options.restoreSlot = *slot;
        return NameAction(options, ActionKind::Restore, name);
    }
    // Only "--players" is left at this point. An option added to the table needs its own branch
    // above, or its value would be read as a player count.
    const std::optional<int> players = SmallNumber(value);
    if (!players || *players < 1 || *players > 2) return Refuse(options, ActionRefusal::BadPlayers, value);
    options.players = *players;
    return true;
}

// Must run after the last argument, because options may come in any order and "--slot" may precede
// "--install".
bool CompleteActionOptions(ActionOptions& options) {
    // --json alone lists, as --list --json does.
    if (options.kind == ActionKind::None && options.json) options.kind = ActionKind::List;
    const bool install = options.kind == ActionKind::Install;
    // Zero means not given, which works because accepted slots and player counts start at 1.
    if (!install && options.slot != 0) return Refuse(options, ActionRefusal::OutsideAction, "--slot");
    if (!install && options.players != 0) return Refuse(options, ActionRefusal::OutsideAction, "--players");
    if (options.json && options.kind != ActionKind::List)
        return Refuse(options, ActionRefusal::OutsideAction, "--json");
    if (options.yes && !install && options.kind != ActionKind::Restore && options.kind != ActionKind::Renumber)
        return Refuse(options, ActionRefusal::OutsideAction, "--yes");
    // The player count may stay 0 here; only the slot is mandatory for an installation.
    if (install && options.slot == 0) return Refuse(options, ActionRefusal::NeedsSlot, "--install");
    return true;
}

std::string ActionRefusalText(const Texts& texts, const ActionOptions& options) {
    switch (options.refusal) {
        case ActionRefusal::MissingValue:
            return FormatText(texts.Utf8(TextId::OptionNeedsValue), {Quoted(options.refused)});
        case ActionRefusal::BadSlot: return FormatText(texts.Utf8(TextId::NoSuchSlot), {Quoted(options.refused)});
        case ActionRefusal::BadPlayers:
            return FormatText(texts.Utf8(TextId::NoSuchPlayerMode), {Quoted(options.refused)});
        case ActionRefusal::SecondAction:
            return FormatText(texts.Utf8(TextId::SecondAction), {Quoted(options.refused)});
        case ActionRefusal::NeedsSlot: return std::string(texts.Utf8(TextId::InstallNeedsSlot));
        case ActionRefusal::OutsideAction: {
            // The last branch covers "--slot" and "--players", the other two options refused for
            // this reason.
            const std::string_view belongs = options.refused == "--json"  ? "--list"
                                             : options.refused == "--yes" ? "--install, --restore, --renumber"
                                                                          : "--install";
            return FormatText(texts.Utf8(TextId::OptionOutsideAction), {Quoted(options.refused), belongs});
        }
        case ActionRefusal::None: break;
    }
    return {};
}

}  // namespace s2
