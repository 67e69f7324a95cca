#pragma once

// The Interactions input's history: what was submitted, oldest first, and
// the place the user is browsing it from.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nv {

struct ReplHistory {
    std::vector<std::string> entries;  // oldest first
    // The entry shown while browsing; none while not browsing.
    std::optional<std::size_t> position;
    // The input as it stood when browsing began.
    std::string saved_input;

    // Keeps a submitted text unless it repeats the newest entry, and ends
    // browsing.
    void record(const std::string& text);
    // One step older; `current` is the input shown now. The text to show
    // instead, or none when nothing changes (an empty history).
    std::optional<std::string> back(const std::string& current);
    // One step newer; past the newest entry the saved input comes back and
    // browsing ends. Without browsing nothing changes, so typed input is
    // never replaced.
    std::optional<std::string> forward();
};

}  // namespace nv
