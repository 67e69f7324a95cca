#pragma once

// One open editor tab: its editor, the file it shows and how that file was
// read, and the bookkeeping that saving, autosave and the file monitor need.

#include <cstdint>
#include <optional>
#include <string>

#include "app/racket_state.h"
#include "app/text_codec.h"
#include "editor_view/editor_view.h"
#include "platform/file_safety.h"
#include "racket/lang.h"

namespace nv {

struct OpenDocument {
    EditorView editor;
    std::optional<std::string> path;
    std::uint64_t id = 0;
    std::uint64_t untitled_number = 0;
    Language language = Language::Module;
    TeachingSettings teaching_settings;
    std::string metadata_header;
    TextFormat text_format;
    bool is_wxme = false;
    float zoom = 1.0f;
    std::uint64_t clean_revision = 0;
    bool modified = false;
    std::optional<FileFingerprint> load_fingerprint;
    bool disk_change_noticed = false;
    // Its file was deleted from outside: the tab then holds the only copy of
    // the text and counts as unsaved until the file is back or saved again.
    bool file_missing = false;
    std::uint64_t autosave_seen_revision = 0;
    double autosave_edit_time = 0.0;
    // Since when autosave has seen the text unsaved: steady typing never
    // leaves the quiet delay, so this bounds how long a change waits.
    std::optional<double> autosave_dirty_since;
    RacketDocState racket = RacketDocState(0);
};

}  // namespace nv
