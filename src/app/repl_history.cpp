/*
 * Moves an index through the submitted texts, stopping at the oldest and returning to the saved
 * input past the newest.
 */
#include "app/repl_history.h"

namespace nv {

void ReplHistory::record(const std::string& text) {
    if (entries.empty() || entries.back() != text) entries.push_back(text);
    position.reset();
}

std::optional<std::string> ReplHistory::back(const std::string& current) {
    if (entries.empty()) return std::nullopt;
    if (!position) {
        // Saved on the first step only: on later steps `current` may be a history entry, which
        // must not replace the user's input.
        saved_input = current;
        position = entries.size() - 1;
    } else if (*position > 0) {
        --*position;
    }
    return entries[*position];
}

std::optional<std::string> ReplHistory::forward() {
    if (entries.empty() || !position) return std::nullopt;
    if (*position + 1 < entries.size()) {
        ++*position;
        return entries[*position];
    }
    position.reset();
    return saved_input;
}

}  // namespace nv
