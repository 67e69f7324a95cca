#pragma once

// The What's New page: the release notes built into the program, newest
// first, under the logo, the title and the running version. The notes are a
// small markdown subset parsed and laid out again every frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/context.h"
#include "kit/painter.h"
#include "theme/chrome_colors.h"
#include "theme/theme.h"

namespace nv::whats_new {

struct Release {
    std::string_view version;
    std::string_view notes;
};

// The built-in table, in stored order (the page sorts it).
std::span<const Release> releases();
// The records newest first by semantic version; equal versions keep their
// stored order.
std::vector<Release> sorted(std::span<const Release> records);

struct Block {
    enum class Kind : std::uint8_t { Heading1, Heading2, Paragraph, ListItem };
    Kind kind = Kind::Paragraph;
    std::optional<std::uint32_t> number;  // numbered list items
    std::string text;
    bool operator==(const Block&) const = default;
};
std::vector<Block> parse_blocks(std::string_view notes);

struct Run {
    enum class Kind : std::uint8_t { Plain, Link, Code };
    Kind kind = Kind::Plain;
    std::string text;
    bool bold = false;
    std::string target;  // links
    bool operator==(const Run&) const = default;
};
// Bold ("**"), code spans (backticks) and links ("[text](target)").
std::vector<Run> inline_runs(std::string_view text);

// "1.0.0-beta.16" -> "1.0.0 beta 16".
std::string version_label(std::string_view version);

// The column width for a page panel of `panel_width`: less 64, within
// 200 .. 680; the top margin for a page area of `height`: 8 %, within 28 .. 64.
float column_width(float panel_width);

// An inline code span in text of `family` at `size` on rows `row` high: the
// 13-point code font, moved to sit on the text's baseline.
kit::TextFormat code_span_format(kit::FontBank& fonts, std::string_view family, float size, float row, Color color,
                                 Color background);
float top_margin(float height);

struct PageInput {
    kit::Rect area;       // the page area A
    float column = 680;   // W
    float scroll = 0;     // how far the content is scrolled up
    const Theme* theme = nullptr;
    Color border{};
    std::string_view running_version;
};

struct PageOutput {
    float content_height = 0;
    // Where each link's first character was drawn (screen points), in
    // drawing order.
    struct Link {
        ImVec2 first_char;
        std::string target;
    };
    std::vector<Link> links;
    std::optional<std::string> open_url;  // a link clicked this frame
    bool over_link = false;
};

// Draws the page; links are hit-tested against the pointer.
PageOutput show_page(kit::GuiContext& gui, kit::Painter& painter, const PageInput& in);

// The page in its scroll area inside `panel`, scrolled by the wheel; the
// scroll position is kept under `scroll_id`.
PageOutput page_in_panel(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& panel, uint32_t scroll_id,
                         const Theme& theme, Color border, std::string_view running_version);

}  // namespace nv::whats_new
