#pragma once

// The dock layout records and their JSON form (stored in session.json).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace nv {

struct PanelItem {
    enum class Kind : std::uint8_t {
        Files,
        Outline,
        Search,
        Interactions,
        Stepper,
        Tests,
        Macros,
        Visualizer,
        Docs,
        Problems,
        Debugger,
        Profiler,
        Modules,
        Log,
        Terminal,
    };
    Kind kind = Kind::Files;
    std::uint64_t terminal_id = 0;  // only for Terminal

    // Same panel: same kind and, for terminals, the same id.
    bool operator==(const PanelItem& o) const {
        return kind == o.kind && (kind != Kind::Terminal || terminal_id == o.terminal_id);
    }

    static Result<PanelItem> from_json(const json::Value& v);
    json::OrderedValue to_json() const;
};

struct DockState {
    bool open = false;
    float size = 0;
    std::vector<PanelItem> items;
    std::size_t active = 0;

    bool operator==(const DockState&) const = default;

    static Result<DockState> from_json(const json::Value& v);
    // A size that is not finite is written as `fallback_size`.
    json::OrderedValue to_json(float fallback_size) const;
};

enum class DockSide : std::uint8_t { Left, Right, Bottom };

struct Layout {
    DockState left;
    DockState right;
    DockState bottom;
    bool interactions_below = false;

    bool operator==(const Layout&) const = default;

    static Layout default_layout();

    DockState& dock_at(DockSide side);
    const DockState& dock_at(DockSide side) const;
    // The first dock (left, right, bottom) holding the item, with its index
    // there; terminals match by id.
    std::optional<std::pair<DockSide, std::size_t>> find_panel(const PanelItem& item) const;
    // Removes the first copy of the item from each dock. An active index
    // left past the end moves to the last item; a dock left empty closes.
    void remove_panel(const PanelItem& item);
    // Opens the dock holding the item and makes it active there; an item in
    // no dock is appended to `side`, which is opened with it active.
    void reveal_panel(const PanelItem& item, DockSide side);
    static Result<Layout> from_json(const json::Value& v);
    json::OrderedValue to_json() const;
};

}  // namespace nv
