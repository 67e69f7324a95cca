#pragma once

// Types and shared helpers of the editing commands of a Document (motions,
// typing, line and comment commands, clipboard, rename). The commands
// themselves are members of Document.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/buffer.h"

namespace nv {

class Document;

// Where a caret goes; the values are stable (one byte).
enum class Motion : std::uint8_t {
    CharLeft = 0,
    CharRight = 1,
    WordLeft = 2,
    WordRight = 3,
    SexpBackward = 4,
    SexpForward = 5,
    SexpUp = 6,
    SexpDown = 7,
    LineStart = 8,
    LineEnd = 9,
    DocumentStart = 10,
    DocumentEnd = 11,
};

// Text for the clipboard; whole_lines when it was made of the caret lines.
struct CopyResult {
    std::string text;
    bool whole_lines = false;
    bool operator==(const CopyResult&) const = default;
};

// Why a rename was refused.
enum class RenameError : std::uint8_t {
    DocumentChanged = 0,
    InvalidIdentifier = 1,
    InvalidLocations = 2,
    IdentifierChanged = 3,
};

// The text the rename prompt shows for a refusal.
std::string_view rename_error_message(RenameError error);

// The symbol at an offset and the head of the call around one.
struct SymbolAt {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string name;
};
struct CallHead {
    std::string name;
    std::uint64_t start = 0;
};

namespace document {

// Sorts a batch by start and joins edits that overlap (or nest) into one
// edit over their union, texts kept in order, so that every character any of
// them covers is replaced once. Insertions at one point stay separate.
std::vector<Edit> merge_edits(std::vector<Edit> edits);

// Applies one command's batch: merges it, then Buffer::apply_edits. Every
// edit made by the commands goes through here. A batch that changes text
// empties the selection-expansion stack, whose ranges would no longer fit.
void apply_batch(Document& doc, std::vector<Edit> edits, std::optional<Selection> selection, UndoKind kind);

// After a batch applied without a selection: every range collapses to its
// head (optionally normalized) and the result is stored with set_selection.
void collapse_to_heads(Document& doc, bool normalize);

// Called with each batch just before it is applied (a test hook; unset in
// the program).
extern std::function<void(const std::vector<Edit>&)> batch_observer;

// The first acceptable occurrence of `needle` at or after `from`.
std::optional<std::uint64_t> next_occurrence_step(std::u32string_view needle, bool whole_word,
                                                  const Document& doc, std::uint64_t from);

// One edit per (range, piece) pair, in order: the range replaced by the piece.
std::vector<Edit> collect_paste_edits(const std::vector<SelectionRange>& ranges,
                                      const std::vector<std::string>& pieces);

}  // namespace document

}  // namespace nv
