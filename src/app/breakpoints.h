#pragma once

// Breakpoints set from the editor's gutter: the line set of the document
// changes, and a program already running under the debugger learns of it at
// once, so a toggled breakpoint fires on its next pass without a restart.

#include <cstddef>
#include <cstdint>

namespace nv {
class App;
}

namespace nv::racket_ui {

// Adds or removes the breakpoint on the 0-based `line` of documents[index].
// Its own runner gets the document's positions; without one, every program
// being debugged in another tab gets them under the document's path, so a
// debug run of a file that requires this one stops here too.
void toggle_breakpoint(App& app, std::size_t index, std::uint64_t line);

}  // namespace nv::racket_ui
