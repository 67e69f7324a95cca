#include "kit/clipboard.h"

#include <SDL_clipboard.h>
#include <SDL_stdinc.h>
#include <imgui.h>

#include <utility>

namespace nv::clipboard {
namespace {

Backend& installed() {
    static Backend backend;
    return backend;
}

std::string& store() {
    static std::string text;
    return text;
}

}  // namespace

Backend install(Backend backend) { return std::exchange(installed(), std::move(backend)); }

Backend system_backend() {
    return Backend{
        [](const std::string& text) { SDL_SetClipboardText(text.c_str()); },
        [] {
            char* t = SDL_GetClipboardText();
            std::string text = t ? t : "";
            SDL_free(t);
            return text;
        },
    };
}

void connect(ImGuiIO& io) {
    io.SetClipboardTextFn = [](void*, const char* text) { set_text(text ? text : ""); };
    // ImGui keeps the returned pointer until its next clipboard call.
    io.GetClipboardTextFn = [](void*) {
        static std::string last;
        last = text();
        return last.c_str();
    };
    io.ClipboardUserData = nullptr;
}

void set_text(const std::string& text) {
    if (installed().write) installed().write(text);
    else store() = text;
}

std::string text() { return installed().read ? installed().read() : store(); }

}  // namespace nv::clipboard
