#include "app/reload.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/documents.h"
#include "app/server_requests.h"
#include "racket/metadata_header.h"
#include "util/base64.h"
#include "util/utf8.h"

namespace nv::reload_images {

Result<ReloadPlan> plan_reload(const ImageMap& current, const ReloadedImages& images, std::string_view body) {
    ReloadPlan plan{current, {}};
    std::map<char32_t, char32_t> renumber;

    // Key texts in ascending order (the map's own order).
    for (const auto& [key, value] : images) {
        auto c = images::parse_image_key(key);
        if (!c || !images::is_image_char(*c)) return fail("Invalid image identifier in reloaded file");
        auto bytes = base64::decode_bytes(value);
        std::optional<PngImage> image = bytes ? images::from_png_bytes(std::move(*bytes)) : std::nullopt;
        if (!image) return fail("Invalid image in reloaded file");
        if (auto it = plan.images.find(*c); it != plan.images.end() && images::same_image(it->second, *image)) {
            renumber[*c] = *c;
            continue;
        }
        // The character is free or means another picture here: a reloaded
        // character must never show a picture other than its own, so it
        // takes the lowest free character.
        auto fresh = images::next_free_image_char(plan.images, *image);
        if (!fresh) return fail("Image identifier space is full; reopen the file to release undo history");
        renumber[*c] = *fresh;
    }

    std::u32string chars = utf8::decode(body);
    if (!plan.images.empty()) {
        for (char32_t ch : chars) {
            if (!images::is_image_char(ch) || renumber.contains(ch)) continue;
            // A character the document knows but the file gives no picture
            // for would silently show an old picture.
            if (plan.images.contains(ch))
                return fail(
                    "Reload contains a reserved image character without image data; reopen the file to load it "
                    "safely");
        }
    }
    bool changed = false;
    for (char32_t& ch : chars) {
        if (auto it = renumber.find(ch); it != renumber.end() && it->second != ch) {
            ch = it->second;
            changed = true;
        }
    }
    plan.text = changed ? utf8::encode(chars) : std::string(body);
    return plan;
}

namespace {

ReloadedImages reloaded_images(const LoadedFile& loaded) {
    ReloadedImages out;
    if (!loaded.wxme || !loaded.wxme->images.is_object()) return out;
    for (const auto& [key, value] : loaded.wxme->images.items())
        out[key] = value.is_string() ? value.get<std::string>() : std::string();  // not Base64: refused
    return out;
}

}  // namespace

void reload_document(App& app, std::size_t index, const std::string& path) {
    if (index >= app.documents.size()) return;
    // Until the backend is started (or with a test's own reader) the file
    // is read in turn, as an open then is.
    if (!app.racket.wxme_reader && app.racket.backend_ensured && app::is_wxme_file(path))
        return racket_ui::start_wxme_reload(app, index, path);
    apply_reload(app, index, path, app.load_file(path));
}

void apply_reload(App& app, std::size_t index, const std::string& path, Result<LoadedFile> loaded) {
    if (index >= app.documents.size()) return;
    auto report = [&](std::string_view error) {
        app.push_toast(fmt::format("Could not reload {}: {}", path, error), ToastKind::Error);
    };
    if (!loaded) return report(loaded.error());
    OpenDocument& doc = app.documents[index];
    DetectedLanguage detected = lang::detect_document_language(app.racket.lang_memory, path, loaded->text);
    auto plan = plan_reload(doc.editor.document.images, reloaded_images(*loaded), detected.body);
    if (!plan) return report(plan.error());

    doc.metadata_header = lang::parse_metadata_header(loaded->text).header;
    doc.editor.read_only = loaded->read_only;
    doc.editor.document.images = std::move(plan->images);

    // The whole text as one undo step of its own, the carets kept where the
    // new text still reaches.
    Buffer& buffer = doc.editor.document.buffer;
    std::uint64_t new_len = utf8::count_chars(plan->text);
    Selection selection = buffer.selection;
    for (auto& r : selection.ranges) {
        r.anchor = std::min(r.anchor, new_len);
        r.head = std::min(r.head, new_len);
    }
    selection.normalize();
    buffer.break_merge = true;
    buffer.apply_edits({Edit{std::move(plan->text), 0, buffer.len_chars()}}, std::move(selection), UndoKind::Other);
    buffer.break_merge = true;
    buffer.mark_saved();
    doc.clean_revision = buffer.revision;
    doc.modified = false;

    doc.language = detected.language;
    doc.teaching_settings = detected.settings;
    doc.load_fingerprint = loaded->fingerprint;
    doc.text_format = std::move(loaded->format);
    doc.is_wxme = loaded->wxme.has_value();
    doc.disk_change_noticed = false;
    doc.file_missing = false;
}

}  // namespace nv::reload_images

namespace nv {

void App::reload_document(std::size_t index, const std::string& path) {
    reload_images::reload_document(*this, index, path);
}

}  // namespace nv
