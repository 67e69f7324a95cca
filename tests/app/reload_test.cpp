/*
 * Checks reloading a document from disk when its text holds pictures, each standing in the text as
 * one private-use character that a map ties to its image. The first tests call plan_reload on its
 * own: it takes the document's map, the file's pictures and the file's text, and returns new text
 * with a merged map, or an error. The Reload tests go through an App, where that result has to
 * become one undo step. Old pictures stay in the map because undo can bring back text that uses
 * them, so a character must not change its meaning while the document is open.
 */
#include "app/reload.h"

#include <filesystem>

#include "app/documents.h"
#include "app_fixture.h"
#include "util/utf8.h"

namespace nv {
namespace {

namespace ri = reload_images;
// The first three characters of the picture range, U+F0000 to U+F0002.
constexpr char32_t P0 = images::kFirstImageChar, P1 = P0 + 1, P2 = P0 + 2;

// Makes a 2 by 2 picture from 16 consecutive byte values, so different seeds give different
// pixels. The result is dereferenced unchecked, which relies on the byte count matching the size.
PngImage picture(std::uint8_t seed) {
    DecodedImage img{2, 2, {}};
    for (int i = 0; i < 16; ++i) img.rgba.push_back(std::uint8_t(seed + i));
    return *images::from_rgba(img);
}

std::string ch(char32_t c) { return utf8::encode(std::u32string(1, c)); }
// Picture keys in a file are decimal code points: U+F0000 is 983040.
std::string key(char32_t c) { return std::to_string(std::uint32_t(c)); }

TEST(ReloadPlan, KeepsTheSamePicturesAndRenumbersOthers) {
    PngImage red = picture(1), blue = picture(2), green = picture(3);
    ImageMap doc{{P0, red}, {P1, blue}};

    // Unchanged file: both characters stay, nothing is added.
    auto same = ri::plan_reload(doc, {{key(P0), *red.base64}, {key(P1), *blue.base64}}, "a" + ch(P0) + ch(P1));
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(same->text, "a" + ch(P0) + ch(P1));
    EXPECT_EQ(same->images.size(), 2u);

    // The second picture was replaced: it takes the first free character,
    // and the old one stays for undo.
    auto changed = ri::plan_reload(doc, {{key(P0), *red.base64}, {key(P1), *green.base64}}, ch(P0) + ch(P1) + ch(P1));
    // P0 and P1 are both taken in the document's map, so the new picture gets P2, and both places
    // that used P1 in the file's text are rewritten.
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->text, ch(P0) + ch(P2) + ch(P2));
    // Red, blue and green: blue is no longer in the text but is still counted.
    ASSERT_EQ(changed->images.size(), 3u);
    EXPECT_TRUE(images::same_image(changed->images.at(P1), blue));
    EXPECT_TRUE(images::same_image(changed->images.at(P2), green));

    // Into a document without pictures, a file's U+F0001 becomes U+F0000.
    auto fresh = ri::plan_reload({}, {{key(P1), *green.base64}}, "(x " + ch(P1) + ")");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->text, "(x " + ch(P0) + ")");
    EXPECT_TRUE(images::same_image(fresh->images.at(P0), green));
}

TEST(ReloadPlan, RefusesWhatWouldShowAWrongPicture) {
    PngImage red = picture(1);
    ImageMap doc{{P0, red}};
    // The first key, 65, is a proper number but lies outside the picture range, and the third lies
    // one past its end. In the last row the file brings no picture for a character that the
    // document's map knows, so accepting it would show the document's old picture in the file's
    // text.
    struct Case {
        const char* name;
        ri::ReloadedImages images;
        std::string body;
        const char* error;
    } cases[] = {
        {"letter key", {{"65", *red.base64}}, "", "Invalid image identifier in reloaded file"},
        {"not a number", {{"x1", *red.base64}}, "", "Invalid image identifier in reloaded file"},
        {"past the range", {{key(images::kLastImageChar + 1), *red.base64}}, "", "Invalid image identifier in reloaded file"},
        {"not Base64", {{key(P0), "@@@"}}, "", "Invalid image in reloaded file"},
        {"not a PNG", {{key(P0), "aGVsbG8="}}, "", "Invalid image in reloaded file"},
        {"plain text with the document's picture character", {}, "a" + ch(P0),
         "Reload contains a reserved image character without image data; reopen the file to load it safely"},
    };
    for (const auto& c : cases) {
        auto r = ri::plan_reload(doc, c.images, c.body);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // A private-use character that no map holds is plain text.
    auto plain = ri::plan_reload(doc, {}, "a" + ch(P2));
    // P2 differs from the refused case only in being absent from the document's map, so there is
    // no picture it could wrongly show.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, "a" + ch(P2));
    // A leading plus sign is allowed in keys.
    EXPECT_TRUE(ri::plan_reload({}, {{"+" + key(P0), *red.base64}}, ch(P0)));
}

TEST(ReloadPlan, FullIdentifierSpaceIsRefused) {
    PngImage red = picture(1), blue = picture(2);
    ImageMap full;
    // Every character of the range is taken, so a changed picture finds none free. The reload is
    // refused rather than reusing a character that undo may still need.
    for (char32_t c = images::kFirstImageChar; c <= images::kLastImageChar; ++c) full.emplace(c, red);
    auto r = ri::plan_reload(full, {{key(P0), *blue.base64}}, ch(P0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Image identifier space is full; reopen the file to release undo history");
    // The same picture needs no new character.
    EXPECT_TRUE(ri::plan_reload(full, {{key(P0), *red.base64}}, ch(P0)));
}

class Reload : public testing::AppFixture {
protected:
    // Holds copies, so a snapshot taken before a reload does not change with the document. The
    // revision and the undo count show up an edit that was made and then taken back, which the
    // text alone would hide.
    struct DocState {
        std::string text;
        Selection selection;
        std::size_t undo = 0;
        std::uint64_t revision = 0;
        bool dirty = false;
        ImageMap images;
        std::optional<FileFingerprint> fingerprint;
    };
    static DocState state(const OpenDocument& d) {
        const Buffer& b = d.editor.document.buffer;
        return {b.text(), b.selection, b.undo_stack.size(), b.revision, app::has_unsaved_changes(d),
                d.editor.document.images, d.load_fingerprint};
    }
    static void expect_same(const DocState& a, const DocState& b) {
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.selection, b.selection);
        EXPECT_EQ(a.undo, b.undo);
        EXPECT_EQ(a.revision, b.revision);
        EXPECT_EQ(a.dirty, b.dirty);
        EXPECT_EQ(a.fingerprint, b.fingerprint);
        // Equal sizes are required first; with them, finding each character of one map in the
        // other proves that both hold the same characters.
        ASSERT_EQ(a.images.size(), b.images.size());
        for (const auto& [c, img] : a.images) EXPECT_TRUE(images::same_image(img, b.images.at(c)));
    }
    // WXME files are read through this stand-in for the language server.
    void serve_wxme(App& app) {
        // The reader looks into the fixture's map at the time of each call, so a test changes what
        // the file gives by assigning a new entry between opening and reloading. A path without an
        // entry fails.
        app.racket.wxme_reader = [this](const std::string& path) -> Result<WxmeRead> {
            auto it = wxme.find(path);
            if (it == wxme.end()) return fail("no reply");
            return it->second;
        };
    }
    std::map<std::string, WxmeRead> wxme;
};

TEST_F(Reload, IsOneUndoStepThatKeepsPictures) {
    App& app = make();
    serve_wxme(app);
    PngImage red = picture(1), blue = picture(2), green = picture(3);
    // The signature on disk marks the file as WXME; its text and pictures come from the wxme map.
    std::string path = file("pics.rkt", std::string(app::kWxmeSignature) + " 1");
    WxmeRead first{"#lang racket\n(list " + ch(P0) + " " + ch(P1) + ")\n", json::Value::object(), {}, 0};
    first.images[key(P0)] = *red.base64;
    first.images[key(P1)] = *blue.base64;
    wxme[path] = first;
    app.open_file(path);
    ASSERT_EQ(app.documents.size(), 1u) << (toast_texts().empty() ? "" : toast_texts()[0]);
    OpenDocument& doc = app.documents[0];
    // Both ends are chosen past the end of the shorter text that the reload brings.
    doc.editor.document.buffer.set_selection(Selection::single(5, 200));  // clamped by the reload

    // On disk the second picture is replaced.
    file("pics.rkt", std::string(app::kWxmeSignature) + " 2");
    // The file uses P1 again, now for green, while the open document still has blue there.
    WxmeRead second{"(" + ch(P0) + ch(P1) + ")", json::Value::object(), {}, 0};
    second.images[key(P0)] = *red.base64;
    second.images[key(P1)] = *green.base64;
    wxme[path] = second;
    std::size_t undo_before = doc.editor.document.buffer.undo_stack.size();
    app.reload_document(0, path);

    EXPECT_TRUE(app.toasts.empty());
    const Buffer& b = doc.editor.document.buffer;
    // The file's P1 arrives as P2, since P1 has to keep meaning blue in this document.
    EXPECT_EQ(b.text(), "(" + ch(P0) + ch(P2) + ")");
    EXPECT_EQ(b.undo_stack.size(), undo_before + 1);
    // The new text has four characters, so 5 and 200 both come down to 4.
    EXPECT_EQ(b.selection, Selection::single(4, 4));
    EXPECT_FALSE(app::has_unsaved_changes(doc));
    // The fingerprint must be that of the file just read, or the next comparison with the disk
    // would report a change.
    EXPECT_EQ(doc.load_fingerprint, *file_safety::file_fingerprint(path));
    EXPECT_TRUE(doc.is_wxme);
    EXPECT_TRUE(images::same_image(doc.editor.document.images.at(P2), green));

    // Undo brings back the old text, whose pictures the map still holds.
    ASSERT_TRUE(doc.editor.document.buffer.undo());
    EXPECT_EQ(doc.editor.document.buffer.text(), first.text);
    EXPECT_TRUE(images::same_image(doc.editor.document.images.at(P1), blue));
    // The restored text is no longer what the file holds, so the document counts as unsaved.
    EXPECT_TRUE(app::has_unsaved_changes(doc));
}

TEST_F(Reload, PlainFileReloadClearsTheNoticeAndTakesTheNewFormat) {
    App& app = make();
    std::string path = file("a.rkt", "#lang racket\n(a)\n");
    app.open_file(path);
    OpenDocument& doc = app.documents[0];
    // Both flags are set by hand so that the reload has something to clear.
    doc.disk_change_noticed = true;
    doc.modified = true;
    file("a.rkt", "\xEF\xBB\xBF#lang racket\r\n(b)\r\n");
    app.reload_document(0, path);
    EXPECT_TRUE(app.toasts.empty());
    // The byte order mark and the carriage returns do not reach the buffer; they are remembered in
    // text_format instead.
    EXPECT_EQ(doc.editor.document.buffer.text(), "#lang racket\n(b)\n");
    EXPECT_FALSE(doc.disk_change_noticed);
    EXPECT_FALSE(doc.modified);
    EXPECT_FALSE(app::has_unsaved_changes(doc));
    EXPECT_TRUE(doc.text_format.bom);
    EXPECT_TRUE(doc.text_format.crlf);
    EXPECT_FALSE(doc.is_wxme);
}

TEST_F(Reload, FailuresLeaveTheDocumentExactlyAsItWas) {
    App& app = make();
    std::string path = file("a.rkt", "(a " + ch(P0) + ")");
    app.open_file(path);
    OpenDocument& doc = app.documents[0];
    // Put in after opening, so that P0, which came in as plain text, now stands for a picture in
    // this document.
    doc.editor.document.images[P0] = picture(1);
    type(doc, " typed");
    doc.editor.document.buffer.set_selection(Selection::single(1, 3));
    // Taken after the typing and the selection, so unsaved text, undo steps and the cursor are all
    // part of what must survive.
    DocState before = state(doc);

    // The file still holds the picture character but gives no picture.
    app.reload_document(0, path);
    expect_same(state(doc), before);
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_EQ(toast_texts()[0], "Could not reload " + path +
                                    ": Reload contains a reserved image character without image data; reopen "
                                    "the file to load it safely");

    // An unreadable file.
    std::filesystem::remove(path);
    // A read that fails changes nothing either, and its message is added after the first one.
    app.reload_document(0, path);
    expect_same(state(doc), before);
    ASSERT_EQ(toast_texts().size(), 2u);
    EXPECT_TRUE(toast_texts()[1].starts_with("Could not reload " + path + ": ")) << toast_texts()[1];
}

}  // namespace
}  // namespace nv
