/*
 * Turns pieces of the program's state into single lines of JSON for the log steps. A report builds
 * an ordered value, which keeps its keys in the order written here, and dump prints it; a missing
 * graph state or terminal gives the bare word null instead. The blue box card takes a longer way:
 * note_bluebox_painted stores its rectangle with the frame number in the GUI memory, and
 * bluebox_painted hands it out in that frame and the next, for bluebox_report to print.
 */
#include "app/automation_reports.h"

#include "app/server_requests.h"
#include "kit/region.h"
#include "terminal/terminal.h"
#include "terminal/vterm_screen.h"
#include "util/json.h"
#include "util/utf8.h"

namespace nv::automation {

namespace {

using json::OrderedValue;

template <class T>
OrderedValue or_null(const std::optional<T>& v) {
    return v ? OrderedValue(*v) : OrderedValue(nullptr);
}

OrderedValue rect_json(const kit::Rect& r) { return OrderedValue::array({r.min.x, r.min.y, r.max.x, r.max.y}); }

// Replaces what is not UTF-8 so that the line always prints.
std::string dump(const OrderedValue& v) { return v.dump(-1, ' ', false, OrderedValue::error_handler_t::replace); }

// The rectangle with the frame it was noted in. The entry stays in the GUI memory, so the frame
// number is what tells a card still on screen from one painted long ago.
struct PaintedCard {
    std::uint64_t frame = 0;
    std::optional<kit::Rect> rect;
};

// A slot of its own in the GUI memory, the same in every window (the card
// is painted in the root window, the steps read it before that is drawn).
constexpr std::uint32_t card_slot() { return 0xFFFFFF00u; }

}  // namespace

std::string docs_report(const DocsState& docs) {
    OrderedValue hits = OrderedValue::array();
    for (const DocsHit& h : docs.hits) {
        OrderedValue url = nullptr;
        if (h.path && !h.path->empty()) url = racket_ui::file_url(*h.path, h.anchor);
        hits.push_back({{"name", h.name}, {"kind", h.kind}, {"libs", h.libs}, {"url", url}});
    }
    return dump({{"query", docs.last_query}, {"in_flight", docs.in_flight}, {"hits", std::move(hits)}});
}

std::string modules_report(const std::optional<ModuleGraphState>& state) {
    if (!state) return "null";
    OrderedValue nodes = OrderedValue::array(), edges = OrderedValue::array();
    // A state without a graph prints empty nodes and edges; loading and error are printed either
    // way.
    if (state->graph) {
        for (const GraphNode& n : state->graph->nodes)
            nodes.push_back({{"label", n.label}, {"path", or_null(n.path)}, {"lib", n.lib}});
        for (const auto& [from, to] : state->graph->edges) edges.push_back(OrderedValue::array({from, to}));
    }
    return dump({{"include_libs", state->include_libs},
                 {"loading", state->loading},
                 {"error", or_null(state->error)},
                 {"nodes", std::move(nodes)},
                 {"edges", std::move(edges)},
                 {"layers", state->layers}});
}

std::string bluebox_report(const std::optional<std::pair<std::string, std::vector<std::string>>>& box,
                           const std::optional<kit::Rect>& painted) {
    OrderedValue out;
    out["name"] = box ? OrderedValue(box->first) : OrderedValue(nullptr);
    out["lines"] = box ? OrderedValue(box->second) : OrderedValue::array();
    out["rect"] = painted ? rect_json(*painted) : OrderedValue(nullptr);
    return dump(out);
}

std::string terminal_report(TerminalSession* session) {
    if (!session) return "null";
    std::string text;
    {
        auto screen = session->screen();
        // History lines have negative numbers, the oldest first: with 100 lines of history and 24
        // rows the loop runs from -100 to 23.
        for (int line = -screen->history_size(); line < screen->rows(); ++line) {
            std::string row;
            for (int col = 0; col < screen->columns(); ++col) {
                const terminal::Cell c = screen->buffer_cell(line, col);
                if (c.width == 0) continue;  // a wide character's spacer
                terminal::append_cell_text(row, c);  // with its combining marks
            }
            while (!row.empty() && row.back() == ' ') row.pop_back();
            text += row;
            text += '\n';
        }
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return dump({{"title", session->title()}, {"exit", or_null(session->exit_code())}, {"text", text}});
}

void note_bluebox_painted(kit::GuiContext& gui, const std::optional<kit::Rect>& rect) {
    gui.memory().get<PaintedCard>(card_slot()) = PaintedCard{gui.frame(), rect};
}

// A card noted in frame 41 is still returned in frame 42, since 41 + 1 is not below 42, and is
// gone in frame 43. A frame noted without a card also gives none.
std::optional<kit::Rect> bluebox_painted(kit::GuiContext& gui) {
    const PaintedCard* card = gui.memory().find<PaintedCard>(card_slot());
    // The scripts' steps run before the frame draws: the last frame's card.
    if (!card || card->frame + 1 < gui.frame()) return std::nullopt;
    return card->rect;
}

}  // namespace nv::automation
