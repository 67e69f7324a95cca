#include "racket/run_event_reader.h"

#include <algorithm>
#include <optional>

#include "racket/chunk.h"

namespace nv {

Result<RunEvent> RunEventReader::read(wire::Json message) {
    if (!is_viz_step(message)) {
        auto event = run_event::deserialize(std::move(message));
        if (!event) return event;
        if (std::holds_alternative<run_event::VizStart>(*event)) frames_.clear();
        // A step in the array form sends all its frames.
        if (auto* s = std::get_if<run_event::VizStepEvent>(&*event)) frames_ = s->step->frames.to_vector();
        return event;
    }
    const std::size_t prefix = viz_frame_prefix(message);
    if (prefix > frames_.size()) return fail("invalid visualizer frame prefix");
    // The sent frames are decoded apart from the rest of the step, so that a
    // step dropped for another field still leaves them for the steps after
    // it, which keep what the runner sent.
    wire::Json sent = wire::Json::array();
    auto f = message.find("frames");
    if (f != message.end() && f->is_array()) {
        sent = std::move(*f);
        message.erase(f);
    }
    auto event = run_event::deserialize(std::move(message));
    frames_.resize(prefix);
    std::optional<std::string> frame_error;
    for (wire::Json& j : sent) {
        auto frame = VizFrame::deserialize(j);
        if (frame) {
            frames_.push_back(std::make_shared<const VizFrame>(std::move(*frame)));
        } else {
            frames_.push_back(nullptr);
            if (!frame_error) frame_error = std::move(frame.error());
        }
    }
    if (!event) return event;
    if (frame_error) return fail(std::move(*frame_error));
    if (std::any_of(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(prefix),
                    [](const SharedVizFrame& p) { return !p; }))
        return fail("a kept visualizer frame was malformed");
    if (auto* s = std::get_if<run_event::VizStepEvent>(&*event)) s->step->frames = VizFrames(frames_);
    return event;
}

}  // namespace nv
