/*
 * Turns the text typed in the palette into rows and acts on the row that is picked. sources_for
 * gathers the app's lists, build_rows lets parse_query settle the effective mode and filters the
 * matching list, and choose, preview_theme or dismiss then change the app. The matcher, the
 * quick-open cache and the selected index live in PaletteState, so build_rows alters the state it
 * is given. Several members of Sources are spans that own nothing, so what they view must outlive
 * the rows being built.
 */
#include "app/palette.h"

#include <algorithm>
#include <charconv>

#include "config/recents.h"
#include "editor_view/editor_view.h"
#include "util/utf8.h"
#include "workspace/workspace.h"

namespace nv {

// The stored mode is left alone, so deleting the prefix brings the earlier list back. One prefix
// character is consumed: "@ foo " in Files gives Symbols with "foo", while in the theme list "@"
// stays part of the query.
std::pair<PaletteMode, std::string> PaletteState::parse_query() const {
    PaletteMode m = mode;
    std::string_view text = query;
    // Tested before trimming, so a query that starts with a space before ":" is searched as plain
    // text.
    if ((mode == PaletteMode::Commands || mode == PaletteMode::Files) && !text.empty()) {
        const char c = text.front();
        if (c == ':' || c == '@' || c == '>') {
            m = c == ':' ? PaletteMode::GoToLine : c == '@' ? PaletteMode::Symbols : PaletteMode::Commands;
            text.remove_prefix(1);
        }
    }
    // Spelled out rather than left to std::isspace, which depends on the locale and is undefined
    // for the negative chars that UTF-8 bytes can be.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return {m, std::string(text)};
}

}  // namespace nv

namespace nv::palette {

std::string command_text(const CommandInfo& info) {
    std::string s(info.menu);
    s += ": ";
    s += info.label;
    return s;
}

std::string display_path(std::string_view path, const std::optional<std::string>& home) {
    return projects::display_path_in(path, home ? std::optional<std::string_view>(*home) : std::nullopt);
}

std::string file_row_text(std::string_view path, const Sources& src) {
    if (!src.root) return display_path(path, src.home);
    const std::string& root = *src.root;
    const bool slash = !root.empty() && root.back() == '/';
    // The character after the root must be a separator: with root "/a/b", "/a/b/x" becomes "x" but
    // "/a/bc/x" stays whole. The size test comes first to keep that index in range, and it leaves
    // the root's own path unshortened.
    if (path.size() > root.size() && path.starts_with(root) && (slash || path[root.size()] == '/'))
        return std::string(path.substr(root.size() + (slash ? 0 : 1)));
    return std::string(path);
}

std::optional<palette_rows::Line> line_row(std::string_view q) {
    if (q.empty() || q == "+" || q == "-") return std::nullopt;
    if (q.front() == '+') q.remove_prefix(1);
    if (q.empty()) return std::nullopt;
    // Refuses trailing text such as "4x", which from_chars alone would read as 4, and a second
    // sign as in "++4".
    for (char c : q)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(q.data(), q.data() + q.size(), n);
    // Overflow is reported through ec. Typed lines count from 1 and rows from 0, so "42" yields
    // 41, and 0 must be refused before the subtraction wraps.
    if (ec != std::errc() || end != q.data() + q.size() || n == 0) return std::nullopt;
    return palette_rows::Line{n - 1};
}

std::string_view theme_source_label(std::uint8_t source) {
    switch (source) {
    case 1: return "From Zed";
    case 2: return "User";
    default: return "Built-in";
    }
}

namespace {

// Rebuilds the full path from an index entry. A root that already ends in "/" gets no second one.
std::string join_root(const std::string& root, std::string_view rel) {
    std::string out = root;
    if (!out.empty() && out.back() != '/') out += '/';
    out += rel;
    return out;
}

std::vector<PaletteRow> file_rows(PaletteState& state, const std::string& query, const Sources& src) {
    // The key is the trimmed query plus the lists behind it. Without a project the stamp counts as
    // 0, here and when storing, so it cannot cause a miss.
    if (const auto& c = state.quick_open_cache;
        c && c->query == query && c->recent_paths == src.recent_paths && c->root == src.root &&
        c->index_stamp == (src.root ? src.index_stamp : 0))
        return c->rows;
    std::vector<PaletteRow> rows;
    // An empty query lists recent files even when a project is open, with no matched positions to
    // highlight.
    if (query.empty()) {
        for (std::size_t i = 0; i < src.recent_paths.size() && i < kRecentRows; ++i)
            rows.push_back(palette_rows::File{src.recent_paths[i], {}});
    } else if (!src.root) {
        // Kept parallel to recent_paths: a match's index finds the stored path, while its
        // positions refer to the shown text.
        std::vector<std::string> texts;
        texts.reserve(src.recent_paths.size());
        for (const std::string& p : src.recent_paths) texts.push_back(file_row_text(p, src));
        auto matches = fuzzy::filter_labels(state.matcher, query, texts);
        for (std::size_t i = 0; i < matches.size() && i < kQuickOpenRows; ++i)
            rows.push_back(palette_rows::File{src.recent_paths[matches[i].index], std::move(matches[i].positions)});
    } else {
        // A lasting empty list lets the reference below bind without copying the index when there
        // is none.
        static const std::vector<std::string> kNone;
        const std::vector<std::string>& index = src.index ? *src.index : kNone;
        auto matches = fuzzy::filter_labels(state.matcher, query, index);
        for (std::size_t i = 0; i < matches.size() && i < kQuickOpenRows; ++i)
            rows.push_back(palette_rows::File{join_root(*src.root, index[matches[i].index]), std::move(matches[i].positions)});
    }
    state.quick_open_cache = QuickOpenCache{query, src.recent_paths, src.root, src.root ? src.index_stamp : 0, rows};
    return rows;
}

}  // namespace

std::vector<PaletteRow> build_rows(PaletteState& state, const Sources& src) {
    const auto [mode, query] = state.parse_query();
    std::vector<PaletteRow> rows;
    switch (mode) {
    case PaletteMode::Commands: {
        if (query.empty()) {
            // The row keeps an index, which choose looks up in commands::table() again, so
            // src.commands must be that same table in the same order.
            for (std::size_t i = 0; i < src.commands.size(); ++i) rows.push_back(palette_rows::Command{i});
            break;
        }
        std::vector<std::string> texts;
        texts.reserve(src.commands.size());
        for (const CommandInfo& c : src.commands) texts.push_back(command_text(c));
        for (auto& m : fuzzy::filter_labels(state.matcher, query, texts))
            rows.push_back(palette_rows::Command{m.index});
        break;
    }
    case PaletteMode::Files:
        rows = file_rows(state, query, src);
        break;
    case PaletteMode::GoToLine:
        if (auto r = line_row(query)) rows.push_back(*r);
        break;
    case PaletteMode::Symbols: {
        auto row_of = [](const OutlineItem& o) {
            return palette_rows::Symbol{o.name, o.name_start, static_cast<std::uint8_t>(o.kind)};
        };
        if (query.empty()) {
            for (const OutlineItem& o : src.outline) rows.push_back(row_of(o));
            break;
        }
        // These views point into the outline and follow its order, so a match's index is valid for
        // src.outline too.
        std::vector<std::string_view> names;
        names.reserve(src.outline.size());
        for (const OutlineItem& o : src.outline) names.push_back(o.name);
        for (auto& m : fuzzy::filter_symbols(state.matcher, query, std::move(names)))
            rows.push_back(row_of(src.outline[m.index]));
        break;
    }
    case PaletteMode::Themes: {
        std::vector<fuzzy::ThemeLabel> items;
        items.reserve(src.themes.size());
        for (const ThemeEntry& t : src.themes)
            items.push_back({t.theme.name, std::string(theme_source_label(t.source))});
        if (query.empty()) {
            for (auto& t : items) rows.push_back(palette_rows::Theme{std::move(t.name), std::move(t.source)});
            break;
        }
        for (auto& m : fuzzy::filter_themes(state.matcher, query, items))
            rows.push_back(palette_rows::Theme{items[m.index].name, items[m.index].source});
        break;
    }
    }
    // The list may have shrunk since the last frame: selected 5 with 3 rows becomes 2. The empty
    // case is separate because size() - 1 would wrap.
    state.selected = rows.empty() ? 0 : std::min(state.selected, rows.size() - 1);
    return rows;
}

// Expects the mode and query from parse_query, not the stored ones. A cut index is mentioned
// first, since the wanted file may be among those left out of it.
std::optional<std::string> empty_state_text(PaletteMode mode, std::size_t rows, std::string_view query,
                                            const Sources& src) {
    if (rows != 0) return std::nullopt;
    if (mode == PaletteMode::GoToLine) return "Type a line number";
    if (mode == PaletteMode::Files) {
        if (src.root && src.index_truncated) return std::string(workspace::kIndexCutNotice);
        if (!src.root && !query.empty()) return "No recent file matches. Open a folder to search all its files.";
    }
    return "No matches";
}

// A 600 wide window gives 560 and a 1000 wide one 620; below 40 the result stops at 0 instead of
// going negative.
float palette_width(float window_width) { return std::max(0.0f, std::min(window_width - 40, 620.0f)); }

FileRowLabel file_row_label(std::string_view displayed) {
    FileRowLabel out;
    out.chars = utf8::decode(displayed);
    const auto sep = displayed.find_last_of("/\\");
    // The separator is found as a byte offset, but the label counts code points, so the name is
    // decoded by itself to get its length. "src/app/a.rkt" has 13 characters and a name of 5,
    // giving name_start 8 and folder_end 7.
    const std::size_t name = utf8::decode(sep == std::string_view::npos ? displayed : displayed.substr(sep + 1)).size();
    out.name_start = out.chars.size() - std::min(name, out.chars.size());
    const bool separated =
        out.name_start > 0 && (out.chars[out.name_start - 1] == U'/' || out.chars[out.name_start - 1] == U'\\');
    out.folder_end = separated ? out.name_start - 1 : 0;
    return out;
}

kit::LayoutJob row_label_job(const std::vector<std::uint32_t>& positions, std::u32string_view chars, const Theme& theme,
                             std::size_t name_start, std::size_t folder_end, kit::Rgba row_color,
                             std::size_t left_out) {
    const kit::Rgba accent = rgba_of(theme.text_accent), placeholder = rgba_of(theme.text_placeholder);
    const auto matched = [&](std::size_t i) {
        // Binary search requires `positions` in ascending order.
        return std::binary_search(positions.begin(), positions.end(), static_cast<std::uint32_t>(i));
    };
    kit::LayoutJob job;
    const auto run = [&](std::size_t from, std::size_t to, float size, kit::Rgba plain) {
        for (std::size_t i = from; i < to; ++i) {
            const bool m = matched(i);
            job.append(utf8::encode(chars.substr(i, 1)), kit::TextFormat{m ? "semibold" : "proportional", size,
                                                                          m ? accent : plain});
        }
    };
    // The name is drawn before the folder, yet both runs use indices into the whole of `chars`, so
    // matched positions need no shifting.
    run(name_start, chars.size(), 14.0f, row_color);
    if (folder_end > 0) {
        job.append("  ", kit::TextFormat{"proportional", 12.5f, placeholder});
        if (left_out > 0) job.append("\u2026", kit::TextFormat{"proportional", 12.5f, placeholder});
        run(std::min(left_out, folder_end), folder_end, 12.5f, placeholder);
    }
    return job;
}

// A binary search, so `fits` must stay true for larger counts once it is true for one. Zero is
// asked separately because that label carries no "…", and the search starts from 1.
std::size_t folder_chars_left_out(std::size_t folder_length, const std::function<bool(std::size_t)>& fits) {
    if (fits(0) || folder_length == 0) return 0;
    std::size_t lo = 1, hi = folder_length;
    // Establishes that `hi` fits, which the loop then preserves. With a folder of 7 that needs 3
    // left out, it tries 4, 2 and 3 and returns 3.
    if (!fits(hi)) return hi;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (fits(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

}  // namespace nv::palette

#include "app/app.h"
#include "platform/folders.h"

namespace nv::palette {

Sources sources_for(App& app, std::shared_ptr<const std::vector<OutlineItem>>& keep) {
    Sources src;
    src.commands = commands::table();
    for (const RecentProject& f : app.recents.files) src.recent_paths.push_back(f.path);
    if (app.workspace) {
        src.root = app.workspace->root;
        src.index = app.workspace->files_snapshot();
        src.index_stamp = app.workspace->index_revision();
        src.index_truncated = app.workspace->index_truncated();
    }
    src.home = platform::home_dir();
    if (OpenDocument* doc = app.active_document()) {
        // `keep` shares ownership of the outline that the span views; releasing it while the rows
        // are built would leave the span dangling. Without an outline the span stays empty.
        keep = doc->editor.document.outline();
        if (keep) src.outline = *keep;
    }
    src.themes = app.themes;
    return src;
}

namespace {

void place_caret(App& app, std::uint64_t offset) {
    OpenDocument* doc = app.active_document();
    if (!doc) return;
    Selection sel;
    // An empty range is a bare caret, and it replaces every earlier selection range.
    sel.ranges = {SelectionRange{offset, offset}};
    doc->editor.document.buffer.selection = sel;
    doc->editor.ensure_caret_visible = true;
    doc->editor.focus_requested = true;
}

}  // namespace

void choose(App& app, const PaletteRow& row) {
    // This destroys the PaletteState held by the overlay, so `row` must not refer to anything
    // inside it, such as the cached rows.
    app.overlay = overlays::None{};
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, palette_rows::Command>) {
                const auto table = commands::table();
                // The index is checked against the table fetched now, and one past its end does
                // nothing.
                if (r.command < table.size()) app.run_command(table[r.command].command);
            } else if constexpr (std::is_same_v<R, palette_rows::File>) {
                app.open_file(r.path);
                if (OpenDocument* doc = app.active_document()) doc->editor.focus_requested = true;
            } else if constexpr (std::is_same_v<R, palette_rows::Line>) {
                // A line past the last one is the end of the text.
                if (OpenDocument* doc = app.active_document()) {
                    const Buffer& b = doc->editor.document.buffer;
                    place_caret(app, r.line < b.len_lines() ? b.line_to_char(r.line) : b.len_chars());
                }
            } else if constexpr (std::is_same_v<R, palette_rows::Symbol>) {
                place_caret(app, r.position);
            } else if constexpr (std::is_same_v<R, palette_rows::Theme>) {
                app.set_theme(r.name, true);
            }
        },
        row);
}

void dismiss(App& app, const PaletteState& state) {
    // Only theme_picker sets restore_theme, so other palettes just hand the focus back. The
    // overlay itself is not closed here.
    if (state.restore_theme && app.theme.name != *state.restore_theme) app.set_theme(*state.restore_theme, false);
    if (OpenDocument* doc = app.active_document()) doc->editor.focus_requested = true;
}

void preview_theme(App& app, const PaletteRow& row) {
    // Rows of other kinds are ignored, and the name check avoids setting the same theme again
    // while the highlight rests on one row.
    if (const auto* t = std::get_if<palette_rows::Theme>(&row); t && app.theme.name != t->name)
        app.set_theme(t->name, false);
}

}  // namespace nv::palette
