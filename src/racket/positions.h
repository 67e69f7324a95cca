#pragma once

// Racket reads a program with line counting on, and then a CR LF is one
// position (and one line end), while the editor holds it as two characters.
// A file that mixes CR LF and LF keeps its pairs in the editor, so every
// position exchanged with Racket goes through a PositionMap of the text it
// points into: editor offsets become Racket's positions on the way out, and
// Racket's positions become editor offsets on the way back. A lone CR and an
// LF count one position on both sides.
//
// Racket's positions here are 0-based, in the text the user sees: the
// scripts already took off the hidden header and the 1 Racket starts at.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "racket/check_syntax.h"
#include "racket/viz_step.h"
#include "racket/wire.h"

namespace nv::racket {

class PositionMap {
public:
    // The identity: a text without CR LF.
    PositionMap() = default;
    // From UTF-8 text or from its characters.
    explicit PositionMap(std::string_view text);
    explicit PositionMap(std::u32string_view text);

    // A Racket position to the editor offset of the same character. A CR LF
    // maps to its CR.
    std::uint64_t to_editor(std::uint64_t racket_pos) const;
    // [pos, pos + span) as Racket counts it, as an editor range.
    std::pair<std::uint64_t, std::uint64_t> span_to_editor(std::uint64_t pos, std::uint64_t span) const;
    // An editor offset to Racket's position; an offset between the CR and
    // the LF of a pair is the pair's own position.
    std::uint64_t to_racket(std::uint64_t offset) const;

    bool identity() const { return pairs_.empty(); }

private:
    // Editor offset of the CR of every CR LF, ascending, and the same
    // pairs' Racket positions.
    std::vector<std::uint64_t> pairs_;
    std::vector<std::uint64_t> racket_pairs_;
    void add_pair(std::uint64_t cr_offset);
};

// The editor offset where a Racket line (from 1) and column start: Racket
// ends a line at CR, LF and CR LF only, and a tab takes its column to the
// next multiple of 8. A line past the last is the last; the column is not
// held to its line.
std::uint64_t line_column_to_editor(std::u32string_view text, std::uint64_t line, std::uint64_t column);

// The location's pos and span as editor offsets (Racket's line and column
// stay as Racket gave them).
Srcloc to_editor(const Srcloc& loc, const PositionMap& map);

// Every range of a Check Syntax answer, and the error locations for which
// `in_document` holds, as editor offsets of the checked text.
void to_editor(CheckSyntaxResult& result, const PositionMap& map,
               const std::function<bool(const Srcloc&)>& in_document);

// Every place of a visualizer step (its own, its frames', their finished
// evaluations') as editor offsets.
void to_editor(VizStep& step, const PositionMap& map);

}  // namespace nv::racket
