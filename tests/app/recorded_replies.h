#pragma once

// Recorded language-server replies for the Check Syntax overlays: a reply
// checked in beside its source (tests/app/check_syntax/NAME.json, made from
// NAME.rkt by record_replies.rkt and compared against a fresh run by the
// RecordedReplies test), decoded by the real reply reader. A view takes it
// through the same install the reply handling uses; an App takes it through
// the follow-up of a Check Syntax request filed for the document.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/server_requests.h"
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

// A view that belongs to no document of an App (path none).
inline void install_check_syntax(EditorView& view, const CheckSyntaxResult& r) {
    (void)racket_ui::install_check_result(view, r, std::nullopt);
}

// The reply arrives for a background check of the document's current text.
// Places recorded under the file's bare name name the document's own path,
// as the server reports them for the file it checked.
inline void deliver_check_syntax(App& app, OpenDocument& doc, CheckSyntaxResult r) {
    if (doc.path)
        for (SyntaxError& e : r.errors)
            for (Srcloc& loc : e.srclocs)
                if (loc.path && *loc.path == std::filesystem::path(*doc.path).filename().string()) loc.path = doc.path;
    const std::uint64_t id = 1'000'000 + app.racket.continuations.size();
    app.racket.continuations.emplace(
        id, continuation::CheckSyntax{doc.id, doc.editor.document.buffer.revision, false});
    std::map<std::uint64_t, ServerOutcome> results;
    results.emplace(id, ServerReply{server_reply::CheckSyntax{std::move(r)}});
    racket_ui::apply_results(app, std::move(results));
}

}  // namespace nv::testing
