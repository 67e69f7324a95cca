/*
 * Pins down the exact JSON text that the report functions produce from hand-built docs, module
 * graph and bluebox states. Each test fills a plain state value, passes it to one function and
 * compares the whole string, so a change in key order, spacing or number format fails as well.
 * Missing values are covered too: they must appear as null or as an empty list, with their keys
 * kept.
 */
#include <gtest/gtest.h>

#include "app/automation_reports.h"

namespace nv::automation {
namespace {

TEST(AutomationReports, DocsHitsWithTheirPages) {
    DocsState docs;
    docs.last_query = "string-append";
    docs.in_flight = true;
    // The path and the anchor are joined into one file URL with a # between them, and the anchor
    // goes in as it stands, with no further escaping.
    docs.hits.push_back(DocsHit{"string-append", {"racket/base", "racket"}, "procedure",
                                "/usr/share/doc/racket/reference/strings.html", "(def._((quote._~23~25kernel)._string-append))"});
    // Without a path there is nothing to link to, so url becomes null.
    docs.hits.push_back(DocsHit{"string-append*", {"racket/string"}, "procedure", std::nullopt, std::nullopt});
    // The URL line needs the delimiter x because its anchor ends in a parenthesis followed by a
    // quote, which would close a plain raw string early.
    EXPECT_EQ(docs_report(docs),
              R"({"query":"string-append","in_flight":true,"hits":[)"
              R"({"name":"string-append","kind":"procedure","libs":["racket/base","racket"],)"
              R"x("url":"file:///usr/share/doc/racket/reference/strings.html#(def._((quote._~23~25kernel)._string-append))"},)x"
              R"({"name":"string-append*","kind":"procedure","libs":["racket/string"],"url":null}]})");
    EXPECT_EQ(docs_report(DocsState{}), R"({"query":"","in_flight":false,"hits":[]})");
}

TEST(AutomationReports, ModuleGraphStates) {
    EXPECT_EQ(modules_report(std::nullopt), "null");
    ModuleGraphState loading;
    loading.loading = true;
    loading.include_libs = true;
    EXPECT_EQ(modules_report(loading),
              R"({"include_libs":true,"loading":true,"error":null,"nodes":[],"edges":[],"layers":[]})");
    ModuleGraphState failed;
    failed.error = "The Racket server is not running.";
    EXPECT_EQ(modules_report(failed), R"({"include_libs":false,"loading":false,)"
                                      R"("error":"The Racket server is not running.","nodes":[],"edges":[],"layers":[]})");
    ModuleGraphState done;
    // Edges are pairs of indices into the node list: {0, 1} leads from main.rkt to racket/base,
    // and the two nodes land in layers 0 and 1.
    done.graph = ModuleGraph{{GraphNode{"/p/main.rkt", "main.rkt", false}, GraphNode{std::nullopt, "racket/base", true}},
                             {{0, 1}}};
    done.layers = module_layers(*done.graph);
    EXPECT_EQ(modules_report(done), R"({"include_libs":false,"loading":false,"error":null,)"
                                    R"("nodes":[{"label":"main.rkt","path":"/p/main.rkt","lib":false},)"
                                    R"({"label":"racket/base","path":null,"lib":true}],"edges":[[0,1]],"layers":[[0],[1]]})");
}

TEST(AutomationReports, BlueboxWithAndWithoutCard) {
    EXPECT_EQ(bluebox_report(std::nullopt, std::nullopt), R"({"name":null,"lines":[],"rect":null})");
    const std::pair<std::string, std::vector<std::string>> box{
        "string-append", {"(string-append str ...) -> string?", "  str : string?"}};
    // The two pairs of the rectangle come out as one flat list, and whole numbers keep a decimal:
    // 10 is written as 10.0.
    EXPECT_EQ(bluebox_report(box, kit::Rect{{10, 20}, {300.5f, 80}}),
              R"({"name":"string-append","lines":["(string-append str ...) -> string?","  str : string?"],)"
              R"("rect":[10.0,20.0,300.5,80.0]})");
}

}  // namespace
}  // namespace nv::automation
