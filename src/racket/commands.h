#pragma once

// The commands the program writes to the Racket processes, each one line of
// compact JSON with its keys in a fixed order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "racket/wire_reader.h"

namespace nv {

// Embedded images: the image character's code point in decimal -> Base64
// PNG. Ordered by key text, the order they are written in.
using ImagesMap = wire::TextMap;

// Appends members to a JSON object already opened in `out`.
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string& out, bool first = true) : out_(out), first_(first) {}
    JsonObjectWriter& key(std::string_view k);
    JsonObjectWriter& str(std::string_view k, std::string_view v);
    JsonObjectWriter& opt_str(std::string_view k, const std::optional<std::string>& v);  // null when none
    JsonObjectWriter& u64(std::string_view k, std::uint64_t v);
    JsonObjectWriter& opt_u64(std::string_view k, const std::optional<std::uint64_t>& v);
    JsonObjectWriter& boolean(std::string_view k, bool v);
    JsonObjectWriter& json(std::string_view k, const wire::Json& v);
    JsonObjectWriter& strings(std::string_view k, const std::vector<std::string>& v);
    JsonObjectWriter& u64s(std::string_view k, const std::vector<std::uint64_t>& v);
    JsonObjectWriter& images(std::string_view k, const ImagesMap& v);
    std::string& out() { return out_; }

private:
    std::string& out_;
    bool first_;
};

namespace server_request {
struct CheckSyntax {
    std::optional<std::string> path;
    std::string source;
    std::uint64_t offset = 0;
    ImagesMap images;
};
struct Bluebox {
    std::optional<std::string> path;
    std::string source;
    std::uint64_t offset = 0;
    // One of the two: a position in the visible text, or a name to look up.
    std::optional<std::uint64_t> pos;
    std::optional<std::string> name;
};
struct BlueboxCached {
    std::uint64_t cache_id = 0;
    std::uint64_t pos = 0;
};
struct DocsSearch {
    std::string query;
    std::uint64_t limit = 0;
};
struct Completions {
    std::string language;
};
struct MacroSteps {
    std::optional<std::string> path;
    std::string source;
    std::uint64_t offset = 0;
    std::uint64_t width = 0;
    std::string policy;
    ImagesMap images;
};
struct ModuleGraph {
    std::optional<std::string> path;
    std::string source;
    bool include_libs = false;
};
struct JumpTarget {
    std::string path;
    std::string name;
};
struct WxmeRead {
    std::string path;
};
struct WxmeWrite {
    std::string path;
    std::string text;
    ImagesMap images;
};
}  // namespace server_request

struct ServerRequest {
    std::variant<server_request::CheckSyntax, server_request::Bluebox, server_request::BlueboxCached,
                 server_request::DocsSearch, server_request::Completions, server_request::MacroSteps,
                 server_request::ModuleGraph, server_request::JumpTarget, server_request::WxmeRead,
                 server_request::WxmeWrite>
        kind;

    // Writes ,"cmd":... and the kind's fields into an object that already
    // holds "id"; does not close it.
    void serialize(JsonObjectWriter& w) const;
};

struct ServerEnvelope {
    std::uint64_t id = 0;
    ServerRequest request;
    void serialize(std::string& out) const;
};

struct CancelRequest {
    std::string cmd = "cancel";
    std::uint64_t id = 0;
    void serialize(std::string& out) const;
};

enum class Instrument : std::uint8_t { none, errortrace, coverage, profile, debug, visualize };
enum class DebugAction : std::uint8_t { continue_, step_into, step_over, step_out, pause };

struct RunLanguage {
    enum class Kind : std::uint8_t { module, toplevel } kind = Kind::module;
    std::string init;  // toplevel only
};

struct DebugModule {
    std::string path;
    std::string source;
    std::uint64_t offset = 0;
    std::vector<std::uint64_t> breakpoints;
};

struct RunOptions {
    Instrument instrument = Instrument::none;
    std::vector<std::string> submodules;
    std::optional<std::uint64_t> memory_limit_mb;
    std::vector<std::uint64_t> breakpoints;
    std::uint64_t print_width = 80;
    bool trace = false;
    std::optional<wire::Json> teaching;
    std::vector<DebugModule> debug_modules;
    ImagesMap images;
};

namespace runner_command {
struct Run {
    std::optional<std::string> path;
    std::string source;
    std::uint64_t offset = 0;
    RunLanguage language;
    RunOptions options;
};
struct Eval {
    std::uint64_t id = 0;
    std::string source;
};
struct Input {
    std::string text;
};
struct InputEof {};
struct Break {};
struct Debug {
    DebugAction action = DebugAction::continue_;
};
struct Breakpoints {
    std::vector<std::uint64_t> positions;
    std::optional<std::string> path;
};
struct Complete {
    std::uint64_t id = 0;
    std::string prefix;
};
struct MemoryContinue {
    std::optional<std::uint64_t> limit_mb;
};
}  // namespace runner_command

using RunnerCommand = std::variant<runner_command::Run, runner_command::Eval, runner_command::Input,
                                   runner_command::InputEof, runner_command::Break, runner_command::Debug,
                                   runner_command::Breakpoints, runner_command::Complete,
                                   runner_command::MemoryContinue>;

namespace stepper_command {
struct Step {
    std::optional<std::string> path;
    std::string source;
    std::string level;
    wire::Json settings = wire::Json::object();
    std::vector<std::string> teachpacks;
    std::uint64_t width = 0;
    ImagesMap images;
    // The name messages give an untitled program (its tab's name).
    std::optional<std::string> name;
    std::optional<std::uint64_t> memory_limit_mb;
};
struct More {};
}  // namespace stepper_command

using StepperCommand = std::variant<stepper_command::Step, stepper_command::More>;

namespace transport {

// ,"breakpoints":[...] (no comma when it is the object's first member).
void serialize_breakpoints_field(JsonObjectWriter& w, const std::vector<std::uint64_t>& positions);

// The JSON text of a command, without the line feed.
std::string runner_command_json(const RunnerCommand& command);
std::string stepper_command_json(const StepperCommand& command);
std::string server_envelope_json(const ServerEnvelope& envelope);
std::string cancel_json(const CancelRequest& cancel);

}  // namespace transport
}  // namespace nv
