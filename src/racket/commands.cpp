/*
 * Builds commands by appending to one string, so keys come out in the order of the calls. A
 * JsonObjectWriter adds the members and their commas, while the code that creates it writes the
 * braces around them. A nested object gets its own writer on the same string, which leaves the
 * outer writer's comma state alone. The alternative held by the request or command variant decides
 * "cmd" and the fields after it, and the functions in transport return the finished text.
 */
#include "racket/commands.h"

#include <fmt/format.h>

namespace nv {

using wire::append_quoted;

// Writes the comma before a member rather than after it, so no trailing comma has to be removed.
// The caller must append exactly one value before the next key. For example, u64("id", 7) then
// str("cmd", "break") gives "id":7,"cmd":"break".
JsonObjectWriter& JsonObjectWriter::key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_quoted(out_, k);
    out_.push_back(':');
    return *this;
}

JsonObjectWriter& JsonObjectWriter::str(std::string_view k, std::string_view v) {
    key(k);
    append_quoted(out_, v);
    return *this;
}

// An absent value is written as null, so the key is still there. Where a key should be missing
// instead, the caller tests the optional itself and calls str.
JsonObjectWriter& JsonObjectWriter::opt_str(std::string_view k, const std::optional<std::string>& v) {
    if (v) return str(k, *v);
    key(k);
    out_ += "null";
    return *this;
}

// fmt's plain {} ignores the locale, so 1234567 gets no digit grouping, which would break the
// JSON.
JsonObjectWriter& JsonObjectWriter::u64(std::string_view k, std::uint64_t v) {
    key(k);
    fmt::format_to(std::back_inserter(out_), "{}", v);
    return *this;
}

// A present 0 is written as 0; only an absent value becomes null.
JsonObjectWriter& JsonObjectWriter::opt_u64(std::string_view k, const std::optional<std::uint64_t>& v) {
    if (v) return u64(k, *v);
    key(k);
    out_ += "null";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::boolean(std::string_view k, bool v) {
    key(k);
    out_ += v ? "true" : "false";
    return *this;
}

// The value is inserted as finished JSON text, so an object stays an object and is not quoted as a
// string.
JsonObjectWriter& JsonObjectWriter::json(std::string_view k, const wire::Json& v) {
    key(k);
    out_ += wire::to_compact(v);
    return *this;
}

// Commas between elements are placed by index, since first_ only tracks members of the object. An
// empty list gives [].
JsonObjectWriter& JsonObjectWriter::strings(std::string_view k, const std::vector<std::string>& v) {
    key(k);
    out_.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out_.push_back(',');
        append_quoted(out_, v[i]);
    }
    out_.push_back(']');
    return *this;
}

JsonObjectWriter& JsonObjectWriter::u64s(std::string_view k, const std::vector<std::uint64_t>& v) {
    key(k);
    out_.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out_.push_back(',');
        fmt::format_to(std::back_inserter(out_), "{}", v[i]);
    }
    out_.push_back(']');
    return *this;
}

// The inner writer starts with its own first_, so the first image gets no comma. An empty map
// gives {}, and callers that want the key left out test for that before calling.
JsonObjectWriter& JsonObjectWriter::images(std::string_view k, const ImagesMap& v) {
    key(k);
    out_.push_back('{');
    JsonObjectWriter inner(out_);
    for (const auto& [code, png] : v) inner.str(code, png);
    out_.push_back('}');
    return *this;
}

// Takes the envelope's writer rather than the string, because that writer knows "id" has been
// written and so puts a comma before "cmd". The last branch has no type test: it serves WxmeWrite,
// and an alternative added to the variant would land there too unless it gets a branch of its own.
void ServerRequest::serialize(JsonObjectWriter& w) const {
    namespace sr = server_request;
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, sr::CheckSyntax>) {
                w.str("cmd", "check-syntax").opt_str("path", r.path).str("source", r.source).u64("offset", r.offset);
                // Without images the key is left out here and in macro-steps, whereas wxme-write
                // sends it even when empty.
                if (!r.images.empty()) w.images("images", r.images);
            } else if constexpr (std::is_same_v<T, sr::Bluebox>) {
                w.str("cmd", "bluebox").opt_str("path", r.path).str("source", r.source).u64("offset", r.offset)
                    .opt_u64("pos", r.pos).opt_str("name", r.name);
            } else if constexpr (std::is_same_v<T, sr::BlueboxCached>) {
                w.str("cmd", "bluebox-cached").u64("cache_id", r.cache_id).u64("pos", r.pos);
            } else if constexpr (std::is_same_v<T, sr::DocsSearch>) {
                w.str("cmd", "docs-search").str("query", r.query).u64("limit", r.limit);
            } else if constexpr (std::is_same_v<T, sr::Completions>) {
                w.str("cmd", "completions").str("language", r.language);
            } else if constexpr (std::is_same_v<T, sr::MacroSteps>) {
                w.str("cmd", "macro-steps").opt_str("path", r.path).str("source", r.source).u64("offset", r.offset)
                    .u64("width", r.width).str("policy", r.policy);
                if (!r.images.empty()) w.images("images", r.images);
            } else if constexpr (std::is_same_v<T, sr::ModuleGraph>) {
                w.str("cmd", "module-graph").opt_str("path", r.path).str("source", r.source)
                    .boolean("include_libs", r.include_libs);
            } else if constexpr (std::is_same_v<T, sr::JumpTarget>) {
                w.str("cmd", "jump-target").str("path", r.path).str("name", r.name);
            } else if constexpr (std::is_same_v<T, sr::WxmeRead>) {
                w.str("cmd", "wxme-read").str("path", r.path);
            } else {
                w.str("cmd", "wxme-write").str("path", r.path).str("text", r.text).images("images", r.images);
            }
        },
        kind);
}

// Appends to whatever out already holds. The same writer goes on to the request, which keeps the
// commas right across the two.
void ServerEnvelope::serialize(std::string& out) const {
    out.push_back('{');
    JsonObjectWriter w(out);
    w.u64("id", id);
    request.serialize(w);
    out.push_back('}');
}

// Here "cmd" comes before "id", the reverse of the envelope's order.
void CancelRequest::serialize(std::string& out) const {
    out.push_back('{');
    JsonObjectWriter(out).str("cmd", cmd).u64("id", id);
    out.push_back('}');
}

namespace transport {

namespace {

// Indexed by the value of Instrument, so the order must match the enum: debug is 4 and picks
// "debug". An enumerator added in the middle needs its name at the same place.
constexpr std::string_view instrument_names[] = {"none", "errortrace", "coverage", "profile", "debug", "visualize"};
// Follows DebugAction's order in the same way; continue_ is 0 and is written as "continue".
constexpr std::string_view action_names[] = {"continue", "step-into", "step-over", "step-out", "pause"};

// Writes the object that is the value of a key the caller has just written. ow and w append to the
// same string, so w must not be used until the closing brace is out.
void write_options(JsonObjectWriter& w, const RunOptions& o) {
    std::string& out = w.out();
    out.push_back('{');
    JsonObjectWriter ow(out);
    ow.str("instrument", instrument_names[static_cast<int>(o.instrument)])
        .strings("submodules", o.submodules)
        .opt_u64("memory_limit_mb", o.memory_limit_mb);
    serialize_breakpoints_field(ow, o.breakpoints);
    ow.u64("print_width", o.print_width).boolean("trace", o.trace);
    // From here on, members are left out when they have nothing to say, unlike memory_limit_mb
    // above, which is written as null.
    if (o.teaching) ow.json("teaching", *o.teaching);
    if (!o.debug_modules.empty()) {
        ow.key("debug_modules");
        out.push_back('[');
        // The index places commas between modules and mw those within one. A single module comes
        // out as [{"path":"a.rkt","source":"...","offset":0,"breakpoints":[12]}].
        for (std::size_t i = 0; i < o.debug_modules.size(); ++i) {
            const auto& m = o.debug_modules[i];
            if (i) out.push_back(',');
            out.push_back('{');
            JsonObjectWriter mw(out);
            mw.str("path", m.path).str("source", m.source).u64("offset", m.offset);
            serialize_breakpoints_field(mw, m.breakpoints);
            out.push_back('}');
        }
        out.push_back(']');
    }
    if (!o.images.empty()) ow.images("images", o.images);
    out.push_back('}');
}

}  // namespace

// Shared by the run options and the debug modules, so both use the same key and both write [] when
// there are no positions.
void serialize_breakpoints_field(JsonObjectWriter& w, const std::vector<std::uint64_t>& positions) {
    w.u64s("breakpoints", positions);
}

std::string runner_command_json(const RunnerCommand& command) {
    namespace rc = runner_command;
    std::string out;
    out.reserve(128);
    out.push_back('{');
    JsonObjectWriter w(out);
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, rc::Run>) {
                w.str("cmd", "run").opt_str("path", c.path).str("source", c.source).u64("offset", c.offset);
                // key leaves the value to the caller, so the object is written straight into out
                // with a writer of its own. w has already noted its earlier members, and so
                // "options" gets its comma afterwards.
                w.key("language");
                out.push_back('{');
                JsonObjectWriter lw(out);
                // init has a meaning only for a toplevel run, so a module run does not send it.
                if (c.language.kind == RunLanguage::Kind::module) lw.str("kind", "module");
                else lw.str("kind", "toplevel").str("init", c.language.init);
                out.push_back('}');
                w.key("options");
                write_options(w, c.options);
            } else if constexpr (std::is_same_v<T, rc::Eval>) {
                w.str("cmd", "eval").u64("id", c.id).str("source", c.source);
            } else if constexpr (std::is_same_v<T, rc::Input>) {
                w.str("cmd", "input").str("text", c.text);
            } else if constexpr (std::is_same_v<T, rc::InputEof>) {
                w.str("cmd", "input-eof");
            } else if constexpr (std::is_same_v<T, rc::Break>) {
                w.str("cmd", "break");
            } else if constexpr (std::is_same_v<T, rc::Debug>) {
                w.str("cmd", "debug").str("action", action_names[static_cast<int>(c.action)]);
            } else if constexpr (std::is_same_v<T, rc::Breakpoints>) {
                w.str("cmd", "breakpoints");
                w.u64s("positions", c.positions);
                // The path is left out when absent, while the run command writes null for it.
                if (c.path) w.str("path", *c.path);
            } else if constexpr (std::is_same_v<T, rc::Complete>) {
                w.str("cmd", "complete").u64("id", c.id).str("prefix", c.prefix);
            } else {
                // Reached only by MemoryContinue, the one alternative not tested above. Without a
                // limit it sends null.
                w.str("cmd", "memory-continue").opt_u64("limit_mb", c.limit_mb);
            }
        },
        command);
    out.push_back('}');
    return out;
}

std::string stepper_command_json(const StepperCommand& command) {
    std::string out;
    out.reserve(128);
    out.push_back('{');
    JsonObjectWriter w(out);
    // get_if gives null when the command is not a Step, which leaves More for the other branch.
    if (auto* s = std::get_if<stepper_command::Step>(&command)) {
        w.str("cmd", "step").opt_str("path", s->path);
        // An absent name is left out, although an absent path on the line before is written as
        // null.
        if (s->name) w.str("name", *s->name);
        w.str("source", s->source).str("level", s->level).json("settings", s->settings)
            .strings("teachpacks", s->teachpacks).u64("width", s->width);
        if (s->memory_limit_mb) w.u64("memory_limit_mb", *s->memory_limit_mb);
        if (!s->images.empty()) w.images("images", s->images);
    } else {
        w.str("cmd", "more");
    }
    out.push_back('}');
    return out;
}

std::string server_envelope_json(const ServerEnvelope& envelope) {
    std::string out;
    out.reserve(128);
    envelope.serialize(out);
    return out;
}

std::string cancel_json(const CancelRequest& cancel) {
    std::string out;
    cancel.serialize(out);
    return out;
}

}  // namespace transport
}  // namespace nv
