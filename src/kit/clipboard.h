#pragma once

// The system clipboard's text, the one path for every copy and paste: the
// window shell installs SDL's clipboard at start-up and points Dear ImGui's
// own text fields at this path. Without a window (and in tests) the text
// stays in a store inside the process.

#include <functional>
#include <string>

struct ImGuiIO;

namespace nv::clipboard {

// Where the text is written and read; an unset side uses the in-process store.
struct Backend {
    std::function<void(const std::string&)> write;
    std::function<std::string()> read;
};

// Replaces the backend and returns the one it replaces (UI thread only).
Backend install(Backend backend);
// The clipboard of the SDL video subsystem, which must be up while it is in use.
Backend system_backend();
// Makes `io`'s clipboard functions use this path.
void connect(ImGuiIO& io);

void set_text(const std::string& text);
std::string text();

}  // namespace nv::clipboard
