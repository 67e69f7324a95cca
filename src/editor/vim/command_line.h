#pragma once

// The ":" "/" "?" command line and the which-key rows of the Space leader:
// the ex-command help table that ":" completes from, and the rows the
// which-key popup lists while a leader sequence is pending. The keys typed
// into an open line are handled by VimState::command_line_key.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

class VimState;

// One row of the ":" completion list.
struct ExCommandHelp {
    std::string_view command;
    std::string_view help;
    bool operator==(const ExCommandHelp&) const = default;
};

// One row of the which-key popup: the next key, its label, and whether it
// opens a further group of keys.
struct LeaderHint {
    std::string key;
    std::string label;
    bool group = false;
    bool operator==(const LeaderHint&) const = default;
};

// The keys typed after Space so far, and the rows that extend them by one key.
struct LeaderHints {
    std::string keys;
    std::vector<LeaderHint> rows;
};

namespace vim {

std::span<const ExCommandHelp> ex_command_table();
// Whether the row completes the typed text (already lower-cased): it begins
// with it and is not equal to it.
bool ex_command_matches(const ExCommandHelp& row, std::string_view typed_lower);
// The rows that complete the typed text (trimmed and lower-cased here), in
// table order.
std::vector<ExCommandHelp> collect_ex_completions(std::span<const ExCommandHelp> rows, std::string_view typed);
// The completions of an open ":" line; empty for any other state.
std::vector<ExCommandHelp> ex_completions(const VimState& state);

// The which-key rows for the keys typed after Space.
std::vector<LeaderHint> collect_leader_hints(std::string_view leader_keys);
// None unless a leader sequence (an optional count, Space, further keys) is
// pending in normal mode.
std::optional<LeaderHints> leader_hints(const VimState& state);

// The name of the application Command an ex alias runs, or none.
std::optional<std::string_view> ex_alias(std::string_view text);

// Unicode lower case, one character at a time.
std::string lower_case(std::string_view text);

}  // namespace vim

}  // namespace nv
