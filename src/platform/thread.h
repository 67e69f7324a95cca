#pragma once

// Named threads with a chosen stack reservation.

#include <cstddef>
#include <functional>
#include <string>

#include "util/result.h"

namespace nv::platform {

// Names the calling thread (at most 15 bytes show on Linux).
void set_thread_name(const std::string& name);

// Starts a detached thread named `name` with `stack_size` bytes of stack
// running `body`. On failure nothing runs and `body` is destroyed.
Status spawn_detached_thread(const std::string& name, std::size_t stack_size,
                             std::move_only_function<void()> body);

}  // namespace nv::platform
