/*
 * Turns the JSON results of server requests into plain structs. A record describes its fields in a
 * table of reader and presence rule, and `read_record` applies that table to the value. Larger
 * shapes are composed by handing one reader to `read_list` or `read_optional`: a module graph
 * reads its nodes that way, a blue box its link. The functions in `server_replies` cover answers
 * whose top level is a list or may be null. Errors come back through `Result`.
 */
#include "racket/server_replies.h"

namespace nv {

using wire::Json;
using wire::read_list;
using wire::read_optional;
using wire::read_record;

Result<DocLink> DocLink::deserialize(Json& v) {
    // The table is a function-local static, so it is set up at most once and shared by later
    // calls.
    static const wire::Field<DocLink> fields[] = {
        NV_WIRE_FIELD(DocLink, path, wire::read_text, required),
        NV_WIRE_FIELD(DocLink, anchor, read_optional<wire::read_text>, optional),
    };
    return read_record<DocLink>(v, "DocLink", fields);
}

// Names the null-accepting reader, so the table of `Bluebox` can use it for `doc`.
Result<std::optional<DocLink>> DocLink::deserialize_value(Json& v) { return read_optional<DocLink::deserialize>(v); }

Result<Bluebox> Bluebox::deserialize(Json& v) {
    static const wire::Field<Bluebox> fields[] = {
        NV_WIRE_FIELD(Bluebox, lines, read_list<wire::read_text>, required),
        NV_WIRE_FIELD(Bluebox, kind, wire::read_text, required),
        NV_WIRE_FIELD(Bluebox, doc, DocLink::deserialize_value, optional),
    };
    return read_record<Bluebox>(v, "Bluebox", fields);
}

Result<DocsHit> DocsHit::deserialize(Json& v) {
    // `path` and `anchor` lie in the hit itself, not in a nested `DocLink`, and either can be
    // absent without failing the hit.
    static const wire::Field<DocsHit> fields[] = {
        NV_WIRE_FIELD(DocsHit, name, wire::read_text, required),
        NV_WIRE_FIELD(DocsHit, libs, read_list<wire::read_text>, required),
        NV_WIRE_FIELD(DocsHit, kind, wire::read_text, required),
        NV_WIRE_FIELD(DocsHit, path, read_optional<wire::read_text>, optional),
        NV_WIRE_FIELD(DocsHit, anchor, read_optional<wire::read_text>, optional),
    };
    return read_record<DocsHit>(v, "DocsHit", fields);
}

Result<MacroStep> MacroStep::deserialize(Json& v) {
    // Both lists of pairs are required, so a step without pairs has to send empty lists.
    static const wire::Field<MacroStep> fields[] = {
        NV_WIRE_FIELD(MacroStep, type, wire::read_text, required),
        NV_WIRE_FIELD(MacroStep, name, wire::read_text, required),
        NV_WIRE_FIELD(MacroStep, before, wire::read_text, required),
        NV_WIRE_FIELD(MacroStep, after, wire::read_text, required),
        NV_WIRE_FIELD(MacroStep, foci_before, read_list<wire::read_pair>, required),
        NV_WIRE_FIELD(MacroStep, foci_after, read_list<wire::read_pair>, required),
    };
    return read_record<MacroStep>(v, "MacroStep", fields);
}

Result<GraphNode> GraphNode::deserialize(Json& v) {
    // A node may come without a path; its label is required and still identifies it.
    static const wire::Field<GraphNode> fields[] = {
        NV_WIRE_FIELD(GraphNode, path, read_optional<wire::read_text>, optional),
        NV_WIRE_FIELD(GraphNode, label, wire::read_text, required),
        NV_WIRE_FIELD(GraphNode, lib, wire::read_bool, required),
    };
    return read_record<GraphNode>(v, "GraphNode", fields);
}

Result<ModuleGraph> ModuleGraph::deserialize(Json& v) {
    static const wire::Field<ModuleGraph> fields[] = {
        NV_WIRE_FIELD(ModuleGraph, nodes, read_list<GraphNode::deserialize>, required),
        NV_WIRE_FIELD(ModuleGraph, edges, read_list<wire::read_pair>, required),
    };
    return read_record<ModuleGraph>(v, "ModuleGraph", fields);
}

Result<JumpTarget> JumpTarget::deserialize(Json& v) {
    // No field is optional: "no target" is a null in place of the whole record, which
    // `read_jump_target_reply` accepts.
    static const wire::Field<JumpTarget> fields[] = {
        NV_WIRE_FIELD(JumpTarget, pos, wire::read_u64, required),
        NV_WIRE_FIELD(JumpTarget, header_length, wire::read_u64, required),
        NV_WIRE_FIELD(JumpTarget, line, wire::read_u64, required),
    };
    return read_record<JumpTarget>(v, "JumpTarget", fields);
}

Result<WxmeFile> WxmeFile::deserialize(Json& v) {
    // Unlike the other records here, this one marks its whole table `defaulted`: an object with
    // just `text` gives no images, zero comments and an empty `unsupported`.
    static const wire::Field<WxmeFile> fields[] = {
        NV_WIRE_FIELD(WxmeFile, text, wire::read_text, defaulted),
        NV_WIRE_FIELD(WxmeFile, images, wire::read_text_map, defaulted),
        NV_WIRE_FIELD(WxmeFile, comments, wire::read_u64, defaulted),
        NV_WIRE_FIELD(WxmeFile, unsupported, read_list<wire::read_text>, defaulted),
    };
    return read_record<WxmeFile>(v, "WxmeFile", fields);
}

namespace server_replies {
// Finding nothing is an empty list here, not null.
Result<std::vector<DocsHit>> read_docs_hits(Json& v) { return read_list<DocsHit::deserialize>(v); }
Result<std::vector<MacroStep>> read_macro_steps(Json& v) { return read_list<MacroStep::deserialize>(v); }
// Null is a valid answer and gives an empty optional, which callers must tell apart from an error.
Result<std::optional<Bluebox>> read_bluebox_reply(Json& v) { return read_optional<Bluebox::deserialize>(v); }
Result<std::optional<JumpTarget>> read_jump_target_reply(Json& v) { return read_optional<JumpTarget::deserialize>(v); }
}  // namespace server_replies

}  // namespace nv
