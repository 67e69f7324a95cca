/*
 * Completes the identifier before the caret and replaces it with the chosen word. After typing,
 * after_typing either closes the list or has update_completions find the prefix, gather nearby
 * symbols, rank them with the server words and store the result in `completion`, which is empty
 * while the list is closed. completion_list_rows draws from that state and only reports a chosen
 * row; accept_completion makes the edit. The anchor, where the prefix starts, ties the steps
 * together: it keeps the word being typed out of the candidates, decides whether the selected row
 * carries over, and marks where replacement begins.
 */
#include "editor_view/completion.h"

#include <algorithm>
#include <unordered_set>

#include "editor_view/editor_view.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/widgets.h"
#include "util/fuzzy.h"
#include "util/utf8.h"

namespace nv {

namespace view {

std::vector<std::string> collect_completion_words(TokenView tokens, std::uint64_t anchor,
                                                  const Buffer& buffer) {
    // The binary search relies on tokens being in text order and finds the first one ending after
    // the anchor. With g = 5000 the window runs from 1000 to 9000; the check on lo keeps the
    // unsigned subtraction from wrapping.
    const auto g = static_cast<std::size_t>(
        std::partition_point(tokens.begin(), tokens.end(), [anchor](const Token& t) { return t.end <= anchor; }) -
        tokens.begin());
    const std::size_t lo = g > kCompletionTokenWindow ? g - kCompletionTokenWindow : 0;
    const std::size_t hi = std::min(g + kCompletionTokenWindow, tokens.size());
    std::vector<std::string> words;
    if (lo >= hi) return words;
    // One slice of the window's text, indexed by char.
    const std::uint64_t base = tokens[lo].start;
    // Decoded because token positions count characters, whereas the slice is UTF-8 bytes.
    const std::u32string text = utf8::decode(buffer.slice_to_string(base, tokens[hi - 1].end));
    for (std::size_t i = lo; i < hi; ++i) {
        const Token& t = tokens[i];
        if (t.kind != TokenKind::Symbol || t.start == anchor || t.end <= t.start) continue;
        const std::uint64_t s = t.start - base, e = std::min<std::uint64_t>(t.end - base, text.size());
        if (s >= e) continue;
        words.push_back(utf8::encode(std::u32string_view(text).substr(s, e - s)));
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

std::vector<CompletionRow> rank_completions(std::string_view prefix, const std::vector<std::string>& local_words,
                                            const std::vector<std::string>& server_words) {
    struct Ranked {
        std::string_view text;
        std::int64_t score;
        bool local;
    };
    std::vector<Ranked> kept;
    auto consider = [&](const std::vector<std::string>& words, bool local) {
        for (const std::string& w : words) {
            // Accepting a word equal to the prefix would change nothing.
            if (w == prefix) continue;
            // Words the scorer rejects are dropped. A document word scoring 50 ends at 80 and ties
            // with a server word scoring 80; the shorter text then goes first.
            if (auto s = fuzzy::score(prefix, w)) kept.push_back({w, *s + (local ? kLocalBonus : 0), local});
        }
    };
    consider(local_words, true);
    consider(server_words, false);
    std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.text.size() != b.text.size()) return a.text.size() < b.text.size();
        return a.text < b.text;
    });
    std::vector<CompletionRow> rows;
    std::unordered_set<std::string_view> seen;
    for (const Ranked& r : kept) {
        // A word in both lists was scored twice, and the bonus sorts its document copy first, so
        // that is the copy kept. Skipping repeats before the size check makes the cap count
        // distinct rows.
        if (!seen.insert(r.text).second) continue;
        rows.push_back(CompletionRow{std::string(r.text), r.local});
        if (rows.size() == kCompletionRows) break;
    }
    return rows;
}

std::size_t first_visible_row(std::size_t rows, std::size_t selected, std::size_t visible) {
    if (visible == 0) return 0;
    // Scrolls just far enough to make the selected row the last one shown: row 12 with 10 visible
    // starts at 3, while row 4 starts at 0. The clamp below matters when selected lies past the
    // last row.
    std::size_t first = selected >= visible - 1 ? selected - (visible - 1) : 0;
    if (rows >= visible) first = std::min(first, rows - visible);
    return first;
}

std::optional<std::size_t> completion_list_rows(EditorView& v, kit::GuiContext& gui, kit::Painter& p, ImVec2 origin,
                                                const CompletionListStyle& style, const EditorOptions& options) {
    if (!v.completion) return std::nullopt;
    const CompletionPopup& list = *v.completion;
    const Theme& th = options.theme;
    const std::size_t n = list.rows.size();
    const std::size_t first = first_visible_row(n, list.selected, style.visible_rows);
    const std::size_t end = std::min(first + style.visible_rows, n);
    std::optional<std::size_t> chosen;
    kit::TextFormat icon;
    icon.family = "icons";
    icon.size = 15;
    kit::TextFormat text;
    text.family = std::string(kit::kMonospace);
    text.size = 0.82f * options.font_size;
    text.color = rgba_of(th.text);
    for (std::size_t i = first; i < end; ++i) {
        const float top = origin.y + static_cast<float>(i - first) * style.row_height;
        const kit::Rect r{{origin.x, top}, {origin.x + style.width, top + style.row_height}};
        const kit::RegionResponse resp =
            kit::region::interact(gui, kit::region::id("completion-row", v.id ^ static_cast<uint32_t>(i)), r);
        // Lets the press itself choose the row, without waiting for a full click.
        const bool pressed_here = resp.hovered && (ImGui::IsMouseClicked(0) || ImGui::IsMouseReleased(0));
        if (i == list.selected) p.rect_filled(r, 5, style.selected);
        else if (resp.hovered) p.rect_filled(r, 5, style.hover);
        const CompletionRow& row = list.rows[i];
        const float cy = (r.min.y + r.max.y) * 0.5f;
        icon.color = rgba_of(row.local ? th.syntax.variable.color : th.syntax.function.color);
        auto ig = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(
                                                    kit::glyph(row.local ? icons::kLocalWord : icons::kServerWord), icon));
        p.galley(ImVec2(r.min.x + 14 - ig->size.x * 0.5f, cy - ig->size.y * 0.5f), *ig);
        auto tg = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(row.text, text));
        p.galley(ImVec2(r.min.x + 30, cy - tg->size.y * 0.5f), *tg);
        if ((resp.primary_clicked() || pressed_here) && !chosen) chosen = i;
    }
    return chosen;
}

}  // namespace view

std::optional<std::pair<std::uint64_t, std::string>> EditorView::completion_prefix() {
    const Buffer& buf = document.buffer;
    const std::uint64_t c = buf.selection.head();
    if (document.in_string_or_comment(c)) return std::nullopt;
    std::uint64_t s = c;
    // Identifiers are short: the walk gives up after a long run of chars.
    while (s > 0 && c - s < 4096) {
        const std::optional<char32_t> ch = buf.char_at(s - 1);
        // In "(foo" with the caret at 4 the walk stops at the bracket, giving start 1 and prefix
        // "foo".
        if (!ch || document::is_delimiter(*ch) || *ch == U'#') break;
        --s;
    }
    if (s == c) return std::nullopt;
    std::string prefix = buf.slice_to_string(s, c);
    // A word starting with a digit is taken as a number and gets no completions.
    if (prefix[0] >= '0' && prefix[0] <= '9') return std::nullopt;
    return std::make_pair(s, std::move(prefix));
}

void EditorView::update_completions(bool forced) {
    std::uint64_t anchor;
    std::string prefix;
    if (auto p = completion_prefix()) {
        anchor = p->first;
        prefix = std::move(p->second);
    } else if (forced) {
        anchor = document.buffer.selection.head();
    } else {
        completion.reset();
        return;
    }
    const std::vector<std::string> local = view::collect_completion_words(document.token_view(), anchor, document.buffer);
    static const std::vector<std::string> none;
    std::vector<CompletionRow> rows = view::rank_completions(prefix, local, server_words ? *server_words : none);
    if (rows.empty()) {
        completion.reset();
        return;
    }
    std::size_t selected = 0;
    // While the same word is being typed the selected index is kept, cut to the new length: index
    // 5 with 3 rows left becomes 2. The empty case has returned above, so the subtraction cannot
    // wrap.
    if (completion && completion->anchor == anchor) selected = std::min(completion->selected, rows.size() - 1);
    completion = CompletionPopup{std::move(rows), anchor, selected};
}

void EditorView::after_typing(std::string_view typed, bool auto_complete) {
    for (char32_t c : utf8::decode(typed)) {
        if (document::is_delimiter(c)) {
            completion.reset();
            return;
        }
    }
    // An open list follows the typing even at a one-character prefix or with auto_complete off;
    // only opening a new one needs the option and two characters.
    if (completion) {
        update_completions(false);
        return;
    }
    if (!auto_complete) return;
    auto p = completion_prefix();
    if (p && utf8::count_chars(p->second) >= 2) update_completions(false);
}

void EditorView::accept_completion(std::size_t index) {
    if (!completion) return;
    if (index < completion->rows.size()) {
        const std::string text = completion->rows[index].text;
        Buffer& buf = document.buffer;
        // Selecting from the anchor to the caret makes the paste replace the typed prefix; text
        // after the caret stays.
        buf.selection = Selection::single(completion->anchor, buf.selection.head());
        document.paste(text);
    }
    completion.reset();
}

}  // namespace nv
