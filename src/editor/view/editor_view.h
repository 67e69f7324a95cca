#pragma once

// The code-editor widget of one document (and of the REPL input): the
// document with its view state, drawn and driven once per frame by show().

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/document.h"

namespace nv {

class EditorView {
public:
    // A view over a new document made from `text`, at revision 0 with
    // nothing to undo; `id` is its GUI identity.
    EditorView(std::string_view text, uint32_t id) : document(text), id(id) {}

    Document document;
    uint32_t id = 0;
    // Edits are refused while set.
    bool read_only = false;
    // Take the keyboard focus the next time the view is drawn.
    bool focus_requested = false;
    // Completion words supplied by the Racket side, shared with the REPL input.
    std::shared_ptr<std::vector<std::string>> server_words = std::make_shared<std::vector<std::string>>();
};

}  // namespace nv
