// Opening a file saved by DrRacket waits for the language server off the
// frame loop: a damaged file takes the server seconds, and its error must
// still reach the user.

#include <algorithm>
#include <fstream>
#include <sstream>

#include "racket_run_fixture.h"

namespace nv {
namespace {

class WxmeOpen : public testing::RacketRunFixture {};

TEST_F(WxmeOpen, ADamagedFileOpensWithoutHoldingTheFramesAndShowsItsError) {
    App& app = make_with_file("a.rkt", "#lang racket\n");
    ASSERT_TRUE(frames_until(app, [&] { return app.racket.server && app.racket.server->has_process(); }));
    std::string damaged(app::kWxmeSignature);
    damaged += "01 ## \n";
    for (std::size_t i = 0; damaged.size() < (1u << 20); ++i) damaged += static_cast<char>("(#|\"\x01\xff"[i % 7]);
    const std::string path = file("damaged.rkt", damaged);
    app.toasts.clear();

    app.open_file(path);
    // The call only asked: no tab and no answer yet.
    EXPECT_EQ(app.documents.size(), 1u);
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_TRUE(std::any_of(app.racket.continuations.begin(), app.racket.continuations.end(), [](const auto& c) {
        return std::holds_alternative<continuation::WxmeOpen>(c.second);
    }));

    const std::string prefix = "Could not open " + path + ": ";
    ASSERT_TRUE(frames_until(app, [&] {
        return std::any_of(app.toasts.begin(), app.toasts.end(),
                           [&](const Toast& t) { return t.message.starts_with(prefix); });
    }));
    EXPECT_EQ(app.documents.size(), 1u);
}

// A reload of a WXME file (the file changed outside, or Revert) asks the
// server and returns at once; the answer replaces the text, an error shows,
// and edits made meanwhile win over the answer.
TEST_F(WxmeOpen, AReloadReadsThroughTheServerWithoutHoldingTheFrames) {
    const std::string original = "#lang racket\n(define kept 1)\n";
    App& app = make_with_file("a.rkt", original);
    ASSERT_TRUE(frames_until(app, [&] { return app.racket.server && app.racket.server->has_process(); }));
    const std::string path = *app.documents[0].path;
    auto text = [&] { return app.documents[0].editor.document.buffer.text(); };
    auto put = [&](const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; };
    auto toast_from = [&](const std::string& prefix) {
        return std::any_of(app.toasts.begin(), app.toasts.end(),
                           [&](const Toast& t) { return t.message.starts_with(prefix); });
    };
    auto asked = [&] {
        return std::any_of(app.racket.continuations.begin(), app.racket.continuations.end(), [](const auto& c) {
            return std::holds_alternative<continuation::WxmeReload>(c.second);
        });
    };

    std::string damaged(app::kWxmeSignature);
    damaged += "01 ## \n";
    for (std::size_t i = 0; damaged.size() < (1u << 20); ++i) damaged += static_cast<char>("(#|\"\x01\xff"[i % 7]);
    put(damaged);
    app.toasts.clear();
    app.reload_document(0, path);
    EXPECT_TRUE(asked());
    EXPECT_EQ(text(), original);
    // The file monitor may ask too: whichever answers, the text stays.
    ASSERT_TRUE(frames_until(app, [&] { return toast_from("Could not reload " + path + ": ") && !asked(); }));
    EXPECT_EQ(text(), original);

    std::ostringstream ufo;
    ufo << std::ifstream("/usr/share/racket/pkgs/realm/chapter5/ufo-source.rkt", std::ios::binary).rdbuf();
    ASSERT_FALSE(ufo.str().empty());
    put(ufo.str());
    app.toasts.clear();
    app.reload_document(0, path);
    EXPECT_EQ(text(), original);
    ASSERT_TRUE(frames_until(app, [&] { return !asked() && text().find("big-bang") != std::string::npos; }));
    EXPECT_TRUE(app.documents[0].is_wxme);
    EXPECT_FALSE(app::has_unsaved_changes(app.documents[0]));
    EXPECT_FALSE(toast_from("Could not reload"));

    // Typed into while the server reads: the typing stays.
    put(damaged);
    app.reload_document(0, path);
    Buffer& b = app.documents[0].editor.document.buffer;
    b.apply_edits({Edit{"x", 0, 0}}, Selection::single(1, 1), UndoKind::Other);
    const std::string typed = text();
    ASSERT_TRUE(frames_until(app, [&] { return !asked(); }));
    EXPECT_EQ(text(), typed);
    EXPECT_TRUE(toast_from("Could not reload " + path + ": it was edited while the file was read"));
}

// A file rewritten by another program (with another WXME text) while the
// server reads it: the tab keeps the fingerprint of what was sent to be
// read, so whichever text the server saw, the next save keeps the other
// program's version.
TEST_F(WxmeOpen, AFileRewrittenDuringItsOpenIsNotOverwrittenByTheNextSave) {
    App& app = make_with_file("a.rkt", "#lang racket\n");
    ASSERT_TRUE(frames_until(app, [&] { return app.racket.server && app.racket.server->has_process(); }));
    auto bytes_of = [](const std::string& path) {
        std::ostringstream out;
        out << std::ifstream(path, std::ios::binary).rdbuf();
        return out.str();
    };
    const std::string ufo = bytes_of("/usr/share/racket/pkgs/realm/chapter5/ufo-source.rkt");
    const std::string outside = bytes_of("/usr/share/racket/pkgs/realm/chapter5/new-ufo-source.rkt");
    ASSERT_FALSE(ufo.empty());
    ASSERT_FALSE(outside.empty());
    ASSERT_NE(ufo, outside);
    const std::string path = file("ufo.rkt", ufo);

    app.open_file(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << outside;
    ASSERT_TRUE(frames_until(app, [&] { return app.documents.size() == 2; }));
    OpenDocument& doc = app.documents[app.active];
    ASSERT_EQ(doc.path, path);
    EXPECT_EQ(doc.load_fingerprint, app::fingerprint_of(ufo));

    doc.editor.document.buffer.apply_edits({Edit{";", 0, 0}}, std::nullopt, UndoKind::Other);
    app.save_document(app.active, false, SaveMode::Save);
    ASSERT_TRUE(frames_until(app, [&] { return app.saves.queue.idle(); }));
    EXPECT_EQ(bytes_of(path), outside);
}

}  // namespace
}  // namespace nv
