#pragma once

// The Racket side of the application: what the App keeps about the Racket
// services, and what each open document keeps of its own.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/docs_modules.h"
#include "app/documents.h"
#include "app/repl_history.h"
#include "app/shared_repaint.h"
#include "editor_view/editor_view.h"
#include "racket/channel.h"
#include "racket/lang.h"
#include "racket/metadata_header.h"
#include "racket/runner_client.h"
#include "racket/server_client.h"
#include "racket/transport.h"
#include "util/png_image.h"
#include "util/result.h"
#include "visualizer/canvas.h"
#include "visualizer/recording.h"

namespace nv {

class GuiLink;

inline constexpr std::uint64_t kNoVersion = std::numeric_limits<std::uint64_t>::max();

// One entry of the Interactions transcript.
namespace transcript {
struct Banner {
    std::string text;
};
struct Input {
    std::string text;
};
struct Text {
    std::string text;
    OutputStream stream = OutputStream::Out;
};
struct ImagePiece {
    std::uint64_t texture = 0;  // the picture's id in the GUI's image cache
    float width = 0, height = 0;
    bool operator==(const ImagePiece&) const = default;
};
using ValuePiece = std::variant<std::string, ImagePiece>;
struct Value {
    std::vector<ValuePiece> pieces;
};
struct Error {
    ErrorReport report;
    bool in_definitions = false;  // arrived while the definitions ran
};
struct Tests {
    std::string text;
    std::vector<TestFailure> failures;
    std::uint64_t passed = 0, total = 0;
};
struct Notice {
    std::string text;
};
inline constexpr std::size_t kMaxEntries = 3000;
inline constexpr std::size_t kTrimEntries = 500;
inline constexpr std::size_t kMaxTextBytes = 400'000;
}  // namespace transcript
using TranscriptEntry = std::variant<transcript::Banner, transcript::Input, transcript::Text, transcript::Value,
                                     transcript::Error, transcript::Tests, transcript::Notice>;

// One record of the program's log, as the runner forwarded it.
struct LogRecord {
    std::string level;
    std::optional<std::string> topic;
    std::string message;
};
inline constexpr std::size_t kMaxLogRecords = 5000;

// A visualizer recording as the runner streams it: the Visualizer panel
// replays it.
struct VizState {
    visualizer::VizRecording recording;
    // The text Visualize started the run with: the recording's positions
    // point into it, whatever the editor holds when the steps arrive.
    std::optional<std::string> run_text;
    // The first error of the run: shown in the panel when the program
    // stopped before its first step.
    std::optional<std::string> error;
    // The step whose marks the editor holds; none once they were removed.
    std::optional<std::uint64_t> highlighted_step;
    // The heap object under the pointer in the explanation (last frame) and
    // in the diagram (this frame).
    std::optional<std::uint64_t> explain_hover;
    std::optional<std::uint64_t> diagram_hover;
    std::uint64_t current = 0;
    // GUI time of the last step playback moved on.
    double last_advance = 0.0;
    float speed = 2.0f;  // steps per second
    float explain_height = 170.0f;
    bool playing = false;
    bool work_open = false;
    // Pan, zoom, fit and the diagram's caches.
    visualizer::CanvasView canvas;
    // The diagram asked for a repaint in the last frame it was drawn.
    bool canvas_animating = false;
};

// The algebraic stepper of one document: the steps received so far and
// the process while it still runs.
struct StepperState {
    using Record = std::variant<Step, stepper_event::StepError>;
    using Images = std::shared_ptr<const std::map<char32_t, PngImage>>;
    // None once the stepper finished or stopped.
    std::optional<StepperProcess> process;
    std::vector<Record> steps;
    // One image map per step, in the order of `steps`.
    std::vector<Images> step_images;
    std::optional<std::string> error;
    std::size_t current = 0;
    bool finished = false;
    // Waiting for "more" after a batch of steps.
    bool paused = false;
    bool highlight_shown = false;
};

// The macro stepper of one document: the expansion steps the language
// server gave, and the one shown.
struct MacroState {
    std::vector<MacroStep> steps;
    std::size_t index = 0;
    // A macro-steps request is out.
    bool loading = false;
    // Why the last request gave no steps; the panel shows it.
    std::optional<std::string> error;
};

// The Racket side of one open document: its Interactions input, its
// runner and what the runs reported, the stepper, and what Check Syntax
// knows of it.
struct RacketDocState {
    explicit RacketDocState(std::uint64_t document_id);
    std::uint64_t document_id = 0;
    // The Interactions input, sharing the document's completion words.
    EditorView input;
    bool input_focus_requested = false;
    // The running program's last reported memory use, in MB; frozen while
    // a memory-limit pause waits for the user.
    std::optional<std::uint64_t> memory_mb;
    // A memory-limit pause waiting for the user's choice: (use, limit) in MB.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> memory_pause;

    // The document's own runner; none before the first run and after the
    // program ended or was killed.
    std::optional<DocRunner> runner;
    // A runner whose racket ended by itself: dropping it ends what the
    // program left running, at the next run, Kill or close, as for a
    // runner still running.
    std::optional<DocRunner> ended_runner;
    // The runner is busy with the program or a REPL expression.
    bool running = false;
    // The definitions themselves run (a run started, no "ready" yet).
    bool definitions_running = false;
    bool waiting_for_input = false;
    // REPL expressions typed while the runner was busy, sent at "ready".
    std::vector<std::string> pending_evals;
    // The instrument of the last run.
    Instrument instrument = Instrument::errortrace;
    std::optional<PausedState> debug_pause;
    // A debug action went out since the pause arrived; the program resumes
    // when the runner says so.
    bool debug_answered = false;
    std::optional<TestReport> last_tests;
    std::optional<ProfileReport> last_profile;
    std::vector<LogRecord> log;
    std::optional<VizState> viz;
    std::optional<StepperState> stepper;
    // None until the macro stepper is asked once.
    std::optional<MacroState> macro_state;
    std::optional<ModuleGraphState> module_graph;

    // GUI time at which a background check is due.
    std::optional<double> check_deadline;
    std::optional<std::uint64_t> check_in_flight;
    // The text version whose background check ran past its time limit: it
    // is not checked again in the background.
    std::optional<std::uint64_t> check_timed_out;
    // The position and text version whose blue box was last answered.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> bluebox_key;
    std::optional<CheckSyntaxResult> check_result;
    // The text version `check_result` belongs to, and the one the
    // background scheduling saw last; no revision reaches kNoVersion.
    std::uint64_t check_version = kNoVersion;
    std::uint64_t seen_version = kNoVersion;
    std::optional<std::pair<std::string, std::vector<std::string>>> name_bluebox;
    std::vector<TranscriptEntry> transcript;
    // Measured height of each transcript entry, in transcript order.
    std::vector<float> entry_heights;
    bool transcript_changed = false;
    ReplHistory history;

    // Every writer of the transcript goes through here: runs of text of one
    // stream merge (keeping their last 400,000 bytes), and past 3000 entries
    // the oldest 500 go.
    void push_transcript(TranscriptEntry entry);
    // Empties the transcript (and its measured heights).
    void clear_transcript();
    // The image-cache ids of printed pictures whose entries are gone, trimmed
    // or cleared: the pump hands them back to the cache.
    std::vector<std::uint64_t> dropped_images;
};

// What to do with a language-server reply, filed under its request id.
namespace continuation {
struct CheckSyntax {
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
    bool force = false;  // the user asked, so the outcome is reported
};
struct Bluebox {
    std::uint64_t document_id = 0;
    std::uint64_t position = 0;
    std::uint64_t version = 0;
};
struct JumpTarget {
    std::string path;
    std::uint64_t document_id = 0;
    std::uint64_t version = 0;
};
struct WxmeWrite {
    Sender<Status> reply;
};
struct NameBluebox {
    std::string key;  // module path, NUL, name
};
struct DocsSearch {
    std::string query;  // the trimmed query it searched
};
struct Completions {
    std::string module_path;
};
struct MacroSteps {
    std::uint64_t document_id = 0;
};
struct ModuleGraph {
    std::uint64_t document_id = 0;
};
// A WXME file being opened: its tab appears when the server has read it.
// `sent` is the fingerprint of the bytes the file held when it was sent to
// be read: a change made meanwhile then still shows as one.
struct WxmeOpen {
    std::string path;
    FileFingerprint sent;
};
// An open document's WXME file read again (reload or revert): the text
// replaces the document's only if it was not edited since the asking.
struct WxmeReload {
    std::uint64_t document_id = 0;
    std::uint64_t revision = 0;
    std::string path;
    FileFingerprint sent;
};
}  // namespace continuation
using ServerContinuation =
    std::variant<continuation::CheckSyntax, continuation::Bluebox, continuation::JumpTarget,
                 continuation::WxmeWrite, continuation::NameBluebox, continuation::DocsSearch,
                 continuation::Completions, continuation::MacroSteps, continuation::ModuleGraph,
                 continuation::WxmeOpen, continuation::WxmeReload>;

// What the runner events need of the image cache and the test messages;
// an unset service leaves images out and failure texts as they came.
struct RunnerEventServices {
    // A GUI texture for a PNG the program printed, filed under `id`; none
    // when it does not decode.
    std::function<std::optional<transcript::ImagePiece>(const ImageData& image, std::uint64_t id)>
        decode_output_image;
    // The one-line summary of a failed check's message, shown in its mark.
    std::function<std::string(const std::string& message)> test_failure_text;
    // Gives a printed picture's image back to the cache once no entry shows it.
    std::function<void(std::uint64_t id)> release_output_image;
};

// The App's Racket state. Backend, language server and spare runner do not
// exist before the Racket side is brought up on the first frame.
struct RacketState {
    RacketState() = default;
    RacketState(RacketState&&) = default;
    RacketState& operator=(RacketState&&) = default;
    // A compile still running ends with the App.
    ~RacketState();

    bool server_running = false;
    // The bring-up runs once per run, on the first frame
    // (racket_ui::ensure_backend), and is never retried.
    bool backend_ensured = false;
    bool racket_not_found = false;
    std::optional<std::string> racket_executable;
    std::shared_ptr<RacketBackend> backend;
    // The version probe's one answer, then the version it gave.
    std::optional<Receiver<std::optional<std::string>>> version_receiver;
    std::optional<std::string> racket_version;
    // What the automation wait "racket-ready" reads: a backend exists, and
    // its scripts compiled or failed to.
    bool backend_located() const { return backend != nullptr; }
    bool scripts_settled() const {
        return backend && !std::holds_alternative<compile::Compiling>(backend->compile_status());
    }
    // The language server; none before the bring-up, and for the whole run
    // when racket is missing or its first start failed.
    std::optional<RacketServer> server;
    // Overrides the server's clock (tests).
    RacketServer::Clock server_clock;
    // A runner started ahead of time, loading its tooling; a run takes it
    // and starts the next one (racket_ui::take_runner).
    std::optional<RunnerProcess> spare_runner;
    RunnerEventServices runner_services;
    std::map<std::uint64_t, ServerContinuation> continuations;
    // Module paths whose completion words were asked for (once per run).
    std::set<std::string> asked_languages;
    // Name blue boxes by key; none records that there is no box.
    std::map<std::string, std::optional<std::vector<std::string>>> name_blueboxes;
    LangMemory lang_memory;
    // A language's module path -> its completion words.
    std::map<std::string, std::shared_ptr<std::vector<std::string>>> completion_words;
    // Stands in for the language server's WXME reading when set (tests).
    std::function<Result<WxmeRead>(const std::string& path)> wxme_reader;
    // The documentation search's query, and a one-shot request that the
    // Docs panel focus its search field.
    std::string docs_query;
    bool docs_focus_requested = false;
    DocsState docs;
};

}  // namespace nv
