#pragma once

// Reloading an open document from its file while keeping its undo history
// and its pictures: a reloaded file numbers its pictures afresh, while the
// document's image map still holds those its undo history can bring back,
// so the file's picture characters are renumbered where needed.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "app/documents.h"
#include "app/images.h"
#include "util/result.h"

namespace nv {

class App;

namespace reload_images {

// The document's new image map and text.
struct ReloadPlan {
    ImageMap images;
    std::string text;
};

// The `images` of a reloaded file, key text (decimal code point) to Base64.
using ReloadedImages = std::map<std::string, std::string>;

// Works out a reload without touching the document: `current` is the
// document's image map, `body` the file's text without a metadata header.
// Fails with the text of the notification when an image key or picture is
// invalid, no character is free, or the text holds a character of the
// document's map that the file gives no picture for.
Result<ReloadPlan> plan_reload(const ImageMap& current, const ReloadedImages& images, std::string_view body);

// Replaces the text of document `index` with the file at `path` as one undo
// step of its own, leaving it clean. Failures become error notifications
// ("Could not reload {}: {}") and change nothing. A WXME file, which the
// language server reads (a damaged one for seconds), is asked for here and
// applied when its answer comes, once frames run.
void reload_document(App& app, std::size_t index, const std::string& path);

// The second half of a reload: `loaded` is the file as read.
void apply_reload(App& app, std::size_t index, const std::string& path, Result<LoadedFile> loaded);

}  // namespace reload_images
}  // namespace nv
