/*
 * Converts the dock layout to and from JSON and finds, reveals and removes panels in its three
 * docks. Reading nests: the layout reads docks, a dock reads its fields, and its item list reads
 * panel items, with the first error passed up and ending the whole read. Objects and positional
 * arrays are both accepted on input, while writing gives objects for docks and the layout. The
 * panel operations search the docks in the order left, right, bottom, and keep each touched dock's
 * open flag and active index in step with its items.
 */
#include "config/layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace nv {
namespace {

// The order must match the enumerators of PanelItem::Kind, since an index here is cast to a kind
// and a kind is used as an index. Inserting a name in only one of the two places would shift the
// panels after it.
constexpr std::array<std::string_view, 15> panel_names = {
    "Files", "Outline",  "Search",   "Interactions", "Stepper", "Tests", "Macros",   "Visualizer",
    "Docs",  "Problems", "Debugger", "Profiler",     "Modules", "Log",   "Terminal",
};

std::optional<PanelItem::Kind> kind_named(std::string_view name) {
    for (std::size_t i = 0; i < panel_names.size(); ++i)
        if (panel_names[i] == name) return static_cast<PanelItem::Kind>(i);
    return std::nullopt;
}

std::string unknown_variant(std::string_view name) {
    std::string list;
    for (auto n : panel_names) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", n);
    return fmt::format("unknown variant `{}`, expected one of {}", name, list);
}

// The index follows the key order in DockState::from_json: 0 open, 1 size, 2 items, 3 active. Both
// the object and the array form come through here, so they share the same type checks.
Status read_dock_field(std::size_t i, const json::Value& v, DockState& d) {
    switch (i) {
        case 0:
            if (!v.is_boolean()) return fail(json::type_error(v, "a boolean"));
            d.open = v.get<bool>();
            break;
        case 1:
            if (!v.is_number()) return fail(json::type_error(v, "f32"));
            d.size = json::to_float32(v.get<double>());
            break;
        case 2: {
            if (!v.is_array()) return fail(json::type_error(v, "a sequence"));
            // Items gather in a local list first, so the dock's own list is replaced only once
            // each entry has been read.
            std::vector<PanelItem> items;
            for (const auto& e : v) {
                auto item = PanelItem::from_json(e);
                if (!item) return fail(item.error());
                items.push_back(*item);
            }
            d.items = std::move(items);
            break;
        }
        case 3: {
            auto n = json::as_unsigned(v);
            if (!n) return fail(json::type_error(v, "usize"));
            d.active = static_cast<std::size_t>(*n);
            break;
        }
    }
    return {};
}

// Items get terminal id 0 and the first one is active, so this suits only kinds other than
// Terminal.
DockState dock(bool open, float size, std::vector<PanelItem::Kind> kinds) {
    DockState d{open, size, {}, 0};
    for (auto k : kinds) d.items.push_back(PanelItem{k, 0});
    return d;
}

}  // namespace

Result<PanelItem> PanelItem::from_json(const json::Value& v) {
    if (v.is_string()) {
        const auto name = v.get<std::string>();
        auto k = kind_named(name);
        if (!k) return fail(unknown_variant(name));
        // A terminal cannot be told apart without its id, so the bare name is refused; it has to
        // come as an object such as {"Terminal": 7}.
        if (*k == Kind::Terminal) return fail("invalid type: unit variant, expected newtype variant");
        return PanelItem{*k, 0};
    }
    if (v.is_object()) {
        // The single key is the panel's name, so an object with none or several names no definite
        // panel.
        if (v.size() != 1) return fail("invalid type: map, expected map with a single key");
        auto it = v.begin();
        auto k = kind_named(it.key());
        if (!k) return fail(unknown_variant(it.key()));
        if (*k == Kind::Terminal) {
            auto id = json::as_unsigned(it.value());
            if (!id) return fail(json::type_error(it.value(), "u64"));
            return PanelItem{*k, *id};
        }
        // The other kinds carry no data, so their object form takes null alone: {"Files": null}
        // reads the same as "Files".
        if (!it.value().is_null()) return fail(json::type_error(it.value(), "unit variant"));
        return PanelItem{*k, 0};
    }
    return fail(json::type_error(v, "string or map"));
}

json::OrderedValue PanelItem::to_json() const {
    const std::string name(panel_names[static_cast<std::size_t>(kind)]);
    if (kind == Kind::Terminal) {
        json::OrderedValue o = json::OrderedValue::object();
        o[name] = terminal_id;
        return o;
    }
    return name;
}

Result<DockState> DockState::from_json(const json::Value& v) {
    static constexpr std::array<std::string_view, 4> keys = {"open", "size", "items", "active"};
    DockState d;
    if (v.is_object()) {
        // Records which fields were present, because a default left in the dock looks no different
        // from a value that was read.
        std::array<bool, 4> seen{};
        for (auto it = v.begin(); it != v.end(); ++it) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // A key that matches none of the four is passed over without an error.
                if (keys[i] != it.key()) continue;
                if (auto r = read_dock_field(i, it.value(), d); !r) return fail(r.error());
                seen[i] = true;
            }
        }
        // All four fields are required here, unlike in Layout::from_json, where an absent field
        // keeps its default.
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!seen[i]) return fail(fmt::format("missing field `{}`", keys[i]));
        return d;
    }
    if (v.is_array()) {
        // The array form gives the fields by position, for example [true, 260, ["Files"], 0], and
        // must be complete.
        if (v.size() != 4)
            return fail(fmt::format("invalid length {}, expected struct DockState with 4 elements", v.size()));
        for (std::size_t i = 0; i < 4; ++i)
            if (auto r = read_dock_field(i, v[i], d); !r) return fail(r.error());
        return d;
    }
    return fail(json::type_error(v, "struct DockState"));
}

json::OrderedValue DockState::to_json(float fallback_size) const {
    json::OrderedValue o = json::OrderedValue::object();
    o["open"] = open;
    // JSON has no form for NaN or infinity, so such a size gives way to the fallback, which
    // Layout::to_json takes from the default layout.
    o["size"] = json::float32_as_double(std::isfinite(size) ? size : fallback_size);
    o["items"] = json::OrderedValue::array();
    for (const auto& item : items) o["items"].push_back(item.to_json());
    o["active"] = active;
    return o;
}

Layout Layout::default_layout() {
    using K = PanelItem::Kind;
    return Layout{
        dock(true, 260, {K::Files, K::Outline, K::Search}),
        dock(true, 520, {K::Interactions, K::Stepper, K::Visualizer, K::Tests, K::Macros}),
        dock(false, 260, {K::Problems}),
        false,
    };
}

DockState& Layout::dock_at(DockSide side) {
    return side == DockSide::Left ? left : side == DockSide::Right ? right : bottom;
}

const DockState& Layout::dock_at(DockSide side) const {
    return side == DockSide::Left ? left : side == DockSide::Right ? right : bottom;
}

std::optional<std::pair<DockSide, std::size_t>> Layout::find_panel(const PanelItem& item) const {
    for (DockSide side : {DockSide::Left, DockSide::Right, DockSide::Bottom}) {
        const auto& items = dock_at(side).items;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == item) return std::pair{side, i};
    }
    return std::nullopt;
}

void Layout::remove_panel(const PanelItem& item) {
    for (DockSide side : {DockSide::Left, DockSide::Right, DockSide::Bottom}) {
        DockState& d = dock_at(side);
        auto it = std::find(d.items.begin(), d.items.end(), item);
        // The search goes on through the remaining docks, as a layout that was read in may hold
        // the same item in more than one.
        if (it == d.items.end()) continue;
        // With three items and index 2 active, removing the last leaves two items and moves the
        // index to 1; removing the first leaves index 1 as well, since 2 is then past the end.
        d.items.erase(it);
        // The index stays, so the item after a removed one shows in its place.
        if (d.active >= d.items.size()) d.active = d.items.empty() ? 0 : d.items.size() - 1;
        if (d.items.empty()) d.open = false;
    }
}

void Layout::reveal_panel(const PanelItem& item, DockSide side) {
    // An item already placed stays where it is and `side` is ignored, so revealing never moves a
    // panel or adds a second copy.
    if (auto found = find_panel(item)) {
        DockState& d = dock_at(found->first);
        d.open = true;
        d.active = found->second;
        return;
    }
    DockState& d = dock_at(side);
    d.items.push_back(item);
    d.open = true;
    d.active = d.items.size() - 1;
}

Result<Layout> Layout::from_json(const json::Value& v) {
    // Starting from the defaults lets an older or partial object load: {"interactions_below":
    // true} changes that flag and keeps the three default docks.
    Layout l = default_layout();
    // Writes straight into the layout being built; that is harmless on failure because the caller
    // then gets the error and the half-filled layout is dropped.
    auto field = [&](std::size_t i, const json::Value& value) -> Status {
        if (i == 3) {
            if (!value.is_boolean()) return fail(json::type_error(value, "a boolean"));
            l.interactions_below = value.get<bool>();
            return {};
        }
        auto d = DockState::from_json(value);
        if (!d) return fail(d.error());
        (i == 0 ? l.left : i == 1 ? l.right : l.bottom) = std::move(*d);
        return {};
    };
    static constexpr std::array<std::string_view, 4> keys = {"left", "right", "bottom", "interactions_below"};
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it)
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (keys[i] == it.key())
                    if (auto s = field(i, it.value()); !s) return fail(s.error());
        return l;
    }
    if (v.is_array()) {
        // Fewer than four elements are accepted, and the positions not given keep their defaults,
        // so an empty array yields the default layout.
        if (v.size() > 4) return fail("invalid length, expected fewer elements in array");
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto s = field(i, v[i]); !s) return fail(s.error());
        return l;
    }
    return fail(json::type_error(v, "struct Layout"));
}

json::OrderedValue Layout::to_json() const {
    const Layout d = default_layout();
    json::OrderedValue o = json::OrderedValue::object();
    o["left"] = left.to_json(d.left.size);
    o["right"] = right.to_json(d.right.size);
    o["bottom"] = bottom.to_json(d.bottom.size);
    o["interactions_below"] = interactions_below;
    return o;
}

}  // namespace nv
