/*
 * Routes clipboard text through the installed backend, or a string in the process where that side
 * is unset, and reads clipboard pictures on a worker thread. paste tries the text first and pushes
 * it as an event at once; with no text it starts a picture read. The decoded picture then waits in
 * PictureReads, the waker is called, and take_picture collects it. The mutex covers what the
 * worker and the UI thread share; the backend and the text store have no lock.
 */
#include "kit/clipboard.h"

#include <SDL_clipboard.h>
#include <SDL_stdinc.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "kit/image_codec.h"
#include "platform/x11_clipboard.h"

namespace nv::clipboard {
namespace {

// One picture read at a time, on a thread of its own; its result waits
// here for the UI thread.
class PictureReads {
public:
    // Destroying a joinable std::thread ends the program, so shutdown waits here for a read still
    // under way.
    ~PictureReads() {
        if (worker_.joinable()) worker_.join();
    }
    void start(std::function<Result<std::vector<std::uint8_t>>()> read) {
        std::lock_guard lock(mutex_);
        // A request made during a read is dropped, not queued.
        if (busy_) return;
        // A finished worker stays joinable, and assigning over it would terminate the program.
        // Joining with the mutex held cannot deadlock: busy_ is false, so the worker has taken the
        // lock for the last time.
        if (worker_.joinable()) worker_.join();
        busy_ = true;
        worker_ = std::thread([this, read = std::move(read)] { finish(decode(read())); });
    }
    void set_waker(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }
    std::optional<kit::BitmapEvent> take() {
        std::lock_guard lock(mutex_);
        // Taking empties the slot, so a picture is handed out once.
        return std::exchange(ready_, std::nullopt);
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, limit, [this] { return !busy_; });
    }

private:
    static std::optional<kit::BitmapEvent> decode(Result<std::vector<std::uint8_t>> bytes) {
        // A failed read, empty data and a failed decode all end as no picture; the caller is not
        // told which it was.
        if (!bytes || bytes->empty()) return std::nullopt;
        auto image = image_codec::decode(*bytes, 0, 0, kMaxPictureBytes);
        if (!image) return std::nullopt;
        return kit::BitmapEvent{std::make_shared<const std::vector<std::uint8_t>>(premultiplied(std::move(image->rgba))),
                                image->width, image->height};
    }
    // The read counts as under way until its waker has run, so a waiter
    // sees the result and the wake together.
    void finish(std::optional<kit::BitmapEvent> picture) {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            // A read without a picture leaves an earlier, uncollected one in place, while a new
            // picture replaces it.
            if (picture) ready_ = std::move(picture);
            wake = wake_;
        }
        // Called on a copy and with the mutex released, so the waker may itself call take_picture
        // without locking up.
        if (wake) wake();
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    std::thread worker_;
    std::function<void()> wake_;
    std::optional<kit::BitmapEvent> ready_;
    bool busy_ = false;
};

PictureReads& picture_reads() {
    static PictureReads reads;
    return reads;
}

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
            // SDL hands over a buffer the caller must free, so the text is copied before SDL_free.
            char* t = SDL_GetClipboardText();
            std::string text = t ? t : "";
            SDL_free(t);
            return text;
        },
        []() -> Result<std::vector<std::uint8_t>> {
            auto picture = x11_clipboard::read_picture();
            if (!picture) return std::unexpected(picture.error());
            return std::move(picture->bytes);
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

void paste(kit::EventList& events) {
    std::string t = text();
    if (!t.empty()) {
        events.push(kit::PasteEvent{std::move(t)});
        return;
    }
    if (installed().read_picture) picture_reads().start(installed().read_picture);
}

void set_picture_waker(std::function<void()> wake) { picture_reads().set_waker(std::move(wake)); }

std::optional<kit::BitmapEvent> take_picture() { return picture_reads().take(); }

bool wait_for_picture_read(std::chrono::milliseconds limit) { return picture_reads().wait(limit); }

std::vector<std::uint8_t> premultiplied(std::vector<std::uint8_t> rgba) {
    // Testing i + 3 keeps an empty buffer or a trailing partial pixel from being read past its
    // end.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 255) continue;
        // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 =
        // 100.
        for (std::size_t k = 0; k < 3; ++k) rgba[i + k] = static_cast<std::uint8_t>((rgba[i + k] * a + 127) / 255);
    }
    return rgba;
}

std::vector<std::uint8_t> unpremultiplied(std::vector<std::uint8_t> rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const double a = rgba[i + 3];
        // Alpha 0 would divide by zero and its colour cannot be recovered, so the pixel stays as
        // it is; at 255 both forms are equal.
        if (a == 0 || a == 255) continue;
        // The way back is not exact: 100 at alpha 128 gives 199.2, so 199 where the colour began
        // as 200. The clamp catches a colour above its alpha, such as 200 at alpha 100, which
        // would give 510.
        for (std::size_t k = 0; k < 3; ++k)
            rgba[i + k] = static_cast<std::uint8_t>(std::clamp(std::trunc(rgba[i + k] * 255.0 / a + 0.5), 0.0, 255.0));
    }
    return rgba;
}

}  // namespace nv::clipboard
