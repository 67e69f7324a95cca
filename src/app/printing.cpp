/*
 * Turns the active document into a finished HTML page on disk and hands that file to the system's
 * default program. The text is walked token by token into escaped, coloured runs, the resulting
 * markup is cut into numbered table rows, and the rows are set into a fixed page frame. Escaping
 * therefore happens once, at the level of single characters; later steps treat their input as
 * ready markup. A failure to find the folder or write the file ends in an error toast and no path.
 */
#include "app/printing.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/documents.h"
#include "platform/file_safety.h"
#include "platform/opener.h"
#include "platform/folders.h"
#include "util/utf8.h"

namespace nv::printing {

// One pass over the input, so the ampersand of an entity just written is not escaped again: "a<b"
// becomes "a&lt;b". Quotes stay as they are, so the result fits between tags but not inside an
// attribute value.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// Each channel is padded to two digits: (255, 136, 0) gives "#ff8800", and a channel of 5 gives
// "05".
std::string color_hex(Color color) { return fmt::format("#{:02x}{:02x}{:02x}", color.r, color.g, color.b); }

std::string image_html(const ImageMap& images, char32_t c) {
    // An image character that the map lacks, or whose entry has no base64 data, falls through and
    // is printed as an ordinary character.
    if (images::is_image_char(c)) {
        if (auto it = images.find(c); it != images.end() && it->second.base64) {
            return "<img src=\"data:image/png;base64," + *it->second.base64 +
                   "\" style=\"vertical-align:middle;max-height:8em\">";
        }
    }
    std::string utf8;
    utf8::append(utf8, c);
    return escape_html(utf8);
}

std::string text_run_html(std::u32string_view chars, const ImageMap& images) {
    std::string out;
    for (char32_t c : chars) out += image_html(images, c);
    return out;
}

void style_run(const std::u32string& chars, const ImageMap& images, std::string& out, std::size_t start,
               std::size_t end, const Highlight* style) {
    // An end past the text is cut back and an empty range appends nothing, so callers may pass
    // empty gaps without producing empty spans.
    end = std::min(end, chars.size());
    if (start >= end) return;
    std::string run = text_run_html(std::u32string_view(chars).substr(start, end - start), images);
    if (!style) {
        out += run;
        return;
    }
    out += "<span style=\"color:";
    out += color_hex(style->color);
    if (style->italic) out += ";font-style:italic";
    out += "\">";
    out += run;
    out += "</span>";
}

// The body must already be escaped markup, since the pieces are copied as they are. Rows follow
// the newlines: "a\nb" gives two rows, "a\n" gives a second, blank one, and an empty body still
// gives row 1.
std::string source_rows_html(std::string_view body) {
    std::string out;
    std::size_t number = 1;
    std::size_t begin = 0;
    for (;;) {
        std::size_t nl = body.find('\n', begin);
        std::string_view piece = body.substr(begin, nl == std::string_view::npos ? std::string_view::npos : nl - begin);
        out += fmt::format("<tr><td class=n>{}</td><td>", number++);
        if (piece.empty()) out += "&nbsp;";
        else out += piece;
        out += "</td></tr>";
        if (nl == std::string_view::npos) break;
        begin = nl + 1;
    }
    return out;
}

std::string document_html(std::string_view title, Document& document, const Theme& theme) {
    const std::u32string chars = document.buffer.rope.to_chars();
    const ImageMap& images = document.images;
    std::string body;
    // End of the text written so far. Text between tokens is written without a style: with tokens
    // [0,3) and [5,8) in 10 characters, the runs are 0-3, 3-5, 5-8 and 8-10. This relies on the
    // tokens coming in text order.
    std::size_t g = 0;
    for (const Token t : document.token_view()) {
        if (t.start > g) style_run(chars, images, body, g, t.start, nullptr);
        if (t.highlight == HighlightClass::Plain) {
            style_run(chars, images, body, t.start, t.end, nullptr);
        } else {
            Highlight h = theme.style_for_token(t.highlight, t.depth);
            style_run(chars, images, body, t.start, t.end, &h);
        }
        g = std::max<std::size_t>(g, t.end);
    }
    style_run(chars, images, body, g, chars.size(), nullptr);

    std::string rows = source_rows_html(body);
    std::string escaped = escape_html(title);
    std::string page;
    page.reserve(rows.size() + 1024);
    page += "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
    page += escaped;
    page += "</title><style>body{font:11pt 'Fira Code',Menlo,monospace;color:";
    // Runs without a style carry no span, so they take their colour from this body rule.
    page += color_hex(theme.editor_fg);
    page +=
        ";background:#fff;margin:2em}h1{font:600 12pt -apple-system,sans-serif;margin:0 0 1em}"
        "table{border-collapse:collapse} td{white-space:pre;vertical-align:top;padding:0}"
        "td.n{color:#aaa;text-align:right;padding-right:1.2em;user-select:none}</style></head><body><h1>";
    page += escaped;
    page += "</h1><table>";
    page += rows;
    page += "</table><script>window.onload=()=>window.print()</script></body></html>";
    return page;
}

// The name depends only on the document id, so printing the same document again replaces its
// earlier page.
Result<std::string> print_file_path(std::uint64_t document_id) {
    auto dir = platform::private_temp_dir();
    if (!dir) return fail(dir.error());
    return platform::join(*dir, fmt::format("norvalen-print-{}.html", document_id));
}

namespace {

std::string prepare_failed_notice(std::string_view error) {
    return fmt::format("Could not prepare printing: {}", error);
}

}  // namespace

std::optional<std::string> prepare_print_page(App& app) {
    OpenDocument* doc = app.active_document();
    if (!doc) return std::nullopt;
    // A light page whatever the window's theme.
    Theme light = theme::find_theme(app.themes, "One Light");
    // The page is built from the buffer, not the saved file, so unsaved edits are printed and a
    // document without a path can be printed too.
    std::string page = document_html(app::document_display_name(*doc), doc->editor.document, light);
    auto path = print_file_path(doc->id);
    if (!path) {
        app.push_toast(prepare_failed_notice(path.error()), ToastKind::Error);
        return std::nullopt;
    }
    if (auto w = file_safety::write_atomic(*path, page); !w) {
        app.push_toast(prepare_failed_notice(w.error().message), ToastKind::Error);
        return std::nullopt;
    }
    return *path;
}

void print_active_document(App& app) {
    // The page stays where it is when no browser opens it.
    if (auto path = prepare_print_page(app)) (void)platform::open_with_default(*path);
}

}  // namespace nv::printing

namespace nv {

void App::print_active_document() { printing::print_active_document(*this); }

}  // namespace nv
