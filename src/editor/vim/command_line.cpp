/*
 * Handles the keys typed into an open ":", "/" or "?" line and runs the finished line, and also
 * works out the rows for the completion and leader popups. A key either cycles through the
 * completions, edits the text, closes the line or submits it. A submitted ":" line loses its range
 * prefix and is then matched against built-in commands, line numbers, substitution and finally the
 * alias table; the other two kinds run a search. Work outside the buffer is not done here but
 * appended to the effects list. The completion index refers to a list that is recomputed from the
 * current text, so it is dropped whenever a key other than a cycling one arrives.
 */
#include "editor/vim/command_line.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "editor/document.h"
#include "editor/vim/leader.h"
#include "editor/vim/motions.h"
#include "editor/vim/state.h"
#include "util/utf8.h"

namespace nv {

namespace {

// Table order is the order of the completion list. A chosen row is run as if typed, so its command
// needs a branch in execute_ex or an entry in kExAliases, or choosing it reports E492. A command
// ending in "/" is put into the line for further typing instead. A new row also needs a larger
// array size.
constexpr std::array<ExCommandHelp, 23> kExCommands{{
    {"w", "Save"},
    {"q", "Close the file"},
    {"wq", "Save and close"},
    {"x", "Save and close"},
    {"q!", "Close without saving"},
    {"wa", "Save all"},
    {"e", "Open a file"},
    {"%s/", "Replace in the whole file"},
    {"s/", "Replace in this line"},
    {"noh", "Clear the search highlight"},
    {"$", "Go to the last line"},
    {"Run", "Run the program"},
    {"Visualize", "Visualize the program"},
    {"Stepper", "Step through the program"},
    {"Debug", "Debug the program"},
    {"Test", "Run the tests"},
    {"Format", "Reindent the file"},
    {"Explorer", "Toggle the file explorer"},
    {"Terminal", "Open a terminal"},
    {"Theme", "Choose a theme"},
    {"Language", "Choose the language"},
    {"Settings", "Open settings"},
    {"Docs", "Search the documentation"},
}};

struct ExAlias {
    std::string_view typed;
    std::string_view command;
};

// Matching is exact and case-sensitive, so both spellings are listed where both should work, as
// with "Run" and "run". The second string is passed on unchanged as the application command's
// name.
constexpr ExAlias kExAliases[] = {
    {"e", "QuickOpen"},         {"edit", "QuickOpen"},        {"vs", "QuickOpen"},
    {"sp", "QuickOpen"},        {"split", "QuickOpen"},       {"vsplit", "QuickOpen"},
    {"Files", "QuickOpen"},     {"h", "SearchDocs"},          {"help", "SearchDocs"},
    {"Docs", "SearchDocs"},     {"docs", "SearchDocs"},       {"Ex", "ToggleLeftPanel"},
    {"Lex", "ToggleLeftPanel"}, {"Explorer", "ToggleLeftPanel"}, {"explorer", "ToggleLeftPanel"},
    {"Neotree", "ToggleLeftPanel"}, {"NvimTreeToggle", "ToggleLeftPanel"}, {"wa", "SaveAll"},
    {"wall", "SaveAll"},        {"bn", "NextTab"},            {"bnext", "NextTab"},
    {"bp", "PrevTab"},          {"bprev", "PrevTab"},         {"bprevious", "PrevTab"},
    {"bd", "CloseTab"},         {"bdelete", "CloseTab"},      {"Run", "Run"},
    {"run", "Run"},             {"Viz", "Visualize"},         {"Visualize", "Visualize"},
    {"visualize", "Visualize"}, {"Step", "Stepper"},          {"Stepper", "Stepper"},
    {"stepper", "Stepper"},     {"Test", "RunTests"},         {"test", "RunTests"},
    {"Tests", "RunTests"},      {"Debug", "Debug"},           {"debug", "Debug"},
    {"term", "NewTerminal"},    {"Terminal", "NewTerminal"},  {"terminal", "NewTerminal"},
    {"colo", "SelectTheme"},    {"colorscheme", "SelectTheme"}, {"Theme", "SelectTheme"},
    {"Format", "ReindentAll"},  {"format", "ReindentAll"},    {"Language", "ChooseLanguage"},
    {"language", "ChooseLanguage"}, {"Settings", "Settings"}, {"settings", "Settings"},
};

bool is_white(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// White space is judged per character, but the result is cut by bytes, hence the conversion
// through byte_offset. " wq " gives lo 1 and hi 3, so "wq"; text of nothing but white space gives
// an empty view. The result points into the argument and must not outlive it.
std::string_view trim(std::string_view text) {
    const std::u32string chars = utf8::decode(text);
    std::size_t lo = 0, hi = chars.size();
    while (lo < hi && is_white(chars[lo])) ++lo;
    while (hi > lo && is_white(chars[hi - 1])) --hi;
    const std::size_t start = utf8::byte_offset(text, lo);
    return text.substr(start, utf8::byte_offset(text, hi) - start);
}

// Covers the control characters below the space, DEL and the block from 128 to 159. The command
// line ignores these instead of inserting them.
bool control_key(char32_t key) { return key < 32 || (key >= 127 && key <= 159); }

// A range prefix ("%" or "'<,'>") as first and last line, and the text after it.
struct ExRange {
    // Zero-based and inclusive at both ends; empty when no prefix was typed, which substitute
    // takes as the caret's line.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> lines;
    std::string_view rest;
};

// Recognises the two prefixes and nothing else; other text comes back whole, without lines. The
// rest is a view into the argument.
ExRange split_range(const VimState& state, const Buffer& buf, std::string_view text) {
    if (text.starts_with('%')) return {std::pair{std::uint64_t{0}, buf.len_lines() - 1}, text.substr(1)};
    if (text.starts_with("'<,'>")) {
        auto mark_line = [&](char32_t name) -> std::optional<std::uint64_t> {
            auto it = state.marks.find(name);
            if (it == state.marks.end()) return std::nullopt;
            return buf.char_to_line(it->second);
        };
        // A missing '<' mark counts as the first line, and a missing '>' mark as the same line as
        // '<', so the range still has both ends.
        const std::uint64_t first = mark_line(U'<').value_or(0);
        const std::uint64_t last = mark_line(U'>').value_or(first);
        // The prefix is five one-byte characters, so the byte count is also the character count.
        return {std::pair{first, last}, text.substr(5)};
    }
    return {std::nullopt, text};
}

// Pieces of the text between the delimiters, without escapes.
std::vector<std::u32string> split_at(const std::u32string& text, char32_t delimiter) {
    // Starting with one empty part means the result has at least one. "a/b/g" gives three parts,
    // "a/" gives "a" and an empty one.
    std::vector<std::u32string> parts(1);
    for (char32_t c : text) {
        if (c == delimiter) parts.emplace_back();
        else parts.back().push_back(c);
    }
    return parts;
}

// Searches for the pattern literally, not as a regular expression, and replaces the first match
// per line, or each one if the flags contain g. The command must begin with "s" and a delimiter,
// which execute_ex has checked; the two are skipped unseen here. Without a range it works on the
// caret's line.
void substitute(VimState& state, Document& doc, std::optional<std::pair<std::uint64_t, std::uint64_t>> range,
                std::string_view command) {
    Buffer& buf = doc.buffer;
    const std::u32string chars = utf8::decode(command);
    const std::vector<std::u32string> parts = split_at(chars.substr(2), chars[1]);
    // "s/foo" has one part and is refused. "s/foo/" has two, the second empty, and so deletes the
    // match.
    if (parts.size() < 2) {
        state.message = "E486: Pattern not found";
        return;
    }
    const std::u32string& pattern = parts[0];
    const std::string replacement = utf8::encode(parts[1]);
    const bool global = parts.size() > 2 && parts[2].find(U'g') != std::u32string::npos;
    const std::uint64_t last_line = buf.len_lines() - 1;
    std::uint64_t first = 0, last = 0;
    if (range) {
        first = range->first;
        // The upper end is clamped to the buffer, because the line loop reads each line up to it.
        last = std::min(range->second, last_line);
    } else {
        first = last = buf.char_to_line(buf.selection.head());
    }
    // An empty pattern would match at every position without moving p forward, so it is turned
    // away before the scan.
    if (pattern.empty()) return;
    std::vector<Edit> edits;
    for (std::uint64_t line = first; line <= last && first <= last; ++line) {
        const std::u32string text = utf8::decode(buf.line_text(line));
        const std::uint64_t start = buf.line_to_char(line);
        std::size_t p = 0;
        while (p + pattern.size() <= text.size()) {
            if (text.compare(p, pattern.size(), pattern) != 0) {
                ++p;
                continue;
            }
            // Positions refer to the text before any replacement, since the edits are collected
            // first and applied together.
            edits.push_back(Edit{replacement, start + p, start + p + pattern.size()});
            if (!global) break;
            // Continuing behind the match keeps edits from overlapping: with g, replacing "aa" by
            // "b" in "aaaa" yields edits at 0 to 2 and 2 to 4, and the result "bb".
            p += pattern.size();
        }
    }
    if (edits.empty()) {
        state.message = "E486: Pattern not found: " + utf8::encode(pattern);
        return;
    }
    // Nothing is replaced ahead of the first match, so its offset still holds after the edits. It
    // and the count are taken now because edits is moved from below.
    const std::uint64_t at = edits.front().start;
    const std::size_t n = edits.size();
    buf.begin_undo_group();
    buf.apply_edits(std::move(edits), Selection::single(at, at), UndoKind::Other);
    buf.end_undo_group();
    state.message = fmt::format("{} substitution{}", n, n == 1 ? "" : "s");
}

// A line number: the first non-blank of line N - 1; too large for 64 bits
// means the first line.
void go_to_line_number(Document& doc, std::string_view digits) {
    const Buffer& buf = doc.buffer;
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc{} || ptr != digits.data() + digits.size()) n = 0;
    // Clamping sends "500" in a file of 40 lines to index 39; "0" and "1" both give index 0.
    const std::uint64_t line = std::min(n == 0 ? 0 : n - 1, buf.len_lines() - 1);
    vim::set_cursor(doc, vim::first_non_blank(doc, line));
}

// Tests the branches in order, with the alias table last, so a built-in name wins over an alias of
// the same spelling. The parsed lines are handed to substitute alone; other commands run as if no
// range had been typed.
void execute_ex(VimState& state, Document& doc, std::string_view line, VimEffects& effects) {
    const Buffer& buf = doc.buffer;
    const ExRange range = split_range(state, buf, trim(line));
    const std::string_view text = range.rest;
    if (text.empty() || text == "noh" || text == "nohlsearch") return;
    if (text == "w" || text == "write") {
        effects.emplace_back(vim_effect::Save{});
    } else if (text == "q" || text == "quit" || text == "close") {
        effects.emplace_back(vim_effect::Close{false});
    } else if (text == "q!" || text == "quit!") {
        effects.emplace_back(vim_effect::Close{true});
    } else if (text == "wq" || text == "x" || text == "xit" || text == "exit") {
        // Save is queued ahead of Close, so that the effects list has them in the order in which
        // they should happen.
        effects.emplace_back(vim_effect::Save{});
        effects.emplace_back(vim_effect::Close{false});
    } else if (text == "$") {
        vim::set_cursor(doc, vim::first_non_blank(doc, buf.len_lines() - 1));
    } else if (std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        go_to_line_number(doc, text);
    } else if (text.starts_with("s/") || text.starts_with("s#")) {
        substitute(state, doc, range.lines, text);
    } else if (auto name = vim::ex_alias(text)) {
        effects.emplace_back(vim_effect::AppCommand{std::string(*name)});
    } else {
        state.message = "E492: Not an editor command: " + std::string(text);
    }
}

// An empty pattern keeps the previous one together with its direction, so a bare "?" repeats a "/"
// search forward. The pattern is not an argument of motion_target; it is left in the state before
// the n motion is requested.
void execute_search(VimState& state, Document& doc, const VimKeyContext& ctx, const VimCommandLine& line,
                    VimEffects& effects) {
    if (!line.text.empty()) {
        state.last_search = line.text;
        state.last_search_forward = line.kind == U'/';
    }
    const std::uint64_t caret = doc.buffer.selection.head();
    auto target = state.motion_target(doc, ctx.first_visible_line, ctx.last_visible_line, caret, U'n',
                                      std::nullopt, std::nullopt, false, effects);
    if (target) vim::set_cursor(doc, target->offset);
    else state.failed = true;  // stops a replay, as a motion without target does
}

void execute_line(VimState& state, Document& doc, const VimKeyContext& ctx, const VimCommandLine& line,
                  VimEffects& effects) {
    if (line.kind == U':') execute_ex(state, doc, line.text, effects);
    else execute_search(state, doc, ctx, line, effects);
}

// Tab, Ctrl+N and Ctrl+P move through the completion rows.
void cycle_completion(VimState& state, char32_t key) {
    // Cycling leaves the typed text as it is, so the list computed here is the same on each press
    // and the stored index stays within it. Search lines have no completions and end at the next
    // test.
    const std::size_t n = vim::ex_completions(state).size();
    if (n == 0) return;
    const bool back = key == 16;
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with 3 rows,
    // back from 0 gives (0 + 3 - 1) % 3 = 2, and forward from 2 gives 0. The first press selects
    // the last row going back and the first going forward.
    if (state.completion_index) state.completion_index = back ? (*state.completion_index + n - 1) % n
                                                              : (*state.completion_index + 1) % n;
    else state.completion_index = back ? n - 1 : 0;
}

}  // namespace

// Does nothing without an open line. Enter first takes over a selected completion, and then either
// keeps the line open for a substitution or runs it at once.
void VimState::command_line_key(Document& doc, const VimKeyContext& ctx, char32_t key, VimEffects& effects) {
    if (!command_line) return;
    if (key == vim_key::tab || key == 14 || key == 16) {
        cycle_completion(*this, key);
        return;
    }
    const bool enter = key == vim_key::enter || key == vim_key::ctrl_j;
    if (enter && completion_index) {
        const std::size_t index = *completion_index;
        // Cleared before the early return below, so that the substitution line is left open with
        // no row selected and the next Enter runs what was typed.
        completion_index.reset();
        const std::vector<ExCommandHelp> rows = vim::ex_completions(*this);
        if (index < rows.size()) {
            command_line->text = std::string(rows[index].command);
            if (rows[index].command.ends_with('/')) {
                command_line->kind = U':';
                return;
            }
        }
    }
    completion_index.reset();
    // The line is taken out and closed before anything runs, so a command finds no open line in
    // the state. The editing branches put it back; Backspace on an empty line and Esc do not,
    // which is how they close it.
    VimCommandLine line = std::move(*command_line);
    command_line.reset();
    if (enter) {
        execute_line(*this, doc, ctx, line, effects);
    } else if (key == vim_key::backspace) {
        if (line.text.empty()) return;
        // Decoding first makes Backspace remove a whole character, not one byte of a multi-byte
        // one.
        std::u32string chars = utf8::decode(line.text);
        chars.pop_back();
        line.text = utf8::encode(chars);
        command_line = std::move(line);
    } else if (key == vim_key::esc) {
        return;
    } else {
        if (!control_key(key)) utf8::append(line.text, key);
        command_line = std::move(line);
    }
}

namespace vim {

std::span<const ExCommandHelp> ex_command_table() { return kExCommands; }

// With "w" typed, "wq" and "wa" match but "w" itself does not, as there is nothing left to
// complete. An empty text matches the whole table.
bool ex_command_matches(const ExCommandHelp& row, std::string_view typed_lower) {
    const std::string command = lower_case(row.command);
    return command.starts_with(typed_lower) && command != typed_lower;
}

std::vector<ExCommandHelp> collect_ex_completions(std::span<const ExCommandHelp> rows, std::string_view typed) {
    const std::string lower = lower_case(trim(typed));
    std::vector<ExCommandHelp> out;
    for (const ExCommandHelp& row : rows)
        if (ex_command_matches(row, lower)) out.push_back(row);
    return out;
}

std::vector<ExCommandHelp> ex_completions(const VimState& state) {
    if (!state.command_line || state.command_line->kind != U':') return {};
    return collect_ex_completions(kExCommands, state.command_line->text);
}

// Lists bindings exactly one key longer than what was typed; deeper ones appear once their next
// key is pressed. After "a", a row "ab" would give the hint "b". A row of kind -1 is marked as a
// group.
std::vector<LeaderHint> collect_leader_hints(std::string_view leader_keys) {
    const std::size_t p = utf8::count_chars(leader_keys);
    std::vector<LeaderHint> out;
    for (const LeaderBinding& row : leader_bindings()) {
        if (!row.keys.starts_with(leader_keys) || utf8::count_chars(row.keys) != p + 1) continue;
        const std::u32string keys = utf8::decode(row.keys);
        out.push_back(LeaderHint{utf8::encode(keys.substr(p)), std::string(row.label), row.kind == -1});
    }
    return out;
}

std::optional<LeaderHints> leader_hints(const VimState& state) {
    if (state.mode != VimMode::Normal) return std::nullopt;
    const std::size_t space = state.pending.find(U' ');
    if (space == VimKeys::npos) return std::nullopt;
    // Digits before the Space are a count, as in "12 f", where the keys become "f". Anything else
    // there means the Space belongs to another pending command, so no popup is due.
    for (std::size_t i = 0; i < space; ++i)
        if (state.pending[i] < U'0' || state.pending[i] > U'9') return std::nullopt;
    std::string keys = utf8::encode(state.pending.substr(space + 1));
    std::vector<LeaderHint> rows = collect_leader_hints(keys);
    return LeaderHints{std::move(keys), std::move(rows)};
}

// The returned view points into the static table and stays valid after the argument is gone.
std::optional<std::string_view> ex_alias(std::string_view text) {
    for (const ExAlias& alias : kExAliases)
        if (alias.typed == text) return alias.command;
    return std::nullopt;
}

std::string lower_case(std::string_view text) {
    std::string out;
    for (char32_t c : utf8::decode(text)) utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    return out;
}

}  // namespace vim

}  // namespace nv
