#pragma once

// Bringing the Racket backend up on the first frame, and the per-frame pump
// that takes what the Racket threads deliver.

#include <optional>
#include <string>
#include <string_view>

#include "racket/channel.h"
#include "racket/lang.h"
#include "racket/transport.h"
#include "theme/theme.h"

namespace nv {
class App;
}

namespace nv::racket_ui {

// Once per run: locates racket (the `racket_path` setting, else the
// search), starts the version probe, installs the scripts and starts their
// precompilation. Without racket, only the not-found flag is set; a failed
// installation leaves a notification that stays until dismissed. Every
// later call returns at once.
void ensure_backend(App& app);

// The frame logic's Racket step: the bring-up, then the version probe's
// answer when it has arrived. Never waits.
void poll_backend(App& app);

// The Racket item of the status bar: its text and colour.
std::pair<std::string, Color> status_label(const App& app);

// How a Visualize recording cut off by a change of language ends.
inline constexpr std::string_view kLanguageChangeEnding = "The program was ended: the language changed.";

// Applies the Choose Language answer to the active document: the `#lang`
// line added or removed as one undo step of its own, the language and its
// settings stored, its program ended as Kill ends it, a new check
// scheduled, the completion words switched and the choice remembered for
// the file.
void apply_language_choice(App& app, Language language, TeachingSettings settings);

// Body of the version probe's thread: one answer, then a repaint. An answer
// nobody waits for any more is dropped.
void version_probe_thread(Sender<std::optional<std::string>> answer, std::string racket,
                          std::optional<Repaint> repaint);

}  // namespace nv::racket_ui
