#pragma once

// A symbol rename is applied only after Check Syntax of the renamed text
// shows that the new name binds exactly the occurrences renamed: a rename
// that an existing binding would capture, or whose binding would capture
// another occurrence of the new name, changes what the program means and is
// refused, naming the binding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "racket/check_syntax.h"
#include "racket/server_client.h"

namespace nv {
class App;
struct TextPrompt;
}  // namespace nv

namespace nv::rename_check {

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The renamed occurrences in the renamed text: the ranges in text order,
// each moved by what the renames before it added or took away, the
// binding's index in that order kept.
struct Renamed {
    Ranges ranges;
    std::size_t binding = 0;
};
// `ranges` as the rename prompt holds them, the binding first.
Renamed renamed_ranges(const Ranges& ranges, std::uint64_t old_length, std::uint64_t new_length);

// Why the renamed program binds differently, or none when its actual
// arrows join the renamed binding to exactly the renamed uses. `text` is the
// renamed text (for the names and lines the message gives); `had_errors`
// says whether the check before the rename reported errors already.
std::optional<std::string> capture_refusal(const CheckSyntaxResult& after, const Renamed& renamed,
                                           std::u32string_view text, bool had_errors);

// Enter in the rename prompt (its new name already trimmed and found a
// valid identifier): refused at once when the buffer or its text changed,
// otherwise the renamed text goes to Check Syntax and the rename is applied
// or refused when the answer arrives.
void start(App& app, const TextPrompt& prompt, const std::string& new_name);

// The pending check's state, carried by its server continuation.
struct Pending {
    std::uint64_t document_id = 0;
    std::uint64_t revision = 0;
    std::string old_name;
    Ranges ranges;
    std::string new_name;
    std::u32string renamed_text;
    bool had_errors = false;
};
// The answer to request `id` when it is a rename's check: the rename is
// applied or refused with the reason, and true is returned. False for any
// other request.
bool take_answer(App& app, std::uint64_t id, ServerOutcome& outcome);

}  // namespace nv::rename_check
