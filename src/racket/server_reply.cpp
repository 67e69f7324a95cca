/*
 * Maps a request to its kind, and a kind plus JSON to a typed reply. The request variant, the kind
 * enum, the name table and the reply variant are matched by position, so a new kind has to be
 * added at the same place in each.
 */
#include "racket/server_reply.h"

#include <array>

#include <fmt/format.h>

namespace nv {

namespace {

// Indexed by the enum's value, so the order must be that of `ServerRequestKind`: `MacroSteps` is 4
// and finds the fifth name.
constexpr std::array<std::string_view, 9> kind_names = {
    "CheckSyntax", "Bluebox", "DocsSearch", "Completions", "MacroSteps",
    "ModuleGraph", "JumpTarget", "WxmeRead", "WxmeWrite",
};

// `make` moves the record into its reply alternative, and that alternative's index is what
// `ServerReply::kind` later reports.
template <class R>
Result<ServerReply> wrap(Result<R> r, auto make) {
    if (!r) return fail(std::move(r.error()));
    return ServerReply{make(std::move(*r))};
}

Result<ServerReply> decode_value(ServerRequestKind kind, wire::Json& v) {
    using K = ServerRequestKind;
    namespace sr = server_reply;
    switch (kind) {
        case K::CheckSyntax:
            return wrap(CheckSyntaxResult::deserialize(v), [](auto x) { return sr::CheckSyntax{std::move(x)}; });
        case K::Bluebox:
            return wrap(server_replies::read_bluebox_reply(v), [](auto x) { return sr::Bluebox{std::move(x)}; });
        case K::DocsSearch:
            return wrap(server_replies::read_docs_hits(v), [](auto x) { return sr::DocsSearch{std::move(x)}; });
        case K::Completions:
            return wrap(wire::read_list<wire::read_text>(v), [](auto x) { return sr::Completions{std::move(x)}; });
        case K::MacroSteps:
            return wrap(server_replies::read_macro_steps(v), [](auto x) { return sr::MacroSteps{std::move(x)}; });
        case K::ModuleGraph:
            return wrap(ModuleGraph::deserialize(v), [](auto x) { return sr::ModuleGraph{std::move(x)}; });
        case K::JumpTarget:
            return wrap(server_replies::read_jump_target_reply(v), [](auto x) { return sr::JumpTarget{std::move(x)}; });
        case K::WxmeRead:
            return wrap(WxmeFile::deserialize(v), [](auto x) { return sr::WxmeRead{std::move(x)}; });
        case K::WxmeWrite:
            // The server's acknowledgement carries nothing the program uses.
            return ServerReply{sr::WxmeWrite{}};
    }
    // Reached only by a value outside the enum, since each case returns.
    return fail("unknown request kind");
}

}  // namespace

std::string_view kind_name(ServerRequestKind kind) { return kind_names.at(static_cast<std::size_t>(kind)); }

ServerRequestKind request_kind(const ServerRequest& request) {
    using K = ServerRequestKind;
    // Indexed by the request variant, which has ten alternatives for nine kinds: 1 and 2 both give
    // `Bluebox`, so from there on the index is one above the kind's value.
    static constexpr std::array<K, 10> by_variant = {
        K::CheckSyntax, K::Bluebox,    K::Bluebox,     K::DocsSearch, K::Completions,
        K::MacroSteps,  K::ModuleGraph, K::JumpTarget, K::WxmeRead,   K::WxmeWrite,
    };
    return by_variant.at(request.kind.index());
}

Result<ServerReply> ServerReply::decode(ServerRequestKind kind, wire::Json result) {
    auto r = decode_value(kind, result);
    // The kind is added here once, so the readers need not know which request they serve.
    if (!r) return fail(fmt::format("malformed {} response: {}", kind_name(kind), r.error()));
    return r;
}

}  // namespace nv
