#pragma once

// What the user submits in a document's Interactions input: a line for the
// program while it waits for input, else an expression echoed, kept in the
// history and evaluated now, after the current evaluation, or after a
// fresh run when the document has no usable runner.

#include <cstddef>

namespace nv {
class App;
}

namespace nv::racket_ui {

void submit_repl_input(App& app, std::size_t index);

}  // namespace nv::racket_ui
