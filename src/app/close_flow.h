#pragma once

// Closing a tab, a project tab or the program, and Save All, held while the
// saves they depend on finish. The App entry points (request_close,
// save_then_close, save_before_close, continue_close, cancel_pending_close)
// are declared in app.h and defined in close_flow.cpp; the records here
// carry no App dependency.

#include <cstdint>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

#include "racket/lang.h"

namespace nv {

// Close one document; with quit_after, ask to quit once it is closed.
struct CloseTab {
    std::uint64_t document_id = 0;
    bool quit_after = false;
    bool discard = false;
    bool operator==(const CloseTab&) const = default;
};

// Close one project tab.
struct CloseProject {
    std::uint64_t project_tab_id = 0;
    bool discard = false;
    bool operator==(const CloseProject&) const = default;
};

// Quit the program.
struct CloseQuit {
    bool discard = false;
    bool operator==(const CloseQuit&) const = default;
};

// Save and close nothing: one project tab's documents, or every tab's.
struct CloseSaveAll {
    std::optional<std::uint64_t> project_tab_id;
    bool operator==(const CloseSaveAll&) const = default;
};

using CloseRequest = std::variant<CloseTab, CloseProject, CloseQuit, CloseSaveAll>;

namespace close_flow {
// "Don't Save" / "Discard & Quit": close even with unsaved changes.
bool discards(const CloseRequest& request);
bool is_quit(const CloseRequest& request);
bool is_save_all(const CloseRequest& request);
}  // namespace close_flow

// One document as it was when a close was asked for; a later edit or
// language change makes the present snapshot differ.
struct SaveSnapshot {
    std::uint64_t document_id = 0;
    std::uint64_t revision = 0;
    Language language = Language::Module;
    TeachingSettings teaching_settings;
    bool operator==(const SaveSnapshot&) const = default;
};

// The one close held by the save queue.
struct PendingClose {
    CloseRequest request;
    std::vector<std::uint64_t> targets;
    // Sorted by document id.
    std::vector<SaveSnapshot> snapshots;
    // Documents whose save this close still has to start, in order.
    std::deque<std::uint64_t> saves_to_run;
    bool failed = false;

    const SaveSnapshot* snapshot_of(std::uint64_t document_id) const;
    bool targets_document(std::uint64_t document_id) const;
};

}  // namespace nv
