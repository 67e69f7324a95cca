// Lines from a Racket child running the user's program: chunk reassembly
// (its size limits and bounded memory) and every record reader of the
// protocol.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "racket/check_syntax.h"
#include "racket/chunk.h"
#include "racket/run_event.h"
#include "racket/server_replies.h"
#include "racket/stepper_event.h"
#include "util/utf8.h"

using namespace nv;

namespace {

// Runs one complete message through the readers, whatever record it really is. A refusal is a
// normal result here; what fails the run is a crash, or a run event error with an empty text.
void read_records(const wire::Json& message) {
    // Every reader takes its own copy: some move strings out.
    {
        auto e = run_event::deserialize(message);
        if (e) (void)fmt_debug(*e);
        else NV_FUZZ_CHECK(!e.error().empty(), "a run event error without a text");
    }
    (void)stepper_event::deserialize(message);
    // `message` is const and the readers take a mutable reference, so each call gets a fresh copy
    // and no reader sees what an earlier one changed.
    auto read = [&message](auto f) {
        wire::Json copy = message;
        (void)f(copy);
    };
    read([](wire::Json& v) { return CheckSyntaxResult::deserialize(v); });
    read([](wire::Json& v) { return server_replies::read_docs_hits(v); });
    read([](wire::Json& v) { return server_replies::read_macro_steps(v); });
    read([](wire::Json& v) { return server_replies::read_bluebox_reply(v); });
    read([](wire::Json& v) { return server_replies::read_jump_target_reply(v); });
    read([](wire::Json& v) { return ModuleGraph::deserialize(v); });
    read([](wire::Json& v) { return WxmeFile::deserialize(v); });
}

}  // namespace

// One assembler takes all the input's lines in order, so chunks left pending by one line are still
// held when the next arrives.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::as_text(data, size);
    ChunkAssembler assembler;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // "a\nb" gives "a", then "b". Without a line feed the rest must be emptied here: npos + 1
        // wraps to 0, and the loop would take the same line forever.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty()) continue;

        LineOutcome out = assembler.push_line(line);
        // Both limits are checked after every line pushed, whatever its outcome, so they must hold
        // during a reassembly too.
        NV_FUZZ_CHECK(assembler.buffered() <= chunk_limits::max_message, "reassembly passed its size limit");
        NV_FUZZ_CHECK(assembler.viz_frames() <= chunk_limits::max_frames, "more visualizer frames than allowed");
        switch (out.kind) {
            case LineOutcome::Kind::pending:
                NV_FUZZ_CHECK(assembler.buffered() > 0, "a pending chunk left nothing buffered");
                break;
            case LineOutcome::Kind::failed:
                NV_FUZZ_CHECK(!out.text.empty() && utf8::valid(out.text),
                              "a failed line without a readable reason: " + fuzz::excerpt(out.text));
                break;
            case LineOutcome::Kind::message: {
                // The compact text of a message reads back as the same value.
                const std::string compact = wire::to_compact(out.value);
                auto again = wire::parse_json(compact, 1u << 20);
                // `again` is tested first, so a text that fails to parse is reported instead of
                // dereferenced.
                NV_FUZZ_CHECK(again && *again == out.value, "a message does not read back: " + fuzz::excerpt(compact));
                read_records(out.value);
                break;
            }
        }
    }
    return 0;
}
