/*
 * Feeds JSON text to ServerReply::decode for the different request kinds and compares the outcome,
 * including the exact wording of errors. The kind is passed in because the JSON does not say what
 * it is: an empty array is a valid DocsSearch reply but a malformed Bluebox. Further tests cover
 * the accepted spellings of an arrow's kind and the mapping from a request to the kind of its
 * reply. No process is involved.
 */
#include "racket/server_reply.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

using K = ServerRequestKind;

// "ok <kind>" for a decoded reply, "!<error>" for a refused one.
std::string decode(K kind, const char* json) {
    auto r = ServerReply::decode(kind, wire::Json::parse(json));
    if (!r) return "!" + r.error();
    // The name comes from the decoded reply, not from the argument, so a reply stored as the wrong
    // kind would show up.
    return std::string("ok ") + std::string(kind_name(r->kind()));
}

TEST(ServerReply, DecodeTable) {
    const char* check = R"j({"cache_id":4,"arrows":[],"tooltips":[],"colors":[],"unused_requires":[[1,2]],"docs":[],
        "jumps":[],"definitions":[],"require_opens":[],"errors":[]})j";
    // Lacks errors only. A missing list is refused, not read as empty.
    const char* check_no_errors = R"j({"cache_id":4,"arrows":[],"tooltips":[],"colors":[],"unused_requires":[],"docs":[],
        "jumps":[],"definitions":[],"require_opens":[]})j";
    // A null cache_id and an unknown extra field must both be accepted.
    const char* check_extra = R"j({"cache_id":null,"arrows":[],"tooltips":[],"colors":[],"unused_requires":[],"docs":[],
        "jumps":[],"definitions":[],"require_opens":[],"errors":[],"extra":{"x":1}})j";
    // The rows fix where null counts as "nothing found" or as a plain success (Bluebox,
    // JumpTarget, WxmeWrite) and where it is refused (CheckSyntax). The j delimiter of the raw
    // strings is needed: the Bluebox row has a closing parenthesis right before a quote, which
    // would end a plain raw string early.
    struct {
        K kind;
        const char* json;
        std::string want;
    } cases[] = {
        {K::CheckSyntax, check, "ok CheckSyntax"},
        {K::CheckSyntax, check_extra, "ok CheckSyntax"},
        {K::CheckSyntax, check_no_errors, "!malformed CheckSyntax response: missing field `errors`"},
        {K::CheckSyntax, "null", "!malformed CheckSyntax response: invalid type: null, expected struct CheckSyntaxResult"},
        {K::Bluebox, "null", "ok Bluebox"},
        {K::Bluebox, R"j({"lines":["(car p)"],"kind":"procedure","doc":{"path":"/d.html","anchor":null}})j", "ok Bluebox"},
        {K::Bluebox, "[]", "!malformed Bluebox response: invalid length 0, expected struct Bluebox with 3 elements"},
        {K::DocsSearch, "[]", "ok DocsSearch"},
        {K::DocsSearch, R"j({"name":"map"})j", "!malformed DocsSearch response: invalid type: map, expected a sequence"},
        {K::Completions, R"j(["define","lambda"])j", "ok Completions"},
        {K::Completions, "[1]", "!malformed Completions response: invalid type: integer `1`, expected a string"},
        {K::MacroSteps, "[]", "ok MacroSteps"},
        {K::ModuleGraph, R"j({"nodes":[{"path":null,"label":"m","lib":false}],"edges":[[0,0]]})j", "ok ModuleGraph"},
        {K::ModuleGraph, R"j({"nodes":[]})j", "!malformed ModuleGraph response: missing field `edges`"},
        {K::JumpTarget, "null", "ok JumpTarget"},
        {K::JumpTarget, R"j({"pos":10,"header_length":0,"line":2})j", "ok JumpTarget"},
        {K::JumpTarget, R"j({"pos":-1,"header_length":0,"line":2})j",
         "!malformed JumpTarget response: invalid value: integer `-1`, expected u64"},
        {K::WxmeRead, R"j({"text":"x","images":{"983040":"Zg=="},"comments":0,"unsupported":[]})j", "ok WxmeRead"},
        {K::WxmeWrite, R"j({"saved":true})j", "ok WxmeWrite"},
        {K::WxmeWrite, "null", "ok WxmeWrite"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.kind, c.json), c.want) << c.json;
}

TEST(ServerReply, ArrowKindForms) {
    auto with_kind = [](const char* kind) {
        // The kind is pasted in as raw JSON, so callers supply the quotes or braces themselves.
        std::string json = std::string(R"j({"cache_id":1,"arrows":[{"from":[0,1],"to":[2,3],"kind":)j") + kind +
                           R"j(,"actual":true}],"tooltips":[],"colors":[],"unused_requires":[],"docs":[],"jumps":[],)j" +
                           R"j("definitions":[],"require_opens":[],"errors":[]})j";
        auto r = ServerReply::decode(K::CheckSyntax, wire::Json::parse(json));
        if (!r) return "!" + r.error();
        auto kind_of = std::get<server_reply::CheckSyntax>(r->value).result.arrows.at(0).kind;
        // Returns the enumerator's number, so reordering the arrow kinds breaks the expectations
        // below.
        return std::to_string(static_cast<int>(kind_of));
    };
    EXPECT_EQ(with_kind(R"j("imported")j"), "1");
    // A variant without data may be a bare string or a map with one key and a null value. Both
    // must give the same kind.
    EXPECT_EQ(with_kind(R"j({"imported":null})j"), "1");
    EXPECT_EQ(with_kind(R"j("tail")j"), "2");
    EXPECT_TRUE(with_kind(R"j({"sideways":null})j").starts_with("!malformed CheckSyntax response: unknown variant")) << with_kind(R"j({"sideways":null})j");
    // A number is neither of the two forms, so the error differs from that for an unknown name.
    EXPECT_TRUE(with_kind("3").ends_with("expected string or map")) << with_kind("3");
}

TEST(ServerReply, KindsOfRequests) {
    namespace sr = server_request;
    // Two different requests share the Bluebox reply, so request kinds cannot be derived from the
    // position of the request in its variant.
    EXPECT_EQ(request_kind(ServerRequest{sr::BlueboxCached{1, 2}}), K::Bluebox);
    EXPECT_EQ(request_kind(ServerRequest{sr::Bluebox{}}), K::Bluebox);
    EXPECT_EQ(request_kind(ServerRequest{sr::WxmeWrite{}}), K::WxmeWrite);
    EXPECT_EQ(request_kind(ServerRequest{sr::DocsSearch{}}), K::DocsSearch);
    EXPECT_EQ(kind_name(K::JumpTarget), "JumpTarget");
}

}  // namespace
}  // namespace nv
