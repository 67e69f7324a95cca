/*
 * Turns what the runner and stepper processes report into document state: transcript entries,
 * editor marks, test results, debugger pauses, recordings and stepper records. pump_runners drains
 * the current tab's documents and then those of parked tabs; each runner event goes through
 * handle_run_event_in, which picks a handler by the event's type. The handlers share the
 * document's RacketDocState and the editor's one list of marks, where a mark's kind tells whose it
 * is. Ready sends the texts queued meanwhile, and Terminated empties the runner slot, which ends
 * that document's draining. take_runner hands out a spare process and starts the next, and the
 * last functions work out ranges, breakpoints and module sources from editor text.
 */
#include "app/runner_events.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/crash_report.h"
#include "app/images.h"
#include "app/racket_commands.h"
#include "app/run_start.h"
#include "app/server_requests.h"
#include "app/source_jump.h"
#include "app/srcloc_match.h"
#include "app/viz_player.h"
#include "editor/sexp.h"
#include "platform/fs.h"
#include "racket/metadata_header.h"
#include "racket/positions.h"
#include "visualizer/recording.h"

namespace nv::racket_ui {

namespace {

using Clock = std::chrono::steady_clock;

// Values of Mark::kind. Error, stepper, coverage and pause marks lie in the same list, so these
// must stay distinct for remove_marks to clear one kind without touching the others.
constexpr std::uint8_t kErrorMark = 0;
constexpr std::uint8_t kStepperMark = 1;
constexpr std::uint8_t kUncoveredMark = 2;
constexpr std::uint8_t kPauseMark = 3;
constexpr std::size_t kEndedTailLines = 6;
constexpr std::size_t kStepperBatch = 128;

double gui_time(const App& app) { return app.gui ? app.gui->now() : 0.0; }

// The GUI time in whole milliseconds, saturating; the base of image ids.
std::uint64_t gui_millis(const App& app) {
    const double ms = gui_time(app) * 1000.0;
    // Written as a negation so that NaN also gives 0; converting NaN or a negative number to an
    // unsigned integer is undefined.
    if (!(ms > 0)) return 0;
    // As a double the maximum rounds up to 2^64, so the comparison must be >= to keep that value,
    // which does not fit, away from the cast below.
    if (ms >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // The test subtracts from the maximum rather than adding first, because the unsigned sum would
    // wrap to a small number and look valid.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void remove_marks(EditorView& view, std::uint8_t kind) {
    std::erase_if(view.marks, [&](const Mark& m) { return m.kind == kind; });
}

// The documents an event reaches: the current project tab's, which the
// window shows, or those of a parked tab, which stay out of the window (no
// panel is revealed for them) until the tab comes back.
struct DocSet {
    // References, not copies: a handler that sets docs.active changes the current tab of the
    // window or the parked tab it was built from. A DocSet must not outlive either.
    std::vector<OpenDocument>& documents;
    std::size_t& active;
    bool shown;
};

DocSet current_docs(App& app) { return DocSet{app.documents, app.active, true}; }

void move_caret(EditorView& view, std::uint64_t pos) {
    // A position past the end of the text becomes the end, and the equal ends make an empty
    // selection, that is, a plain caret.
    const std::uint64_t at = std::min(pos, view.document.buffer.len_chars());
    view.select_range(at, at);
}

void reveal(App& app, DocSet docs, PanelItem::Kind kind) {
    if (docs.shown) app.layout.reveal_panel(PanelItem{kind, 0}, DockSide::Right);
}

// Empty when no decoder is installed or when the decoder yields nothing; callers then leave the
// picture out instead of reporting an error.
std::optional<transcript::ImagePiece> decode(App& app, const ImageData& image, std::uint64_t id) {
    const auto& decoder = app.racket.runner_services.decode_output_image;
    if (!decoder) return std::nullopt;
    return decoder(image, id);
}

std::string failure_text(const App& app, const std::string& message) {
    // The message goes through the installed summary function; without one it is shown as it came.
    const auto& summary = app.racket.runner_services.test_failure_text;
    return summary ? summary(message) : message;
}

bool has_visible_text(std::string_view s) {
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    // Comparing characters directly keeps the result independent of the locale, and "\r\n" counts
    // as no text.
    return std::any_of(s.begin(), s.end(), [](char c) { return !(c == ' ' || (c >= '\t' && c <= '\r')); });
}

// ---- one handler per event kind ----

void on_output(App& app, OpenDocument& doc, run_event::Output& e) {
    RacketDocState& r = doc.racket;
    if (e.image) {
        // The transcript length tells apart pictures that arrive in the same millisecond: at 2.5 s
        // with 7 entries the id is 2507. An event with both picture and text puts the picture
        // first.
        const std::uint64_t id = saturating_add(gui_millis(app), r.transcript.size());
        if (auto piece = decode(app, *e.image, id)) r.push_transcript(transcript::Value{{*piece}});
    }
    if (!e.text.empty()) r.push_transcript(transcript::Text{std::move(e.text), e.stream});
}

void on_value(App& app, OpenDocument& doc, run_event::Value& e) {
    RacketDocState& r = doc.racket;
    // One value can hold several pictures, so each transcript entry moves the base by 100 and the
    // segment number is added to it. At 2000 ms with 3 entries the base is 2300 and the third
    // segment gets 2302; the next entry in that millisecond starts at 2400.
    const std::uint64_t base = saturating_add(gui_millis(app), 100 * static_cast<std::uint64_t>(r.transcript.size()));
    transcript::Value value;
    for (std::size_t n = 0; n < e.segments.size(); ++n) {
        if (auto* t = std::get_if<TextSegment>(&e.segments[n])) {
            value.pieces.emplace_back(std::move(t->text));
        } else if (auto piece = decode(app, std::get<ImageData>(e.segments[n]), saturating_add(base, n))) {
            value.pieces.emplace_back(*piece);
        }
    }
    // With no segments, or only pictures that did not decode, the value's plain text stands in, so
    // the transcript entry is not left without pieces.
    if (value.pieces.empty()) value.pieces.emplace_back(std::move(e.text));
    r.push_transcript(std::move(value));
}

void on_error(OpenDocument& doc, run_event::Error& e) {
    RacketDocState& r = doc.racket;
    const ErrorReport& report = e.report;
    const Srcloc* at = nullptr;
    auto consider = [&](const Srcloc& loc) {
        // The first location accepted wins. The report's own locations are offered before the
        // stack frames, so a frame is used only when none of those fits.
        if (at || !loc.pos) return;
        if (!srcloc_in_document(loc, doc.path)) return;
        // Outside a definitions run, a location without a path is not taken as a place in the
        // document, so it leaves no mark there.
        if (!r.definitions_running && !loc.path) return;
        at = &loc;
    };
    for (const Srcloc& loc : report.srclocs) consider(loc);
    for (const StackFrame& f : report.stack) consider(f.srcloc);
    if (at) {
        // `at` and `report` point into e.report, so the mark and the diagnostic have to be made
        // before the report is moved into the transcript at the end.
        const auto [pos, end] = marked_range(doc.editor.document.buffer, *at);
        doc.editor.marks.push_back(Mark{pos, end, kErrorMark});
        doc.editor.diagnostics.push_back(
            Diagnostic{std::nullopt, report.message, pos, end, DiagnosticSeverity::Error, false});
        move_caret(doc.editor, pos);
    }
    r.push_transcript(transcript::Error{std::move(e.report), r.definitions_running});
}

void on_tests(App& app, OpenDocument& doc, run_event::Tests& e) {
    RacketDocState& r = doc.racket;
    EditorView& view = doc.editor;
    view.test_results.clear();
    // The test forms are found through the outline and the tokens, so the text is lexed again
    // first; otherwise the ranges could belong to earlier text.
    view.document.relex();
    auto ranges = test_form_ranges(view.document);
    std::vector<bool> failed(ranges.size(), false);
    const racket::PositionMap positions(view.document.buffer.text());
    for (const TestFailure& f : e.report.failures) {
        if (!f.srcloc.pos || !srcloc_in_document(f.srcloc, doc.path)) continue;
        const std::uint64_t pos = positions.to_editor(*f.srcloc.pos);
        // A failure outside the known test forms still gets a result, on the single character at
        // its position.
        std::pair<std::uint64_t, std::uint64_t> range{pos, saturating_add(pos, 1)};
        for (std::size_t i = 0; i < ranges.size(); ++i)
            if (ranges[i].first <= pos && pos < ranges[i].second) {
                // Ranges are half-open, so a failure at 40 belongs to a form 30..41 but not to one
                // 30..40. The whole form is then marked failed, and two failures in one form give
                // two results over the same range.
                range = ranges[i];
                failed[i] = true;
                break;
            }
        view.test_results.push_back(TestResult{failure_text(app, f.message), range.first, range.second, true});
    }
    // A form that no failure fell into is entered as passed, with an empty text. This depends on
    // the loop above having seen all failures.
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (!failed[i]) view.test_results.push_back(TestResult{"", ranges[i].first, ranges[i].second, false});
    // The transcript entry takes copies because last_tests takes the report itself on the next
    // line; the two cannot change places.
    r.push_transcript(transcript::Tests{e.report.text, e.report.failures, e.report.passed, e.report.total});
    r.last_tests = std::move(e.report);
}

void on_coverage(OpenDocument& doc, const run_event::Coverage& e) {
    EditorView& view = doc.editor;
    // Marks of the previous report go first, since the count below is taken from the marks in the
    // view and would include them.
    remove_marks(view, kUncoveredMark);
    const racket::PositionMap positions(view.document.buffer.text());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> uncovered;
    for (const auto& [pos, span] : e.uncovered) {
        const auto [start, end] = positions.span_to_editor(pos, span);
        // merge_uncovered takes start and length, while span_to_editor gives start and end, hence
        // the subtraction.
        uncovered.emplace_back(start, end - start);
    }
    for (const auto& [start, end] : merge_uncovered(uncovered, view.document.buffer.len_chars()))
        view.marks.push_back(Mark{start, end, kUncoveredMark});
    // Counts highlighted ranges after merging, not the spans received: two overlapping spans are
    // reported as one expression.
    const auto n = static_cast<std::size_t>(
        std::count_if(view.marks.begin(), view.marks.end(), [](const Mark& m) { return m.kind == kUncoveredMark; }));
    std::string text = n == 0   ? std::string("All expressions were covered by tests.")
                       : n == 1 ? std::string("1 expression was not covered (highlighted).")
                                : fmt::format("{} expressions were not covered (highlighted).", n);
    doc.racket.push_transcript(transcript::Notice{std::move(text)});
}

void on_paused(App& app, DocSet docs, std::size_t index, run_event::Paused& e) {
    std::vector<OpenDocument>& documents = docs.documents;
    const Srcloc& loc = e.state.srcloc;
    std::optional<std::size_t> target;
    // The document that is running is tried first; other open documents are searched only when the
    // location names a path, and the first with the same path is taken.
    if (srcloc_in_document(loc, documents[index].path)) {
        target = index;
    } else if (loc.path) {
        for (std::size_t i = 0; i < documents.size(); ++i)
            if (documents[i].path && platform::same_path(*documents[i].path, *loc.path)) {
                target = i;
                break;
            }
    }
    // Without an open document or a position nothing is highlighted and the active document stays,
    // but the pause is still recorded and the debugger revealed.
    if (target && loc.pos) {
        EditorView& view = documents[*target].editor;
        const auto [start, end] = marked_range(view.document.buffer, loc);
        view.marks.push_back(Mark{start, end, kPauseMark});
        move_caret(view, start);
        docs.active = *target;
    }
    // The pause belongs to the document whose program is running, even when the highlight is in
    // another module. `loc` refers into e.state, so the move comes after its last use.
    documents[index].racket.debug_pause = std::move(e.state);
    documents[index].racket.debug_answered = false;
    reveal(app, docs, PanelItem::Kind::Debugger);
}

// The texts typed while the runner was busy go out now, in order.
void send_pending(OpenDocument& doc) {
    RacketDocState& r = doc.racket;
    // The queue is emptied before the runner is checked, so without a runner the waiting texts are
    // dropped, not kept for a later program.
    std::vector<std::string> queued = std::exchange(r.pending_evals, {});
    if (!r.runner) return;
    for (std::string& text : queued) {
        // The id is used up even when sending fails. A failed text leaves an error line in the
        // transcript and the loop goes on with the next one.
        const std::uint64_t id = r.runner->next_eval_id++;
        auto sent = r.runner->send(runner_command::Eval{id, std::move(text)});
        if (sent) {
            r.running = true;
        } else {
            r.push_transcript(
                transcript::Text{fmt::format("Could not send to the program: {}", sent.error()), OutputStream::Err});
        }
    }
}

void on_terminated(OpenDocument& doc, run_event::Terminated& e) {
    RacketDocState& r = doc.racket;
    // A recording still open when the process's output ends was cut short:
    // the program neither finished nor exited.
    viz_run_ended(r, "The program was terminated.");
    remove_marks(doc.editor, kPauseMark);
    // The runner is moved out rather than destroyed here. The empty slot is also what makes
    // drain_runner_events_in stop after this event.
    r.ended_runner = std::exchange(r.runner, std::nullopt);
    r.running = false;
    r.waiting_for_input = false;
    r.debug_pause.reset();
    r.memory_mb.reset();
    r.memory_pause.reset();
    // Takes at most the last six lines of the error output; if they hold nothing but white space,
    // the plain notice is used instead.
    const std::string tail = last_lines(e.stderr_text, kEndedTailLines);
    if (has_visible_text(tail)) {
        r.push_transcript(transcript::Notice{fmt::format("The program has ended.\n{}", tail)});
        return;
    }
    const auto* last = r.transcript.empty() ? nullptr : std::get_if<transcript::Notice>(&r.transcript.back());
    // The Exit handler has already told how the program ended, so a second notice is left out. The
    // test matches the opening words of that handler's text, so the two must change together.
    if (last && last->text.starts_with("Program exited")) return;
    r.push_transcript(transcript::Notice{"The program has ended."});
}

std::optional<SrcSpan> before_span(const StepperState::Record& record) {
    // One generic lambda serves each kind of record, which requires all of them to have a
    // before_src member.
    return std::visit([](const auto& s) { return s.before_src; }, record);
}

StepperState::Images images_of(const wire::TextMap& images) {
    json::Value object = json::Value::object();
    for (const auto& [k, v] : images) object[k] = v;
    return std::make_shared<const ImageMap>(images::image_map_from(object));
}

}  // namespace

Result<RunnerProcess> spawn_runner(const RacketBackend& backend) { return runner::spawn(backend); }

void start_spare_runner(App& app) {
    // The old spare goes first, so without a backend or after a failed start the slot is empty.
    // The failure is not reported here; take_runner then starts a process itself and returns its
    // error.
    app.racket.spare_runner.reset();
    if (!app.racket.backend) return;
    if (auto p = spawn_runner(*app.racket.backend)) app.racket.spare_runner.emplace(std::move(*p));
}

Result<RunnerProcess> take_runner(App& app) {
    RacketState& r = app.racket;
    if (!r.backend) return fail("Racket is not ready.");
    // The spare is moved out of its slot before start_spare_runner, which resets that slot, is
    // called below. Otherwise the process about to be handed out would be ended.
    std::optional<RunnerProcess> spare = std::exchange(r.spare_runner, std::nullopt);
    // A spare may have ended while it waited, so a dead one is discarded and a new process started
    // in its place.
    if (spare && !spare->is_running()) spare.reset();
    Result<RunnerProcess> out = spare ? Result<RunnerProcess>(std::move(*spare)) : spawn_runner(*r.backend);
    start_spare_runner(app);
    return out;
}

namespace {

void handle_run_event_in(App& app, DocSet docs, std::size_t index, RunEvent event) {
    if (index >= docs.documents.size()) return;
    if (std::getenv("NORVALEN_TRACE")) {
        const std::string line = fmt::format("run event: {}\n", fmt_debug(event));
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    // The old highlight goes from all the documents because a pause may have been shown in another
    // module. This has to come before the dispatch: after it, the mark that on_paused just added
    // would be removed too.
    if (std::holds_alternative<run_event::Paused>(event) || std::holds_alternative<run_event::Resumed>(event) ||
        std::holds_alternative<run_event::Ready>(event) || std::holds_alternative<run_event::Terminated>(event))
        remove_pause_marks(docs.documents);

    OpenDocument& doc = docs.documents[index];
    RacketDocState& r = doc.racket;
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, run_event::Started>) {
                // Only the first version reported is kept. The crash report is given it before the
                // string is moved away.
                if (!app.racket.racket_version) {
                    app::note_crash_racket_version(e.racket_version);
                    app.racket.racket_version = std::move(e.racket_version);
                }
            } else if constexpr (std::is_same_v<E, run_event::Output>) {
                on_output(app, doc, e);
            } else if constexpr (std::is_same_v<E, run_event::Value>) {
                on_value(app, doc, e);
            } else if constexpr (std::is_same_v<E, run_event::Error>) {
                // The recording gets the message first, because on_error moves the report into the
                // transcript.
                viz_run_failed(r, e.report.message);
                on_error(doc, e);
            } else if constexpr (std::is_same_v<E, run_event::Tests>) {
                on_tests(app, doc, e);
            } else if constexpr (std::is_same_v<E, run_event::Coverage>) {
                on_coverage(doc, e);
            } else if constexpr (std::is_same_v<E, run_event::Profile>) {
                r.last_profile = std::move(e.report);
                reveal(app, docs, PanelItem::Kind::Profiler);
            } else if constexpr (std::is_same_v<E, run_event::Paused>) {
                on_paused(app, docs, index, e);
            } else if constexpr (std::is_same_v<E, run_event::Resumed>) {
                r.debug_pause.reset();
            } else if constexpr (std::is_same_v<E, run_event::InputWanted>) {
                r.waiting_for_input = true;
                r.input.focus_requested = true;
            } else if constexpr (std::is_same_v<E, run_event::Completions>) {
                // Never asked for: the editor completes from the server's words.
            } else if constexpr (std::is_same_v<E, run_event::Ready>) {
                // The flags are cleared before the queue is sent, because send_pending sets
                // running again for each text that goes out.
                r.running = r.definitions_running = r.waiting_for_input = false;
                r.debug_pause.reset();
                send_pending(doc);
            } else if constexpr (std::is_same_v<E, run_event::Memory>) {
                // While a memory limit pause stands, ordinary readings are ignored, so the figure
                // shown stays the one that hit the limit.
                if (!r.memory_pause) r.memory_mb = e.mb;
            } else if constexpr (std::is_same_v<E, run_event::MemoryLimit>) {
                r.memory_mb = e.mb;
                r.memory_pause = std::pair{e.mb, e.limit};
                r.transcript_changed = true;
                reveal(app, docs, PanelItem::Kind::Interactions);
            } else if constexpr (std::is_same_v<E, run_event::Exit>) {
                std::string text = fmt::format("Program exited with code {}.", e.code);
                // The recording takes its closing statement before the text is moved into the
                // transcript.
                viz_run_ended(r, text);
                r.push_transcript(transcript::Notice{std::move(text)});
                r.running = false;
            } else if constexpr (std::is_same_v<E, run_event::Log>) {
                // Once the log is full, further records are dropped and the earliest ones stay.
                if (r.log.size() < kMaxLogRecords)
                    r.log.push_back(LogRecord{std::move(e.level), std::move(e.topic), std::move(e.message)});
            } else if constexpr (std::is_same_v<E, run_event::VizStart>) {
                // Saved before emplace destroys the old state, then put back below. The recording
                // uses this text when there is one and otherwise the buffer's present text.
                std::optional<std::string> run_text = r.viz ? std::move(r.viz->run_text) : std::nullopt;
                r.viz.emplace();
                visualizer::VizRecording& recording = r.viz->recording;
                recording.max_steps = e.max_steps;
                recording.as_ids = e.as_ids;
                visualizer::set_source_text(recording, run_text ? *run_text : doc.editor.document.buffer.text());
                r.viz->run_text = std::move(run_text);
            } else if constexpr (std::is_same_v<E, run_event::VizStepEvent>) {
                // Steps that come without an open recording, or without content, are ignored.
                if (r.viz && e.step) visualizer::record_step(r.viz->recording, std::move(*e.step));
            } else if constexpr (std::is_same_v<E, run_event::VizEnd>) {
                if (r.viz) {
                    r.viz->recording.finished = true;
                    r.viz->recording.truncated = e.truncated;
                }
            } else if constexpr (std::is_same_v<E, run_event::Terminated>) {
                on_terminated(doc, e);
            }
        },
        event);
}

std::size_t drain_runner_events_in(App& app, DocSet docs, std::size_t index, DrainBudget budget) {
    const auto began = Clock::now();
    std::size_t handled = 0;
    while (handled < budget.max_events && index < docs.documents.size()) {
        // Time is checked before each event, so one slow event can overrun the budget but no other
        // starts after it. The repaint asks for another frame, in which the remaining events can
        // be read.
        if (Clock::now() - began >= budget.max_time) {
            if (app.gui) app.gui->request_repaint();
            break;
        }
        // Looked up again on each pass, since handling the previous event may have emptied the
        // slot, as Terminated does.
        auto& runner = docs.documents[index].racket.runner;
        if (!runner) break;
        auto event = runner->try_next_event();
        if (!event) break;
        handle_run_event_in(app, docs, index, std::move(*event));
        ++handled;
    }
    return handled;
}

void handle_stepper_events_of(OpenDocument& doc, std::vector<StepperEvent> events) {
    auto& stepper = doc.racket.stepper;
    if (!stepper) return;
    StepperState& s = *stepper;
    // Remembered before the batch so that only the arrival of the first steps moves the highlight;
    // later batches leave the user's current step and scroll position alone.
    const bool had_step = !s.steps.empty();
    const bool trace = std::getenv("NORVALEN_TRACE") != nullptr;
    for (StepperEvent& event : events) {
        if (trace) {
            const std::string line = fmt::format("stepper event: {}\n", fmt_debug(event));
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, Step> || std::is_same_v<E, stepper_event::StepError>) {
                    // step_images runs parallel to steps, one entry for each record, so both must
                    // grow together. The images are read before the record is moved.
                    s.step_images.push_back(images_of(e.images));
                    s.steps.emplace_back(std::move(e));
                } else if constexpr (std::is_same_v<E, stepper_event::Error>) {
                    s.error = std::move(e.message);
                } else if constexpr (std::is_same_v<E, stepper_event::Paused>) {
                    s.paused = true;
                } else if constexpr (std::is_same_v<E, stepper_event::Finished>) {
                    s.finished = true;
                } else if constexpr (std::is_same_v<E, stepper_event::Terminated>) {
                    // Output that ends before "finished" is a stepper that died,
                    // whatever it sent before: it is not waiting for "more".
                    if (!s.finished && !s.error)
                        s.error = has_visible_text(e.stderr_text) ? e.stderr_text : std::string(kStepperStopped);
                    s.finished = true;
                    s.paused = false;
                }
            },
            event);
    }
    // The process is let go only after the whole batch is handled, so events that follow
    // "finished" in the same batch still count.
    if (s.finished) s.process.reset();
    if (!had_step && !s.steps.empty()) highlight_stepper_step(doc);
}

void drain_stepper_events_of(OpenDocument& doc) {
    auto& stepper = doc.racket.stepper;
    if (!stepper || !stepper->process) return;
    handle_stepper_events_of(doc, transport::drain_stepper_events(*stepper->process));
}

}  // namespace

void handle_run_event(App& app, std::size_t index, RunEvent event) {
    handle_run_event_in(app, current_docs(app), index, std::move(event));
}

std::size_t drain_runner_events(App& app, std::size_t index, DrainBudget budget) {
    return drain_runner_events_in(app, current_docs(app), index, budget);
}

void handle_stepper_events(App& app, std::size_t index, std::vector<StepperEvent> events) {
    if (index < app.documents.size()) handle_stepper_events_of(app.documents[index], std::move(events));
}

void drain_stepper_events(App& app, std::size_t index) {
    if (index < app.documents.size()) drain_stepper_events_of(app.documents[index]);
}

void highlight_stepper_step(OpenDocument& doc) {
    auto& stepper = doc.racket.stepper;
    if (!stepper) return;
    StepperState& s = *stepper;
    EditorView& view = doc.editor;
    // Set even when no mark results, so that clear_hidden_stepper_marks knows to look at this
    // document once its stepper is no longer shown.
    s.highlight_shown = true;
    remove_marks(view, kStepperMark);
    if (s.current >= s.steps.size()) return;
    const auto span = before_span(s.steps[s.current]);
    if (!span) return;
    const std::uint64_t len = view.document.buffer.len_chars();
    const auto [from, to] = racket::PositionMap(view.document.buffer.text()).span_to_editor(span->pos, span->span);
    // The text may have become shorter since the stepper started, so both ends are held within the
    // present length.
    const std::uint64_t start = std::min(from, len);
    view.marks.push_back(Mark{start, std::min(to, len), kStepperMark});
    reveal_at_third(view, start);
}

void clear_hidden_stepper_marks(App& app) {
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        if (app.stepper_shown_for == i) continue;
        OpenDocument& doc = app.documents[i];
        // The flag makes this cheap to call repeatedly: once a hidden stepper's marks are gone,
        // the document is skipped until highlight_stepper_step sets it again.
        if (!doc.racket.stepper || !doc.racket.stepper->highlight_shown) continue;
        doc.racket.stepper->highlight_shown = false;
        remove_marks(doc.editor, kStepperMark);
    }
}

void reveal_at_third(EditorView& view, std::uint64_t start) {
    // A row height not yet known would divide by zero below, so 1 stands in; an unknown view
    // height likewise counts as 0.
    const float h = view.row_height > 0 ? view.row_height : 1.0f;
    const float v = std::isfinite(view.text_bottom) && std::isfinite(view.area_min.y)
                        ? std::max(0.0f, view.text_bottom - view.area_min.y)
                        : 0.0f;
    const auto line = static_cast<double>(view.document.buffer.char_to_line(start));
    const double first = std::floor(view.scroll.y / h);
    const double rows = std::floor(v / h);
    if (first <= line && line <= first + std::max(rows - 2, 0.0)) return;
    view.scroll.y = static_cast<float>(std::max(0.0, line * h - 0.35 * v));
}

void release_dropped_images(App& app, RacketDocState& r) {
    if (const auto& release = app.racket.runner_services.release_output_image)
        for (std::uint64_t id : r.dropped_images) release(id);
    // The list is emptied even when no release function is installed, so it cannot grow without
    // end and no id is released twice.
    r.dropped_images.clear();
}

void pump_runners(App& app) {
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        drain_runner_events(app, i);
        drain_stepper_events(app, i);
        // Comes after both drains, so pictures dropped while handling this round's events are
        // released in the same round.
        release_dropped_images(app, app.documents[i].racket);
    }
    // A program in a parked tab runs on: unread, its full channel would
    // stop it until the tab came back.
    for (std::size_t t = 0; t < app.project_tabs.size(); ++t) {
        // The current tab's documents were served above through app.documents.
        if (t == app.current_project) continue;
        ProjectTab& tab = app.project_tabs[t];
        const DocSet parked{tab.documents, tab.active, false};
        for (std::size_t i = 0; i < tab.documents.size(); ++i) {
            drain_runner_events_in(app, parked, i, {});
            drain_stepper_events_of(tab.documents[i]);
            release_dropped_images(app, tab.documents[i].racket);
        }
    }
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> test_form_ranges(Document& doc) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    auto outline = doc.outline();
    const TokenView tokens = doc.token_view();
    for (const OutlineItem& item : *outline) {
        if (item.kind != OutlineKind::Test) continue;
        // The pair holds token indexes, so the range runs from the opening bracket's start to the
        // closing bracket's end. An item without a matching pair, such as a form still being
        // typed, gets one character.
        if (auto pair = sexp::bracket_pair_at(tokens, item.start))
            out.emplace_back(tokens[pair->first].start, tokens[pair->second].end);
        else
            out.emplace_back(item.start, item.start + 1);
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> merge_uncovered(
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans, std::uint64_t text_len) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& [pos, span] : spans) {
        // Input pairs are start and length, output pairs start and end. With a text of 18, (10,5),
        // (0,3) and (12,8) become 10..15, 0..3 and 12..18, which merge to 0..3 and 10..18. Empty
        // spans and those beyond the text fall out.
        const std::uint64_t end = std::min(saturating_add(pos, span), text_len);
        if (pos < end) ranges.emplace_back(pos, end);
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& r : ranges) {
        // Sorting by start means only the last merged range can meet the next one. The <= also
        // joins ranges that merely touch, and the maximum keeps a longer range from being cut by
        // one inside it.
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

std::string last_lines(std::string_view text, std::size_t n) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        // A carriage return is removed only in front of a line feed; one at the very end of the
        // text stays.
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    // A final line feed leaves an empty last line that counts: the last 2 lines of "a\nb\n" are
    // "b" and "", giving "b\n". Fewer lines than asked for gives them all.
    const std::size_t from = lines.size() > n ? lines.size() - n : 0;
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

std::vector<std::uint64_t> breakpoint_positions(EditorView& view) {
    const Buffer& b = view.document.buffer;
    const racket::PositionMap positions(b.text());
    std::vector<std::uint64_t> out;
    for (std::uint64_t line : view.breakpoints) {
        // A breakpoint on a line that no longer exists is left out, so the result can be shorter
        // than the set of breakpoints.
        if (line >= b.len_lines()) continue;
        out.push_back(positions.to_racket(b.line_to_char(line) + b.line_indent(line)));
    }
    return out;
}

// Only files a program can require travel with a debug run: an open 5 MB
// log would fail the whole run on the command's size limit.
bool is_racket_source_path(std::string_view path) {
    // Searching for separators along with the dot keeps a dot in a folder name from counting:
    // "a.rkt/notes" stops at the slash and fails, while "Main.RKT" passes after lowering.
    const std::size_t dot = path.find_last_of("./\\");
    if (dot == std::string_view::npos || path[dot] != '.') return false;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "rkt" || ext == "ss" || ext == "scm" || ext == "rktl";
}

std::vector<DebugModule> collect_debug_modules(App& app, std::size_t index) {
    std::vector<DebugModule> out;
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        OpenDocument& d = app.documents[i];
        // Leaves out the document being run, those without a path and those that are not Racket
        // sources.
        if (i == index || !d.path || !is_racket_source_path(*d.path)) continue;
        // The source is the editor's present text, unsaved changes included, with the header in
        // front. Breakpoints are counted in the text without the header, so the offset has to
        // travel with them.
        auto [source, offset] = lang::with_metadata_header_counted(d.language, d.teaching_settings, d.path,
                                                                   d.editor.document.buffer.text());
        out.push_back(DebugModule{*d.path, std::move(source), offset, breakpoint_positions(d.editor)});
    }
    return out;
}

}  // namespace nv::racket_ui
