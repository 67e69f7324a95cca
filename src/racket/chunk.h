#pragma once

// Reassembly of the Racket processes' output lines into messages: every
// line is parsed as JSON, chunked messages ({"chunk": Base64, "last": bool}
// lines) are joined back up to 64 MiB, visualizer steps' frame prefixes
// are checked against the frames sent so far, and printed values get a
// plain text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "racket/wire_reader.h"

namespace nv {

struct LineOutcome {
    enum class Kind { pending, failed, message };
    Kind kind = Kind::pending;
    std::string text;   // failed: why
    wire::Json value;   // message: the complete message

    static LineOutcome pending() { return {}; }
    static LineOutcome failed(std::string t) { return {Kind::failed, std::move(t), {}}; }
    static LineOutcome message(wire::Json v) { return {Kind::message, {}, std::move(v)}; }
};

namespace chunk_limits {
inline constexpr std::size_t max_chunk_text = 524'288;
inline constexpr std::size_t max_message = 67'108'864;
inline constexpr std::size_t max_frames = 64;
}  // namespace chunk_limits

// Whether a message is a visualizer step in its object form, and how many
// frames of the step before it that step keeps (0 unless "frame_prefix" is
// a whole non-negative number). The rest of its frames are in "frames".
bool is_viz_step(const wire::Json& message);
std::size_t viz_frame_prefix(const wire::Json& message);

class ChunkAssembler {
public:
    // `line` has had its trailing white space removed and is not empty.
    LineOutcome push_line(std::string_view line);

    // The "text" strings of the array's object elements, joined.
    static std::string segments_text(const wire::Json* segments);

    std::size_t buffered() const { return buffer_.size(); }
    // Frames of the last visualizer step, kept and sent.
    std::size_t viz_frames() const { return viz_frames_; }

private:
    LineOutcome push_chunk(std::string_view text, bool last);
    LineOutcome complete(wire::Json message);

    std::string buffer_;
    std::size_t viz_frames_ = 0;
    std::string scratch_;
};

}  // namespace nv
