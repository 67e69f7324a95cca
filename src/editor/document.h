#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/buffer.h"
#include "editor/char_reader.h"
#include "editor/edit_commands.h"
#include "editor/lexer.h"
#include "editor/outline.h"
#include "editor/token_store.h"
#include "util/png_image.h"

namespace nv {

// The text of one editor and what is derived from it: the character mirror,
// the token store and the outline. The accessors bring the derived state up
// to the buffer's revision when an edit left it stale, so const readers see
// the current text too; the caches are therefore mutable, and a Document is
// not for sharing between threads, even through const references.
class Document {
public:
    static constexpr std::uint64_t kNoRevision = ~std::uint64_t{0};
    // Up to this many pending changes are relexed incrementally.
    static constexpr std::size_t kMaxIncrementalChanges = 16;

    // Builds the buffer from the text and lexes it.
    explicit Document(std::string_view text = {});

    Buffer buffer;
    // Selections saved by expanding the selection, restored by shrinking it.
    std::vector<Selection> expansion_stack;
    // Image characters (U+F0000 to U+FFFFD) and the images they stand for.
    std::map<char32_t, PngImage> images;
    // For each form the outline examined, the stretch that decides its entry.
    // Relexing carries it, with the outline, through an edit outside them.
    mutable std::vector<OutlineSpan> outline_spans;
    mutable std::uint64_t outline_revision = 0;
    // The cached outline; null until outline() is first called.
    mutable std::shared_ptr<std::vector<OutlineItem>> outline_cache;

    // The whole text as one array, built from the rope when asked and
    // dropped at the next relex, so that no edit ever shifts it. Readers on
    // a keystroke's or a frame's path use char_reader, which copies nothing.
    const std::u32string& chars() const {
        relex_if_stale();
        if (chars_revision_ != lexed_revision_) [[unlikely]] {
            chars_ = buffer.rope.to_chars();
            chars_revision_ = lexed_revision_;
        }
        return chars_;
    }
    // The current characters, read from the rope in place: valid until the
    // next edit.
    CharReader char_reader() const { return CharReader(buffer.rope); }
    // The current tokens, read in place. Valid until the next edit.
    TokenView tokens() const {
        relex_if_stale();
        return TokenView(store_);
    }
    TokenView token_view() const { return tokens(); }
    // The tokens as a snapshot: later edits leave the holder's copy as it
    // is. A copy of the packed store, taken when asked.
    std::shared_ptr<const TokenStore> token_snapshot() const {
        relex_if_stale();
        return std::make_shared<const TokenStore>(store_);
    }
    std::size_t token_count() const {
        relex_if_stale();
        return store_.size();
    }
    // Every change relexing took from the buffer, until the editor view takes them.
    const std::vector<TextChange>& view_changes() const {
        relex_if_stale();
        return view_changes_;
    }
    std::vector<TextChange> take_view_changes();
    // The revision the tokens were last brought up to.
    std::uint64_t lexed_revision() const { return lexed_revision_; }
    // Brings the tokens up to the buffer's revision now.
    void relex() const;
    // The outline of definitions, modules and tests, rebuilt only when stale.
    std::shared_ptr<const std::vector<OutlineItem>> outline();

    // The editing commands, grouped by the file that holds them.
    // Motions and selection (motions.cpp).
    std::uint64_t motion_target(std::uint64_t offset, Motion motion);
    void move_cursors(Motion motion, bool extend);
    void expand_selection();
    void shrink_selection();
    std::optional<std::pair<std::uint64_t, std::uint64_t>> word_at(std::uint64_t offset);
    std::optional<SymbolAt> symbol_at(std::uint64_t offset);
    std::optional<CallHead> enclosing_call_head(std::uint64_t offset);
    void select_next_occurrence();
    void select_all_occurrences();
    // Typing and deleting (typing.cpp).
    void insert_text(std::string_view text, bool auto_close, bool match_closing);
    bool in_string_or_comment(std::uint64_t offset);
    void delete_backward(Motion motion);
    void delete_forward(Motion motion);
    void insert_newline(bool reindent);
    void open_line(bool above);
    void indent_selection();
    // Indentation (indent.cpp).
    void reindent_lines(std::vector<std::uint64_t> lines, bool group_open);
    void reindent_all();
    // Line, comment and datum commands (line_commands.cpp).
    std::vector<std::uint64_t> selected_line_ranges() const;
    void move_lines(bool down);
    void copy_lines(bool down);
    void delete_lines();
    void toggle_line_comment();
    void comment_out_with_box();
    void comment_out_with_datum();
    void transpose_sexps();
    void kill_sexp();
    // Clipboard and rename (clipboard.cpp).
    CopyResult copy() const;
    CopyResult cut();
    void paste(std::string_view text);
    std::expected<void, RenameError> rename_ranges(std::uint64_t revision, std::string_view old_name,
                                             const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                                             std::string_view new_name);

private:
    void relex_if_stale() const {
        if (lexed_revision_ != buffer.revision) [[unlikely]]
            relex();
    }

    // Relexes one change (in the new text's coordinates) inside the fewest
    // whole top-level forms around it; true when the structure was kept.
    bool relex_tokens(std::uint64_t start, std::uint64_t end, std::int64_t delta) const;
    // The change as one bracket typed or deleted, tokens [from, ...) being
    // the old tokens from the lexeme the change starts in; none when it is
    // not such a change or its effect may reach past the pairs it changes.
    std::optional<bool> relex_bracket(std::uint64_t start, std::uint64_t end, std::int64_t delta,
                                      std::size_t from) const;

    // The copy chars() built, of the text at chars_revision_.
    mutable std::u32string chars_;
    mutable std::uint64_t chars_revision_ = kNoRevision;
    mutable TokenStore store_;
    mutable std::vector<TextChange> view_changes_;
    mutable std::uint64_t lexed_revision_ = kNoRevision;
};

namespace document {
// Records `image` under the lowest image character (U+F0000 to U+FFFFD) that
// `images` does not hold and returns it; none, with the map unchanged, when
// every character is taken.
std::optional<char32_t> next_free_image_char(std::map<char32_t, PngImage>& images, const PngImage& image);
}  // namespace document

}  // namespace nv
