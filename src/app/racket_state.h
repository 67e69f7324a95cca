#pragma once

// The Racket side of the application: what the App keeps about the Racket
// services, and what each open document keeps of its own.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/documents.h"
#include "editor_view/editor_view.h"
#include "racket/lang.h"
#include "racket/metadata_header.h"
#include "util/result.h"

namespace nv {

// The Racket side of one open document: its Interactions input.
struct RacketDocState {
    explicit RacketDocState(std::uint64_t document_id);
    std::uint64_t document_id = 0;
    // The Interactions input, sharing the document's completion words.
    EditorView input;
    bool input_focus_requested = false;
    // The running program's last reported memory use, in MB.
    std::optional<std::uint64_t> memory_report_mb;
};

// The App's Racket state. Backend, language server and spare runner do not
// exist before the Racket side is brought up on the first frame.
struct RacketState {
    bool backend_located = false;
    bool server_running = false;
    LangMemory lang_memory;
    // A language's module path -> its completion words.
    std::map<std::string, std::shared_ptr<std::vector<std::string>>> completion_words;
    // Reads a WXME file through the language server; empty while no server
    // runs (the read then fails with "The Racket server is not running.").
    std::function<Result<WxmeRead>(const std::string& path)> wxme_reader;
};

}  // namespace nv
