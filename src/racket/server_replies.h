/*
 * Value structs that own their strings and lists, so a decoded answer does not depend on the JSON
 * it came from. The static `deserialize` of a record gives either a filled record or an error.
 * Optional members stand for what an answer may lack, and the free functions read answers that are
 * a list or may be null.
 */
#pragma once

// The records of the language server's other answers: blue boxes,
// documentation hits, macro steps, module graphs, jump targets and WXME
// files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "racket/wire.h"

namespace nv {

struct DocLink {
    std::string path;
    std::optional<std::string> anchor;
    static Result<DocLink> deserialize(wire::Json& v);
    // Null gives no link; anything else is read as a DocLink.
    static Result<std::optional<DocLink>> deserialize_value(wire::Json& v);
};

// `doc` is empty when the box has no documentation link.
struct Bluebox {
    std::vector<std::string> lines;
    std::string kind;
    std::optional<DocLink> doc;
    static Result<Bluebox> deserialize(wire::Json& v);
};

struct DocsHit {
    std::string name;
    std::vector<std::string> libs;
    std::string kind;
    std::optional<std::string> path;
    std::optional<std::string> anchor;
    static Result<DocsHit> deserialize(wire::Json& v);
};

// `foci_before` belongs to `before` and `foci_after` to `after`.
struct MacroStep {
    std::string type;
    std::string name;
    std::string before;
    std::string after;
    std::vector<wire::Pair> foci_before;
    std::vector<wire::Pair> foci_after;
    static Result<MacroStep> deserialize(wire::Json& v);
};

struct GraphNode {
    std::optional<std::string> path;
    std::string label;
    bool lib = false;
    static Result<GraphNode> deserialize(wire::Json& v);
};

struct ModuleGraph {
    std::vector<GraphNode> nodes;
    std::vector<wire::Pair> edges;
    static Result<ModuleGraph> deserialize(wire::Json& v);
};

// The zeros are just initial values; reading requires all three numbers.
struct JumpTarget {
    std::uint64_t pos = 0;
    std::uint64_t header_length = 0;
    std::uint64_t line = 0;
    static Result<JumpTarget> deserialize(wire::Json& v);
};

// The initial values here matter: they are what a field left out of the reply keeps.
struct WxmeFile {
    std::string text;
    wire::TextMap images;
    std::uint64_t comments = 0;
    std::vector<std::string> unsupported;
    static Result<WxmeFile> deserialize(wire::Json& v);
};

namespace server_replies {
Result<std::vector<DocsHit>> read_docs_hits(wire::Json& v);
Result<std::vector<MacroStep>> read_macro_steps(wire::Json& v);
Result<std::optional<Bluebox>> read_bluebox_reply(wire::Json& v);
Result<std::optional<JumpTarget>> read_jump_target_reply(wire::Json& v);
}  // namespace server_replies

}  // namespace nv
