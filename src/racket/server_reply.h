#pragma once

// What a language-server request is recorded as while it is in flight, and
// the decoded result of its reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "racket/check_syntax.h"
#include "racket/commands.h"
#include "racket/server_replies.h"
#include "racket/wire.h"

namespace nv {

enum class ServerRequestKind : std::uint8_t {
    CheckSyntax,
    Bluebox,
    DocsSearch,
    Completions,
    MacroSteps,
    ModuleGraph,
    JumpTarget,
    WxmeRead,
    WxmeWrite,
};

// The kind's name, as used in messages ("CheckSyntax", ...).
std::string_view kind_name(ServerRequestKind kind);

// Both blue-box requests are recorded as `Bluebox`.
ServerRequestKind request_kind(const ServerRequest& request);

namespace server_reply {
struct CheckSyntax {
    CheckSyntaxResult result;
};
struct Bluebox {
    std::optional<nv::Bluebox> box;
};
struct DocsSearch {
    std::vector<DocsHit> hits;
};
struct Completions {
    std::vector<std::string> words;
};
struct MacroSteps {
    std::vector<MacroStep> steps;
};
struct ModuleGraph {
    nv::ModuleGraph graph;
};
struct JumpTarget {
    std::optional<nv::JumpTarget> target;
};
struct WxmeRead {
    WxmeFile file;
};
struct WxmeWrite {};
}  // namespace server_reply

struct ServerReply {
    std::variant<server_reply::CheckSyntax, server_reply::Bluebox, server_reply::DocsSearch,
                 server_reply::Completions, server_reply::MacroSteps, server_reply::ModuleGraph,
                 server_reply::JumpTarget, server_reply::WxmeRead, server_reply::WxmeWrite>
        value;

    ServerRequestKind kind() const { return static_cast<ServerRequestKind>(value.index()); }

    // Reads an "ok" result as the reply to a request of `kind`; a result
    // that does not fit gives "malformed <kind> response: <reason>".
    static Result<ServerReply> decode(ServerRequestKind kind, wire::Json result);
};

}  // namespace nv
