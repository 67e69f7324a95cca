/*
 * Turns lines of process output into whole messages. A line is either a message in itself or a
 * chunk, whose decoded bytes gather in buffer_ until the chunk marked last; both routes end in
 * complete, which checks visualizer steps and gives values a text. Lines have to be pushed in the
 * order they arrived, since buffer_ and viz_frames_ carry over from one call to the next.
 */
#include "racket/chunk.h"

#include <algorithm>
#include <cctype>

#include "util/base64.h"

namespace nv {

using wire::Json;

namespace {

// A number can be stored as signed even when it is not negative, so both storage kinds are
// accepted. A float such as 3.0 is refused.
bool is_whole_non_negative(const Json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

}  // namespace

bool is_viz_step(const Json& message) {
    if (!message.is_object()) return false;
    auto ev = message.find("ev");
    return ev != message.end() && ev->is_string() && ev->get_ref<const std::string&>() == "viz-step";
}

// A missing, negative or fractional prefix counts as 0. With the limit of 64, a prefix of 1000
// comes back as 65, which is more than viz_frames_ can hold, so complete still refuses it.
std::size_t viz_frame_prefix(const Json& message) {
    auto p = message.find("frame_prefix");
    if (p == message.end() || !is_whole_non_negative(*p)) return 0;
    // Anything past the frame limit is refused as beyond the frames sent.
    return static_cast<std::size_t>(std::min<std::uint64_t>(p->get<std::uint64_t>(), chunk_limits::max_frames + 1));
}

std::string ChunkAssembler::segments_text(const Json* segments) {
    std::string out;
    if (!segments || !segments->is_array()) return out;
    for (const auto& s : *segments) {
        if (!s.is_object()) continue;
        auto t = s.find("text");
        if (t != s.end() && t->is_string()) out += t->get_ref<const std::string&>();
    }
    return out;
}

namespace {

// The scripts write chunk lines as {"chunk":"<Base64>","last":<bool>}. A line
// of exactly that shape is that JSON object (the Base64 alphabet needs no
// escapes), so it is taken apart without building a JSON value.
bool split_plain_chunk(std::string_view line, std::string_view& text, bool& last) {
    constexpr std::string_view head = "{\"chunk\":\"";
    constexpr std::string_view tail_true = "\",\"last\":true}";
    constexpr std::string_view tail_false = "\",\"last\":false}";
    // Returning false is not an error: push_line then parses the line in full, so other spacing or
    // key order is still accepted.
    if (!line.starts_with(head)) return false;
    if (line.ends_with(tail_true)) last = true;
    else if (line.ends_with(tail_false)) last = false;
    else return false;
    std::size_t end = line.size() - (last ? tail_true.size() : tail_false.size());
    // Head and tail can share a quote: {"chunk":","last":true} has 23 characters, so end is 23 -
    // 14 = 9, below the head's 10, and substr would get a wrapped length.
    if (end < head.size()) return false;
    text = line.substr(head.size(), end - head.size());
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=')) return false;
    return true;
}

}  // namespace

LineOutcome ChunkAssembler::push_line(std::string_view line) {
    std::string_view plain_text;
    bool plain_last = false;
    if (split_plain_chunk(line, plain_text, plain_last)) return push_chunk(plain_text, plain_last);
    auto parsed = wire::parse_json(line);
    if (!parsed) return LineOutcome::failed(std::move(parsed.error()));
    Json& v = *parsed;
    auto chunk = v.is_object() ? v.find("chunk") : v.end();
    if (!v.is_object() || chunk == v.end()) {
        // push_chunk refuses empty chunks, so a non-empty buffer_ means a chunked message is still
        // open.
        if (!buffer_.empty()) return LineOutcome::failed("interleaved Racket response chunks");
        return complete(std::move(v));
    }
    if (!chunk->is_string()) return LineOutcome::failed("invalid Racket chunk");
    auto last = v.find("last");
    if (last == v.end() || !last->is_boolean()) return LineOutcome::failed("missing Racket chunk terminator");
    // The text is a reference into v, which lives until push_chunk returns.
    return push_chunk(chunk->get_ref<const std::string&>(), last->get<bool>());
}

LineOutcome ChunkAssembler::push_chunk(std::string_view text, bool last) {
    if (text.size() > chunk_limits::max_chunk_text) return LineOutcome::failed("Racket chunk exceeded its size limit");
    if (!base64::decode(text, scratch_)) return LineOutcome::failed("invalid Base64 in Racket chunk");
    // The comparison comes first because an unsigned subtraction below zero would wrap to a huge
    // room.
    std::size_t room = buffer_.size() >= chunk_limits::max_message ? 0 : chunk_limits::max_message - buffer_.size();
    if (scratch_.empty() || scratch_.size() > room)
        return LineOutcome::failed("Racket response exceeded its logical size limit");
    // Doubling keeps the copying low over many chunks, and the cap holds it at the message limit:
    // a full 40 MiB buffer grows to 64 MiB, not 80. The room check above ensures the cap still
    // fits the new bytes.
    if (buffer_.size() + scratch_.size() > buffer_.capacity())
        buffer_.reserve(std::min(std::max(buffer_.size() + scratch_.size(), buffer_.capacity() * 2),
                                 chunk_limits::max_message));
    buffer_ += scratch_;
    if (!last) return LineOutcome::pending();
    auto whole = wire::parse_json(buffer_);
    // Swapping with a temporary frees the memory, which clear() would keep. It happens before the
    // result is checked, so a message that fails to parse also leaves the assembler ready for the
    // next.
    std::string().swap(buffer_);
    std::string().swap(scratch_);
    if (!whole) return LineOutcome::failed(std::move(whole.error()));
    return complete(std::move(*whole));
}

LineOutcome ChunkAssembler::complete(Json message) {
    if (!message.is_object()) return LineOutcome::message(std::move(message));
    auto ev = message.find("ev");
    if (ev == message.end() || !ev->is_string()) return LineOutcome::message(std::move(message));
    const std::string& tag = ev->get_ref<const std::string&>();
    if (tag == "viz-start") {
        viz_frames_ = 0;
    } else if (tag == "viz-step") {
        const std::size_t prefix = viz_frame_prefix(message);
        // After a step with 5 frames, prefix 3 with 4 new frames gives a count of 7, while prefix
        // 6 is refused. The count changes only once the checks have passed.
        if (prefix > viz_frames_) return LineOutcome::failed("invalid visualizer frame prefix");
        auto f = message.find("frames");
        if (f == message.end() || !f->is_array()) return LineOutcome::failed("missing visualizer frames");
        if (prefix + f->size() > chunk_limits::max_frames)
            return LineOutcome::failed("visualizer frame limit exceeded");
        viz_frames_ = prefix + f->size();
    } else if (tag == "value") {
        // A text already present is kept. Otherwise it is joined from the segments, and is empty
        // when there are none.
        if (!message.contains("text")) {
            auto s = message.find("segments");
            message["text"] = segments_text(s == message.end() ? nullptr : &*s);
        }
    }
    return LineOutcome::message(std::move(message));
}

}  // namespace nv
