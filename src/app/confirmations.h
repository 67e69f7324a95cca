#pragma once

// The three unsaved-changes confirmations (close tab, quit, close folder):
// what each one says and what each answer does. Drawing them is the
// overlay layer's; this holds no GUI code so it runs headless.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

namespace nv::palette {

enum class ConfirmChoice : std::uint8_t { Discard = 0, Cancel = 1, Save = 2 };

// The display names of the documents with unsaved changes, in list order.
std::vector<std::string> unsaved_names_of(const std::vector<OpenDocument>& docs);

// "Unsaved: " followed by the names joined with ", ".
std::string unsaved_message(const std::vector<std::string>& names);

struct ConfirmContent {
    float width = 420;
    std::string title;
    std::string message;
    std::string discard;  // the left-hand button
    std::string save;     // the emphasised button at the right
    bool operator==(const ConfirmContent&) const = default;
};

// What the confirmation `overlay` shows this frame. None when it has nothing
// left to ask: the tab is gone (nothing happens), or nothing is unsaved any
// more (the quit or the folder close goes ahead at once).
std::optional<ConfirmContent> prepare_confirm(App& app, const Overlay& overlay);

// Acts on this frame's answer; `escape` is an Escape key-press this frame.
// True when the confirmation stays open.
bool answer_confirm(App& app, const Overlay& overlay, std::optional<ConfirmChoice> choice, bool escape);

}  // namespace nv::palette
