#pragma once

// The Space-leader table: what Space followed by one or two keys runs in
// normal mode, in the order the which-key popup lists it.

#include <optional>
#include <span>
#include <string_view>

namespace nv {

struct LeaderBinding {
    // -1 group header (a prefix with a label), 0 application command,
    // 1 rename the symbol at the caret, 2 toggle the caret lines' comment.
    int kind = 0;
    std::string_view name;  // the Command variant name, for kind 0
    std::string_view keys;  // the keys typed after Space
    std::string_view label;
};

namespace vim {

std::span<const LeaderBinding> leader_bindings();
// The first row whose keys equal these exactly (group headers included).
std::optional<LeaderBinding> find_leader_binding(std::string_view keys);
// The keys name a row that runs something.
bool leader_matches(std::string_view keys);
// The keys begin some row's keys, group headers included.
bool leader_is_prefix(std::string_view keys);

}  // namespace vim

}  // namespace nv
