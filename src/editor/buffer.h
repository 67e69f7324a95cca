#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/rope.h"

namespace nv {

// One replacement: the characters [start, end) become text.
struct Edit {
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// One caret or selected range; head is the caret, anchor the fixed end.
struct SelectionRange {
    std::uint64_t anchor = 0;
    std::uint64_t head = 0;

    std::uint64_t min() const { return anchor < head ? anchor : head; }
    std::uint64_t max() const { return anchor < head ? head : anchor; }
    bool empty() const { return anchor == head; }
    bool operator==(const SelectionRange&) const = default;
};

// The carets of a text. ranges is never empty and primary indexes one of them.
struct Selection {
    std::vector<SelectionRange> ranges{SelectionRange{}};
    std::size_t primary = 0;

    static Selection single(std::uint64_t anchor, std::uint64_t head);
    // The primary range and its head.
    SelectionRange primary_range() const { return ranges[primary]; }
    std::uint64_t head() const { return ranges[primary].head; }
    // Replaces the primary range, then normalizes.
    void set_primary(std::uint64_t anchor, std::uint64_t head);
    // Keeps only the primary range, as a caret at its start.
    void collapse_to_start();
    // Sorts the ranges and merges those that overlap, or a caret with the
    // range starting at it.
    void normalize();

    bool operator==(const Selection&) const = default;
};

// An edit as applied: start and end are in the coordinates left by the
// earlier edits of its batch (end = start + characters removed).
struct AppliedEdit {
    std::string removed;
    std::string inserted;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

enum class UndoKind : std::uint8_t { Typing = 0, Deleting = 1, Other = 2 };

using MonoTime = std::chrono::steady_clock::time_point;

struct UndoEntry {
    std::vector<AppliedEdit> edits;
    Selection selection_before;
    Selection selection_after;
    MonoTime time{};
    UndoKind kind = UndoKind::Other;
    // The text state this step leaves: renewed whenever the step grows.
    std::uint64_t state = 0;
};

// One change of the text: [start, old_end) was replaced by new_len
// characters. Each entry is in the coordinates left by the one before it.
struct TextChange {
    std::uint64_t start = 0;
    std::uint64_t old_end = 0;
    std::uint64_t new_len = 0;
    bool operator==(const TextChange&) const = default;
};

class Buffer {
public:
    static constexpr std::size_t kUndoLimit = 10'000;
    // Batches closer together than this merge into one undo step.
    static constexpr std::chrono::nanoseconds kMergeWindow{1'200'000'000};

    explicit Buffer(std::string_view text = {});

    Selection selection;
    std::deque<UndoEntry> undo_stack;
    std::deque<UndoEntry> redo_stack;
    // The changes since the document last relexed. Taking them leaves the
    // text as it is, so the document may do it through a const reference.
    mutable std::vector<TextChange> changes;
    Rope rope;
    std::uint64_t revision = 0;
    std::uint64_t saved_revision = 0;
    // The state() of the text as last loaded or saved; set by the owner, as
    // saved_revision is.
    std::uint64_t saved_state = 0;
    std::uint64_t undo_group_depth = 0;
    bool break_merge = false;
    bool group_has_entry = false;
    // The monotonic clock that stamps undo steps; tests replace it.
    std::function<MonoTime()> clock = [] { return std::chrono::steady_clock::now(); };

    // Applies a batch as one undoable step. The edits of a batch must not
    // overlap. Without a selection the carets are carried through the edits.
    void apply_edits(std::vector<Edit> edits, std::optional<Selection> selection, UndoKind kind);
    bool undo();
    bool redo();
    void begin_undo_group();
    void end_undo_group();
    // Makes the selection current and the newest step's selection_after.
    void set_selection(Selection selection);
    void set_text(std::string_view text);
    void replace_ranges(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                        std::string_view text);
    void select_all();
    void add_cursor_vertical(bool down);
    void delete_char_under_cursor();

    std::uint64_t len_chars() const { return rope.len_chars(); }
    std::uint64_t len_lines() const { return rope.len_lines(); }
    std::optional<char32_t> char_at(std::uint64_t pos) const { return rope.char_at(pos); }
    std::uint64_t char_to_line(std::uint64_t pos) const { return rope.char_to_line(pos); }
    std::uint64_t line_to_char(std::uint64_t line) const { return rope.line_to_char(line); }
    std::uint64_t char_to_column(std::uint64_t pos) const;
    // End of the line's content: before the break that closes it, whichever
    // the rope counts ("\r\n" is one break of two characters).
    std::uint64_t line_end(std::uint64_t line) const;
    std::uint64_t line_len(std::uint64_t line) const { return line_end(line) - line_to_char(line); }
    std::string line_text(std::uint64_t line) const;
    // The break that closes the line, or for the last line the one before
    // it: the break a new line written there takes. "\n" for a text of one
    // line.
    std::string line_break(std::uint64_t line) const;
    std::uint64_t line_indent(std::uint64_t line) const;
    std::string slice_to_string(std::uint64_t start, std::uint64_t end) const;
    std::string head_text(std::uint64_t n) const;
    std::string text() const { return rope.to_string(); }

    // Names the text as the history reaches it: undo and redo bring back
    // the state a step left, and any new edit makes one never seen before.
    // A new buffer's text is state 0.
    std::uint64_t state() const { return undo_stack.empty() ? base_state_ : undo_stack.back().state; }
    // The current text is the one last loaded or saved, whatever the edits,
    // undos and redos since.
    bool at_saved_state() const { return state() == saved_state; }
    // Takes the current revision and text as the ones loaded or saved.
    void mark_saved() {
        saved_revision = revision;
        saved_state = state();
    }

private:
    bool replay(bool forward);
    // The state below the oldest step kept (0 until the limit drops one).
    std::uint64_t base_state_ = 0;
    std::uint64_t last_state_ = 0;
};

namespace buffer {

std::vector<Edit> edits_replacing_ranges(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, std::string_view text);
std::vector<Edit> edits_at_selection(const std::vector<SelectionRange>& ranges, std::string_view text);

}  // namespace buffer

}  // namespace nv
