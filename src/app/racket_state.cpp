#include "app/racket_state.h"

namespace nv {

RacketDocState::RacketDocState(std::uint64_t id)
    : document_id(id), input("", app::editor_gui_id("repl-input", id)) {}

}  // namespace nv
