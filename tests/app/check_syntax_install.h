#pragma once

// Recorded language-server replies for the editor view's Check Syntax
// overlays, until the language server exists: a reply checked in beside its
// source (tests/app/check_syntax/NAME.json, made from NAME.rkt by
// record_replies.rkt), decoded by the real reply reader, and put into a view
// the way the reply handling does: the actual arrows, the tooltips and the
// unused ranges become the overlay, and the errors and unused requires
// replace the view's diagnostics.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "editor_view/editor_view.h"
#include "racket/check_syntax.h"

namespace nv::testing {

inline std::filesystem::path check_syntax_fixture(const std::string& name) {
    return std::filesystem::path(NV_SOURCE_DIR) / "tests/app/check_syntax" / name;
}

inline std::string read_fixture(const std::string& name) {
    std::ifstream in(check_syntax_fixture(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline Result<CheckSyntaxResult> recorded_reply(const std::string& name) {
    wire::Json v = wire::Json::parse(read_fixture(name + ".json"), nullptr, false);
    if (v.is_discarded()) return fail("malformed recorded reply " + name);
    return CheckSyntaxResult::deserialize(v);
}

// The message after a leading "source:line:column: " location.
inline std::string without_location(const std::string& message) {
    const std::size_t colon = message.find(": ");
    if (colon == std::string::npos) return message;
    const std::string head = message.substr(0, colon);
    const std::size_t c2 = head.rfind(':');
    if (c2 == std::string::npos || c2 + 1 == head.size()) return message;
    const std::size_t c1 = head.rfind(':', c2 - 1);
    if (c1 == std::string::npos || c1 == 0) return message;
    auto digits = [&](std::size_t a, std::size_t b) {
        if (a >= b) return false;
        for (std::size_t i = a; i < b; ++i)
            if (head[i] < '0' || head[i] > '9') return false;
        return true;
    };
    return digits(c1 + 1, c2) && digits(c2 + 1, head.size()) ? message.substr(colon + 2) : message;
}

inline void install_check_syntax(EditorView& view, const CheckSyntaxResult& r) {
    SyntaxOverlay overlay;
    for (const Arrow& a : r.arrows)
        if (a.actual)
            overlay.arrows.push_back(BindingArrow{a.from.first, a.from.second, a.to.first, a.to.second,
                                                  static_cast<view::ArrowKind>(static_cast<std::uint8_t>(a.kind))});
    for (const Tooltip& t : r.tooltips) overlay.tooltips.push_back(SyntaxTooltip{t.start, t.end, t.text});
    for (const ColorRange& c : r.colors)
        if (c.style.find("unused") != std::string::npos) overlay.unused_ranges.push_back(CharRange{c.start, c.end});
    view.syntax_overlay = std::move(overlay);

    std::vector<Diagnostic> old = std::move(view.diagnostics);
    view.diagnostics.clear();
    auto add = [&](std::string message, std::uint64_t start, std::uint64_t end, DiagnosticSeverity severity) {
        Diagnostic d{std::nullopt, std::move(message), start, std::max(end, start + 1), severity, true};
        for (const Diagnostic& o : old)
            if (o.start == d.start && o.end == d.end && o.message == d.message) d.shown_since = o.shown_since;
        view.diagnostics.push_back(std::move(d));
    };
    for (const SyntaxError& e : r.errors)
        for (const Srcloc& s : e.srclocs)
            if (s.pos) add(without_location(e.message), *s.pos, *s.pos + s.span.value_or(0), DiagnosticSeverity::Error);
    for (const auto& [start, end] : r.unused_requires) add("Unused require", start, end, DiagnosticSeverity::Warning);
}

}  // namespace nv::testing
