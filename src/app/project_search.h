#pragma once

// The Search panel's side of project search: when a search is due (the key
// of what is searched changed and the input has been quiet for a moment),
// what the panel shows meanwhile, and how a hit is opened. The worker and
// the matching live in workspace/search.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "workspace/search.h"

namespace nv {

class App;

// Everything a search depends on, compared member by member: any change of
// one of them makes a new search due.
struct SearchKey {
    std::optional<std::string> root;
    std::uint64_t index_version = 0;
    std::string query;
    // (document id, buffer revision) of every open document, in tab order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> documents;

    bool operator==(const SearchKey&) const = default;
};

// What the panel shows under the query field.
enum class SearchStatus : std::uint8_t {
    Blank,      // a query too short to search, nothing found
    Searching,  // the current search's results have not arrived yet
    NoResults,  // the current search found nothing
    Results,
};

// A hit's line split around the match for its row.
struct HitRuns {
    std::string before, match, after;
    bool operator==(const HitRuns&) const = default;
};

namespace project_search {

// How long the input must stay unchanged before a search starts.
inline constexpr double kQuietSeconds = 0.15;
// Characters of context shown before a match.
inline constexpr std::size_t kContextChars = 24;

SearchKey current_key(const App& app);

// One frame of the panel's search logic: notices a key change (empties the
// results, cancels the running search and waits for quiet), starts the
// search once due, and takes the newest batch of the current search.
void tick(App& app);

SearchStatus status(const App& app);

// "N results in M files": M counts the distinct paths. When the folder's
// index was cut, the notice that says so follows.
std::string count_line(const std::vector<SearchHit>& hits, bool index_truncated = false);

// Whether the open folder has more files than its index keeps.
bool index_truncated(const App& app);
// What the Search panel says when the index stopped at its file cap.
const char* index_cut_notice();

// Up to kContextChars characters before the match (leading whitespace
// dropped), the match, and the rest of the line; out-of-range column and
// length are clamped to the line.
HitRuns hit_runs(const SearchHit& hit);

// Opens the hit's file (or its tab) and selects the match in it.
void open_hit(App& app, const SearchHit& hit);

}  // namespace project_search
}  // namespace nv
