#pragma once

// The completion list's scorer: how well a typed prefix fits one word.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nv::fuzzy {

// None when the query's chars do not all occur in the candidate, in order.
// Both are compared lower-cased (the full Unicode mapping, char by char). A
// candidate starting with the query scores 1000 less its length; otherwise
// each matched char scores 30 at the start or after one of ! * - / : > ?,
// 15 right after the previous matched char, else 5, less the candidate's
// length. An empty query matches with 0.
std::optional<std::int64_t> score(std::string_view query, std::string_view candidate);

// The chars of a text lower-cased as score() compares them.
std::u32string lower_chars(std::string_view text);

}  // namespace nv::fuzzy
