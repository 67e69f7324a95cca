#pragma once

// The Racket side of the application: what the App keeps about the Racket
// services, and what each open document keeps of its own.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/documents.h"
#include "editor_view/editor_view.h"
#include "racket/channel.h"
#include "racket/lang.h"
#include "racket/metadata_header.h"
#include "racket/transport.h"
#include "util/result.h"

namespace nv {

class GuiLink;

// Repaint requests for threads that may outlive the App (a compile or a
// probe still running when the window closes): their handles go quiet once
// the owner is gone.
class SharedRepaint {
public:
    explicit SharedRepaint(GuiLink* gui);
    ~SharedRepaint();
    SharedRepaint(const SharedRepaint&) = delete;
    SharedRepaint& operator=(const SharedRepaint&) = delete;
    // Callable from any thread, also after the owner has gone.
    Repaint handle() const;

private:
    struct Link {
        std::mutex mutex;
        GuiLink* gui = nullptr;
    };
    std::shared_ptr<Link> link_;
};

// The Racket side of one open document: its Interactions input.
struct RacketDocState {
    explicit RacketDocState(std::uint64_t document_id);
    std::uint64_t document_id = 0;
    // The Interactions input, sharing the document's completion words.
    EditorView input;
    bool input_focus_requested = false;
};

// The App's Racket state. Backend, language server and spare runner do not
// exist before the Racket side is brought up on the first frame.
struct RacketState {
    bool server_running = false;
    // The bring-up runs once per run, on the first frame
    // (racket_ui::ensure_backend), and is never retried.
    bool backend_ensured = false;
    bool racket_not_found = false;
    std::optional<std::string> racket_executable;
    std::shared_ptr<RacketBackend> backend;
    // The version probe's one answer, then the version it gave.
    std::optional<Receiver<std::optional<std::string>>> version_receiver;
    std::optional<std::string> racket_version;
    std::unique_ptr<SharedRepaint> repaint;
    // What the automation wait "racket-ready" reads: a backend exists, and
    // its scripts compiled or failed to.
    bool backend_located() const { return backend != nullptr; }
    bool scripts_settled() const {
        return backend && !std::holds_alternative<compile::Compiling>(backend->compile_status());
    }
    LangMemory lang_memory;
    // A language's module path -> its completion words.
    std::map<std::string, std::shared_ptr<std::vector<std::string>>> completion_words;
    // Reads a WXME file through the language server; empty while no server
    // runs (the read then fails with "The Racket server is not running.").
    std::function<Result<WxmeRead>(const std::string& path)> wxme_reader;
};

}  // namespace nv
