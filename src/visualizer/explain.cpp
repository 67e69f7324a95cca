/*
 * Turns one recorded step of a running program into an Explanation: a headline, detail lines, a
 * list of evaluated expressions and the step's source text. explain_step builds an ExplainContext
 * of lookup tables once, then picks a builder by the step's kind. The builders re-read source
 * ranges as s-expressions, put them into words through describe_value, and pair them with recorded
 * values. What a caller still has to do after a call returns is worked out separately, by
 * waiting_segments and pending_segments over the whole parsed program. step_summary runs last,
 * because it condenses the finished Explanation by recognising the shape of its lines.
 */
#include "visualizer/explain.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "util/utf8.h"
#include "visualizer/code_runs.h"

namespace nv::visualizer::explain {

namespace {

using sexp::SexpNode;

ExplainLine plain(std::string text) { return {piece::Plain{std::move(text)}}; }

void append(ExplainLine& to, const ExplainLine& from) { to.insert(to.end(), from.begin(), from.end()); }

bool is_space(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v'; }

// White space runs as single spaces, none at the ends.

std::optional<SexpNode> read_form(const ExplainContext& cx, const std::optional<std::uint64_t>& pos, std::uint64_t span) {
    // A missing position gives no form, so a caller that holds a form may dereference the same
    // position. Offsets in the parsed node count from the start of the text read here, not from
    // the start of the program.
    if (!pos) return std::nullopt;
    const std::u32string text = cx.reader(*pos, span);
    std::size_t i = 0;
    return sexp::parse_datum(text, i);
}

// The head of a list form when it is an atom, else empty.
std::string_view head_of(const SexpNode& form) {
    // The view points into the node's own text, so the form has to outlive it. Callers treat an
    // empty result as "not a named call", which covers atoms, empty lists and lists whose head is
    // itself a list.
    if (!form.is_list() || form.items.empty() || !form.items.front().is_atom()) return {};
    return form.items.front().text;
}

// A step without a name is shown as a lambda sign, so headlines have something to print for
// anonymous functions.
std::string step_name(const VizStep& step) { return step.name.value_or("\u03bb"); }

ExplainPiece value_or_nothing(const ExplainContext& cx, const std::optional<VizRef>& v) {
    if (!v) return piece::Plain{"nothing"};
    return value_piece(cx.recording, cx.step, *v);
}

// The tag is passed for its type alone and its contents are ignored. Callers use this to spot
// phrases that are just a literal or just raw code, where spelling them out would tell the reader
// nothing new.
bool is_single(const ExplainLine& phrase, auto tag) {
    return phrase.size() == 1 && std::holds_alternative<decltype(tag)>(phrase.front());
}

ExplainLine describe_atom(const ExplainContext& cx, const std::string& t) {
    // Booleans are normalised to one spelling per recording, so "#t", "true" and "#true" in the
    // source all read the same as each other in the explanation.
    if (t == "#t" || t == "true" || t == "#true") return {piece::Value{cx.recording.as_ids ? "true" : "#true"}};
    if (t == "#f" || t == "false" || t == "#false") return {piece::Value{cx.recording.as_ids ? "false" : "#false"}};
    if (t == "'()" || t == "null" || t == "empty") return {piece::Value{"empty"}};
    // An empty atom yields a zero character, which avoids calling front() on an empty string and
    // matches none of the character tests below.
    const char c = t.empty() ? '\0' : t.front();
    // The cast matters because isdigit is undefined for negative char values, which bytes of UTF-8
    // text can be. Text such as -5 passes none of these first-character tests and goes on to
    // reads_as_decimal; what that rejects too is taken as a name.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '"' || c == '#' || c == '\'') return {piece::Value{t}};
    if (reads_as_decimal(t)) return {piece::Value{t}};
    return {piece::Name{t}};
}

// Heads written between their operands, so (+ a b c) reads "a + b + c". describe_value tests this
// list before comparison_words, which is why (< a b) reads "a < b" there while a question headline
// says "less than".
constexpr std::array<std::string_view, 9> kInfix = {"*", "+", "<", "=", ">", "/", "-", "<=", ">="};

// Forms where waiting_segments stops climbing, since the text around a pending call is only built
// from ordinary calls. The declared size has to equal the number of entries: a larger one would
// still compile and add empty names at the end.
constexpr std::array<std::string_view, 31> kSpecialHeads = {
    "define",      "define-struct", "define-values", "cond",         "if",           "else",
    "and",         "or",            "when",          "unless",       "local",        "let",
    "let*",        "letrec",        "lambda",        "\u03bb",       "begin",        "begin0",
    "set!",        "case",          "match",         "quote",        "quasiquote",   "check-expect",
    "check-within", "check-error",  "check-random",  "check-satisfied", "check-member-of", "check-range",
    "time"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view h) {
    return std::find(names.begin(), names.end(), h) != names.end();
}

// Joins neighbouring text segments, so "(", "+", " ", "1", " ", gap, ")" becomes "(+ 1 ", gap,
// ")". Values and gaps are kept apart and end a run of text.
void merge_texts(std::vector<PendingSegment>& segments) {
    std::vector<PendingSegment> out;
    for (auto& s : segments) {
        auto* t = std::get_if<segment::Text>(&s);
        auto* last = out.empty() ? nullptr : std::get_if<segment::Text>(&out.back());
        if (t && last) last->text += t->text;
        else out.push_back(std::move(s));
    }
    segments = std::move(out);
}

std::optional<std::vector<PendingSegment>> waiting_text_of(const ExplainContext& cx, bool from_frame,
                                                           std::size_t index) {
    return waiting_segments(cx.recording, cx.step, from_frame, index);
}

// The same position and length pair that eval_lines compares against, used to leave out the
// evaluation of the step's own expression.
std::optional<std::pair<std::uint64_t, std::uint64_t>> own_range(const VizStep& step) {
    if (!step.pos) return std::nullopt;
    return std::pair{*step.pos, step.span};
}

// Indexes rather than frames are returned because callers also look at the neighbours in
// step.frames, including replaced ones. Order is kept, so the last index is the running call and
// the one before it is the nearest frame still waiting.
std::vector<std::size_t> live_frames(const VizStep& step) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < step.frames.size(); ++i)
        if (!step.frames[i]->replaced) out.push_back(i);
    return out;
}

// Undoes a ", " join: "f, g" gives f and g. Text without a separator comes back whole, and an
// empty string gives one empty name, so the result has at least one entry.
std::vector<std::string> split_names(const std::string& joined) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = joined.find(", ", from);
        out.push_back(joined.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 2;
    }
}

// "a, b and c" over names.
ExplainLine name_list(const std::vector<std::string>& names) {
    std::vector<ExplainLine> phrases;
    for (const auto& n : names) phrases.push_back({piece::Name{n}});
    return join_and(phrases);
}

void explain_call(const ExplainContext& cx, Explanation& ex) {
    const VizStep& step = cx.step;
    const std::string name = step_name(step);
    const auto live = live_frames(step);
    const VizFrame* callee = live.empty() ? nullptr : step.frames[live.back()].get();
    std::optional<std::size_t> caller_at;
    if (live.size() >= 2) caller_at = live[live.size() - 2];
    // A replaced frame directly below the running one means that frame handed its place over. With
    // frames main, f (replaced), g, the live indexes are 0 and 2, so the caller is first taken as
    // main and then corrected to f at index 1.
    const bool tail = !live.empty() && live.back() > 0 && step.frames[live.back() - 1]->replaced;
    if (tail) caller_at = live.back() - 1;
    const VizFrame* caller = caller_at ? step.frames[*caller_at].get() : nullptr;

    bool recursive = false;
    if (!caller) {
        ex.headline = {piece::Plain{"The program calls "}, piece::Name{name}};
    } else if (caller->name == name) {
        recursive = true;
        ex.headline = {piece::Name{name}, piece::Plain{tail ? " calls itself again (a tail call)" : " calls itself"}};
    } else {
        ex.headline = {piece::Name{caller->name}, piece::Plain{" calls "}, piece::Name{name}};
    }

    ex.lines = random_lines(cx);
    if (callee) {
        const auto form = read_form(cx, callee->pos, callee->span);
        // Only the first nargs variables are parameters; the smaller count guards against a frame
        // that holds fewer variables than arguments.
        const std::size_t n = std::min<std::size_t>(callee->vars.size(), callee->nargs);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& [var, value] = callee->vars[i];
            ExplainLine line = {piece::Name{var}, piece::Plain{" is "}, value_piece(cx.recording, step, value)};
            // Item 0 is the function, so argument i sits at item i + 1. The size test covers
            // source that shows fewer arguments than the frame recorded.
            if (form && form->is_list() && form->items.size() > i + 1) {
                const SexpNode& arg = form->items[i + 1];
                const ExplainLine phrase = describe_value(cx, arg);
                const bool same_name = arg.is_atom() && arg.text == var;
                // The source of an argument is added only when it says something beyond the value.
                // A recursive call with argument (- n 1) gives "n is 2, which was n - 1 in the
                // previous call", while a literal, raw code or a variable of the same name leaves
                // plain "n is 2". The past wording is needed because n in the phrase means the old
                // n.
                if (!is_single(phrase, piece::Value{}) && !is_single(phrase, piece::Code{}) && !same_name) {
                    line.push_back(piece::Plain{recursive ? ", which was " : ", which is "});
                    append(line, phrase);
                    if (recursive) line.push_back(piece::Plain{" in the previous call"});
                }
            }
            ex.lines.push_back(std::move(line));
        }
    }

    // Tail calls come first because nothing is left waiting in the frame they replace. Setting
    // tail also sets caller_at, so caller can be dereferenced in this branch.
    if (tail) {
        if (recursive)
            ex.lines.push_back(plain(
                "A tail call: the new call takes the old one's place, since the old one would only pass its result on"));
        else
            ex.lines.push_back({piece::Plain{"A tail call: it takes over from "}, piece::Name{caller->name},
                                piece::Plain{", which would only pass its result on"}});
    } else if (caller) {
        // Without a tail call the frame after caller_at is the running call itself, which is the
        // one waiting_segments takes as the gap. No line is added when the call isn't an argument
        // of an ordinary call.
        if (auto w = waiting_text_of(cx, true, *caller_at))
            ex.lines.push_back({piece::Plain{"When it returns, "}, piece::Name{caller->name},
                                piece::Plain{" goes on with "}, piece::Code{segments_text(*w)}});
    } else if (auto w = waiting_text_of(cx, false, 0)) {
        ex.lines.push_back(
            {piece::Plain{"When it returns, the top level goes on with "}, piece::Code{segments_text(*w)}});
    }
    ex.evals = eval_lines(cx, std::nullopt);
}

void explain_return(const ExplainContext& cx, Explanation& ex) {
    const VizStep& step = cx.step;
    ex.headline = {piece::Name{step_name(step)}, piece::Plain{" returns "}, value_or_nothing(cx, step.value)};
    ex.lines = random_lines(cx);
    if (step.value)
        for (auto& l : constructor_lines(cx, step.value)) ex.lines.push_back(std::move(l));
    // Returning pops the last live frame, so fewer than two live frames means the result goes to
    // the top level.
    const auto live = live_frames(step);
    ExplainLine back;
    std::optional<std::vector<PendingSegment>> waiting;
    const bool top = live.size() < 2;
    if (top) {
        back = plain("Back to the top level");
        waiting = waiting_text_of(cx, false, 0);
    } else {
        // The frame after this caller may be a replaced one, and that is what's wanted: its
        // position is the call written in the caller's code. If main calls f and f tail calls g,
        // then on g's return the gap in main is the call to f.
        const std::size_t caller = live[live.size() - 2];
        back = {piece::Plain{"Back to "}, piece::Name{step.frames[caller]->name},
                piece::Plain{", which was waiting for this result"}};
        waiting = waiting_text_of(cx, true, caller);
    }
    if (waiting) {
        // The comma differs because the caller's wording already ends in "which was waiting for
        // this result" and runs straight on.
        back.push_back(piece::Plain{top ? ", to finish " : " to finish "});
        back.push_back(piece::Code{segments_text(*waiting)});
    }
    ex.lines.push_back(std::move(back));
    // The step's own range is left out because the headline already states what that expression
    // returned.
    ex.evals = eval_lines(cx, own_range(step));
}

void explain_define(const ExplainContext& cx, Explanation& ex) {
    const VizStep& step = cx.step;
    const std::string name = step_name(step);
    const auto names = split_names(name);
    const auto global = [&](const std::string& n) -> const VizRef* {
        for (const auto& g : step.globals)
            if (g.first == n) return &g.second;
        return nullptr;
    };
    // Function wording is used only if every defined name is found among the globals with the kind
    // "fn". One missing name, one other value or an empty list of globals selects the value
    // wording instead.
    const bool functions = !step.globals.empty() && std::all_of(names.begin(), names.end(), [&](const std::string& n) {
        const VizRef* v = global(n);
        const auto* p = v ? std::get_if<VizPrimRef>(v) : nullptr;
        return p && p->k == "fn";
    });
    if (functions) {
        ex.headline = plain(names.size() == 1 ? "Defining the function " : "Defining the functions ");
        append(ex.headline, name_list(names));
        ex.lines.push_back(plain("A function's body runs each time it's called"));
    } else {
        ex.headline = {piece::Plain{"Defining "}, piece::Name{name}};
        for (const auto& [g, v] : step.globals)
            if (std::find(names.begin(), names.end(), g) != names.end())
                ex.lines.push_back({piece::Name{g}, piece::Plain{" is "}, value_piece(cx.recording, step, v)});
        // Passing no value lists each constructor call of this step, whereas explain_return asks
        // only for those that built the returned value.
        for (auto& l : constructor_lines(cx, std::nullopt)) ex.lines.push_back(std::move(l));
    }
    ex.evals = eval_lines(cx, std::nullopt);
}

// Builds a headline such as "Is n less than 3?  Yes", then a "Here n is 2" line with the values
// behind the question, then a line on what the answer leads to. step_summary depends on both the
// Answer piece and the leading "Here ".
void explain_question(const ExplainContext& cx, Explanation& ex) {
    const VizStep& step = cx.step;
    std::optional<bool> answer;
    if (const auto* p = step.value ? std::get_if<VizPrimRef>(&*step.value) : nullptr)
        answer = !(p->v == "false" || p->v == "#false");
    const auto form = read_form(cx, step.pos, step.span);
    if (!form) {
        ex.headline = plain("A question");
    } else {
        const std::string_view head = head_of(*form);
        // A comparison needs the head and two operands, a type test the head and one. Other
        // shapes, and heads without known words, fall back to "Is ... true?".
        const auto words = form->is_list() && form->items.size() == 3 && !head.empty() ? comparison_words(head)
                                                                                       : std::nullopt;
        const auto type = !words && form->is_list() && form->items.size() == 2 && !head.empty()
                              ? describe_type(cx.recording, head)
                              : std::nullopt;
        ex.headline = plain("Is ");
        if (words) {
            append(ex.headline, describe_value(cx, form->items[1]));
            ex.headline.push_back(piece::Plain{fmt::format(" {} ", *words)});
            append(ex.headline, describe_value(cx, form->items[2]));
            ex.headline.push_back(piece::Plain{"?"});
        } else if (type) {
            append(ex.headline, describe_value(cx, form->items[1]));
            ex.headline.push_back(piece::Plain{fmt::format(" {}?", *type)});
        } else {
            append(ex.headline, describe_value(cx, *form));
            ex.headline.push_back(piece::Plain{" true?"});
        }
    }
    if (answer) {
        ex.headline.push_back(piece::Plain{"  "});
        ex.headline.push_back(piece::Answer{*answer});
    }

    if (form) {
        // For a list the operands are explained one by one, without the head; a bare atom such as
        // a variable is its own single operand.
        std::vector<const SexpNode*> items;
        if (form->is_list())
            for (std::size_t i = 1; i < form->items.size(); ++i) items.push_back(&form->items[i]);
        else
            items.push_back(&*form);
        std::vector<ExplainLine> clauses;
        for (const SexpNode* item : items) {
            ExplainLine phrase = describe_value(cx, *item);
            // Literals are skipped, since "3 is 3" explains nothing.
            if (is_single(phrase, piece::Value{})) continue;
            const VizRef* value = nullptr;
            // Offsets inside the form count from where it was read.
            auto hit = cx.eval_values.find({*step.pos + item->start, item->end - item->start});
            if (hit != cx.eval_values.end()) value = &hit->second;
            // A recorded evaluation at the exact source range wins, as it belongs to this very
            // occurrence. The lookup by name is a fallback for atoms, and operands found in
            // neither place are left out of the line.
            if (!value && item->is_atom()) {
                auto b = cx.bindings.find(item->text);
                if (b != cx.bindings.end()) value = &b->second;
            }
            if (!value) continue;
            phrase.push_back(piece::Plain{" is "});
            phrase.push_back(value_piece(cx.recording, step, *value));
            clauses.push_back(std::move(phrase));
        }
        if (!clauses.empty()) {
            ExplainLine here = plain("Here ");
            append(here, join_and(clauses));
            ex.lines.push_back(std::move(here));
        }
    }

    if (answer && step.pos) {
        // Looks back at most 12 characters, fewer near the start so that the unsigned subtraction
        // can't wrap: position 5 reads characters 0 to 4. That leaves room for "(if" and up to
        // nine white space characters; with more between them no branch line is produced.
        const std::uint64_t from = *step.pos >= 12 ? *step.pos - 12 : 0;
        std::u32string before = cx.reader(from, *step.pos - from);
        while (!before.empty() && is_space(before.back())) before.pop_back();
        std::string text;
        // After trailing space is removed, "(if" means the question is an if test, and a bare
        // opening bracket means it opens a cond clause. The if test can't be confused with the
        // second case because it ends in a letter.
        if (before.ends_with(U"(if"))
            text = *answer ? "so if takes its then-branch" : "so if takes its else-branch";
        else if (!before.empty() && (before.back() == U'(' || before.back() == U'['))
            text = *answer ? "so cond uses this clause's answer" : "so cond moves on to the next clause";
        if (!text.empty()) {
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            ex.lines.push_back(plain(std::move(text)));
        }
    }
    ex.evals = eval_lines(cx, own_range(step));
}

}  // namespace

std::string squeeze_space(std::u32string_view text) {
    std::u32string out;
    bool gap = false;
    for (char32_t c : text) {
        if (is_space(c)) {
            // White space is only remembered here and written when another character follows, so
            // trailing space vanishes. Testing out drops leading space too: "  a \n b " becomes "a
            // b".
            gap = !out.empty();
            continue;
        }
        if (gap) out += U' ';
        gap = false;
        out += c;
    }
    return utf8::encode(out);
}

ExplainContext make_context(const VizRecording& recording, const VizStep& step, const SourceReader& reader) {
    // The tables start empty and are filled below, all with insert_or_assign, so a later entry
    // replaces an earlier one with the same key.
    ExplainContext cx{recording, step, reader, {}, {}, {}};
    for (const auto& e : step.evals)
        if (e.pos && e.value) cx.eval_values.insert_or_assign(std::pair{*e.pos, e.span}, *e.value);
    for (const auto& [n, v] : step.globals) cx.bindings.insert_or_assign(n, v);
    // Globals went in first, so the variables of the innermost live frame overwrite globals of the
    // same name, as shadowing requires. The loop stops after that one frame because callers'
    // variables aren't in scope for the running code.
    for (auto it = step.frames.rbegin(); it != step.frames.rend(); ++it) {
        if ((*it)->replaced) continue;
        for (const auto& [n, v] : (*it)->vars) cx.bindings.insert_or_assign(n, v);
        break;
    }
    // Maps accessor names to fields, so that posn-x leads to x and (posn-x p) can read "p's x".
    for (const auto& [s, fields] : recording.struct_fields)
        for (const auto& f : fields) cx.accessors.insert_or_assign(fmt::format("{}-{}", s, f), f);
    return cx;
}

// The returned reader holds a reference to the recording, which therefore has to outlive it.
SourceReader recording_reader(const VizRecording& recording) {
    return [&recording](std::uint64_t start, std::uint64_t length) -> std::u32string {
        const std::u32string& s = recording.source;
        // substr throws when the start lies past the end, so such reads give empty text instead.
        // The check also keeps the subtraction below from wrapping; with 10 characters, start 8
        // and length 5 yields the last two.
        if (start >= s.size()) return {};
        return s.substr(start, std::min<std::uint64_t>(length, s.size() - start));
    };
}

std::string piece_text(const ExplainPiece& p) {
    if (const auto* a = std::get_if<piece::Answer>(&p)) return a->yes ? "Yes" : "No";
    return std::visit(
        [](const auto& x) -> std::string {
            // Piece types without a text member give an empty string. Answer is handled earlier
            // because its words come from a flag.
            if constexpr (requires { x.text; }) return x.text;
            else return {};
        },
        p);
}

std::string pieces_text(const ExplainLine& pieces) {
    std::string out;
    for (const auto& p : pieces) out += piece_text(p);
    return out;
}

// Objects are described as of the given step and keep their id in the piece. Primitives show their
// recorded text, except that the kind "empty" is shown by that word whatever its text is.
ExplainPiece value_piece(const VizRecording& recording, const VizStep& step, const VizRef& value) {
    if (const auto* o = std::get_if<VizObjectRef>(&value))
        return piece::Object{recording.describe_ref(value, step.index), o->id};
    const auto& p = std::get<VizPrimRef>(value);
    return piece::Value{p.k == "empty" ? "empty" : p.v};
}

// Recurses through the operands, trying accessors, constructors, type tests, infix operators and
// fixed phrases in that order, and falls back to the code itself. The fallback is a single Code
// piece, which callers detect with is_single. The order matters where a head fits several rules.
ExplainLine describe_value(const ExplainContext& cx, const SexpNode& form) {
    if (form.is_atom()) return describe_atom(cx, form.text);
    const std::string h(head_of(form));
    // The number of operands, with the head not counted. The empty test keeps the subtraction from
    // wrapping on an empty list.
    const std::size_t n = form.items.empty() ? 0 : form.items.size() - 1;
    const auto arg = [&](std::size_t i) { return describe_value(cx, form.items[i + 1]); };
    const auto code = [&] { return ExplainLine{piece::Code{sexp::node_text(form)}}; };
    if (h.empty()) return code();
    ExplainLine out;
    // Accessors come first so that names defined by the recorded program's structs win over the
    // built-in wording. The operand count is checked as well, so a malformed use is shown as code.
    if (auto acc = cx.accessors.find(h); acc != cx.accessors.end() && n == 1) {
        out = arg(0);
        out.push_back(piece::Plain{fmt::format("'s {}", acc->second)});
        return out;
    }
    if (auto s = constructor_struct(cx.recording, h)) return plain(fmt::format("a new {}", *s));
    if (n == 1) {
        if (auto t = describe_type(cx.recording, h)) {
            out = arg(0);
            out.push_back(piece::Plain{fmt::format(" is {}", *t)});
            return out;
        }
    }
    if (one_of(kInfix, h) && n >= 2) {
        out = arg(0);
        for (std::size_t i = 1; i < n; ++i) {
            out.push_back(piece::Plain{fmt::format(" {} ", h)});
            append(out, arg(i));
        }
        return out;
    }
    // Wraps the first operand in fixed words; empty sides add no piece. It reads operand 0, so it
    // may only be used once n is known to be at least 1.
    const auto around = [&](std::string before, std::string after) {
        ExplainLine l;
        if (!before.empty()) l.push_back(piece::Plain{std::move(before)});
        append(l, arg(0));
        if (!after.empty()) l.push_back(piece::Plain{std::move(after)});
        return l;
    };
    if (n == 1) {
        // Minus with one operand lands here because the infix rule asks for two or more: (- x)
        // reads "minus x" and (- x 1) reads "x - 1".
        if (h == "-") return around("minus ", "");
        if (h == "add1") return around("", " + 1");
        if (h == "sub1") return around("", " - 1");
        if (h == "first" || h == "car") return around("the first item of ", "");
        if (h == "rest" || h == "cdr") return around("the rest of ", "");
        if (h == "length") return around("the length of ", "");
        if (h == "random") return around("a random number below ", "");
        if (h == "not") return around("not (", ")");
    }
    if (n == 2 && h == "cons") {
        out = arg(0);
        out.push_back(piece::Plain{" in front of "});
        append(out, arg(1));
        return out;
    }
    if (n == 2) {
        if (auto w = comparison_words(h)) {
            out = arg(0);
            out.push_back(piece::Plain{fmt::format(" {} ", *w)});
            append(out, arg(1));
            return out;
        }
    }
    return code();
}

// The words have to fit after "is", since they end up both in "n is odd" and in "Is n odd?".
// Predicates of recorded structs are tried before the table, so posn? gives "a posn" when posn is
// a known struct.
std::optional<std::string> describe_type(const VizRecording& recording, std::string_view name) {
    if (name.ends_with('?')) {
        const std::string s(name.substr(0, name.size() - 1));
        if (recording.struct_fields.contains(s)) return fmt::format("a {}", s);
    }
    static const std::map<std::string_view, std::string_view> kTypes = {
        {"odd?", "odd"},         {"even?", "even"},       {"zero?", "zero"},
        {"positive?", "positive"}, {"negative?", "negative"}, {"null?", "empty"},
        {"empty?", "empty"},     {"cons?", "a non-empty list"}, {"pair?", "a non-empty list"},
        {"list?", "a list"},     {"image?", "an image"},  {"false?", "false"},
        {"number?", "a number"}, {"string?", "a string"}, {"symbol?", "a symbol"},
        {"boolean?", "a boolean"}, {"integer?", "an integer"}};
    auto it = kTypes.find(name);
    if (it == kTypes.end()) return std::nullopt;
    return std::string(it->second);
}

// Two-operand comparisons in words that fit after "is". Names outside the table return nothing,
// and callers then choose another wording.
std::optional<std::string> comparison_words(std::string_view name) {
    static const std::map<std::string_view, std::string_view> kWords = {
        {"<", "less than"},        {"=", "equal to"},        {">", "greater than"},
        {"<=", "at most"},         {">=", "at least"},       {"eq?", "equal to"},
        {"eqv?", "equal to"},      {"equal?", "equal to"},   {"char=?", "equal to"},
        {"string=?", "equal to"},  {"symbol=?", "equal to"}, {"string<?", "alphabetically before"},
        {"string>?", "alphabetically after"}};
    auto it = kWords.find(name);
    if (it == kWords.end()) return std::nullopt;
    return std::string(it->second);
}

std::optional<std::string> constructor_struct(const VizRecording& recording, std::string_view name) {
    // The prefix "make-" is five characters long, so make-posn leaves posn. Requiring a recorded
    // struct keeps ordinary functions whose names begin with make- from being taken for
    // constructors.
    if (name.size() < 5 || !name.starts_with("make-")) return std::nullopt;
    std::string s(name.substr(5));
    if (!recording.struct_fields.contains(s)) return std::nullopt;
    return s;
}

ExplainLine join_and(const std::vector<ExplainLine>& phrases) {
    ExplainLine out;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        // The last phrase gets " and " and earlier ones a comma: three phrases read "a, b and c",
        // two read "a and b", one stands alone and none gives an empty line.
        if (i > 0) out.push_back(piece::Plain{i + 1 == phrases.size() ? " and " : ", "});
        append(out, phrases[i]);
    }
    return out;
}

std::vector<ExplainLine> eval_lines(const ExplainContext& cx,
                                    const std::optional<std::pair<std::uint64_t, std::uint64_t>>& left_out) {
    std::vector<ExplainLine> out;
    for (const VizEval& e : cx.step.evals) {
        if (!e.pos || !e.value) continue;
        // Matching needs both position and length, because nested expressions can share a start or
        // an end.
        if (left_out && *left_out == std::pair{*e.pos, e.span}) continue;
        const auto form = read_form(cx, e.pos, e.span);
        if (!form) continue;
        const std::string_view h = head_of(*form);
        // These evaluations have wording of their own in constructor_lines and random_lines, so
        // they are kept out of this general list.
        if (!h.empty() && (constructor_struct(cx.recording, h) || h == "random")) continue;
        ExplainLine line = describe_value(cx, *form);
        // When no wording was found, source arguments are replaced by the recorded argument
        // values, so (f n) with n at 3 reads "(f 3) is ..." and shows what was really passed.
        if (is_single(line, piece::Code{}) && form->is_list()) {
            std::string text = fmt::format("({}", h);
            for (const auto& a : e.args) {
                text += ' ';
                text += cx.recording.describe_ref(a, cx.step.index);
            }
            text += ')';
            line = {piece::Code{std::move(text)}};
        }
        line.push_back(piece::Plain{" is "});
        line.push_back(value_piece(cx.recording, cx.step, *e.value));
        out.push_back(std::move(line));
    }
    return out;
}

// Gives lines such as "It builds a new posn with x 3 and y 4". When built is set, only evaluations
// that produced an equal value are kept.
std::vector<ExplainLine> constructor_lines(const ExplainContext& cx, const std::optional<VizRef>& built) {
    std::vector<ExplainLine> out;
    for (const VizEval& e : cx.step.evals) {
        if (!e.pos) continue;
        const auto form = read_form(cx, e.pos, e.span);
        if (!form || !form->is_list()) continue;
        const std::string_view h = head_of(*form);
        const auto s = h.empty() ? std::nullopt : constructor_struct(cx.recording, h);
        if (!s) continue;
        if (built && (!e.value || !(*e.value == *built))) continue;
        auto names = cx.recording.struct_fields.find(*s);
        const std::size_t nfields = names == cx.recording.struct_fields.end() ? 0 : names->second.size();
        std::vector<ExplainLine> clauses;
        // Arguments and field names are paired by position, and the shorter list ends the pairing.
        for (std::size_t i = 0; i < e.args.size() && i < nfields; ++i)
            clauses.push_back(
                {piece::Name{names->second[i]}, piece::Plain{" "}, value_piece(cx.recording, cx.step, e.args[i])});
        ExplainLine line = plain(fmt::format("It builds a new {} with ", *s));
        append(line, join_and(clauses));
        out.push_back(std::move(line));
    }
    return out;
}

// The index is a cursor owned by the caller and is moved past each evaluation before it is
// examined, so repeated calls yield successive random picks and then nothing.
std::optional<ExplainLine> next_random_line(const ExplainContext& cx, std::size_t& i) {
    while (i < cx.step.evals.size()) {
        const VizEval& e = cx.step.evals[i++];
        if (!e.pos || !e.value) continue;
        const auto form = read_form(cx, e.pos, e.span);
        if (!form || !form->is_list() || head_of(*form) != "random") continue;
        return ExplainLine{piece::Quote{squeeze_space(utf8::decode(sexp::node_text(*form)))}, piece::Plain{" picked "},
                           value_piece(cx.recording, cx.step, *e.value)};
    }
    return std::nullopt;
}

std::vector<ExplainLine> random_lines(const ExplainContext& cx) {
    std::vector<ExplainLine> out;
    std::size_t i = 0;
    while (auto line = next_random_line(cx, i)) out.push_back(std::move(*line));
    return out;
}

// Rebuilds the expression around a pending call with a gap in the call's place. In (define (g x)
// (+ 1 (f x))) with f running, the result prints as (+ 1 •••). Nothing is returned if the call
// isn't an argument of an ordinary call.
std::optional<std::vector<PendingSegment>> waiting_segments(const VizRecording& r, const VizStep& step, bool from_frame,
                                                            std::size_t index) {
    // The call being waited for is the frame right above the waiting one, or the outermost frame
    // when the top level is waiting.
    const std::size_t call_at = from_frame ? index + 1 : 0;
    if (call_at >= step.frames.size()) return std::nullopt;
    const VizFrame& call = *step.frames[call_at];
    if (!call.pos) return std::nullopt;
    const std::size_t hole_start = *call.pos, hole_end = *call.pos + call.span;
    static const std::vector<VizNamed> kNoVars;
    const std::vector<VizEval>& done = from_frame ? step.frames[index]->done : step.top_done;
    const std::vector<VizNamed>& vars = from_frame ? step.frames[index]->vars : kNoVars;

    const auto path = sexp::path_to_span(r.items, hole_start, hole_end);
    if (path.size() < 2) return std::nullopt;
    const std::size_t at_call = path.size() - 1;
    std::size_t k = at_call;
    // Climbs from the call to the outermost ordinary call around it. In (if a (+ 1 (* 2 (f x))) b)
    // it passes the product and the sum, then stops at if. Parents in square brackets, such as
    // cond clauses, stop it too, as do lists without an atom as head.
    while (k > 0) {
        const SexpNode& parent = *path[k - 1];
        if (parent.start >= r.source.size() || r.source[parent.start] != U'(' || !parent.is_list()) break;
        const std::string_view head = head_of(parent);
        if (head.empty() || one_of(kSpecialHeads, head)) break;
        k = k - 1;
    }
    // No climb means no ordinary call takes this result as an argument.
    if (k == at_call) return std::nullopt;
    std::vector<PendingSegment> out;
    pending_segments(r, step.index, *path[k], hole_start, hole_end, done, vars, false, out);
    merge_texts(out);
    return out;
}

// Writes node f as it stands while the call in the hole runs: finished parts as values, the hole
// as a gap, the rest as program text. Offsets are absolute within the source for the node, the
// hole and the done list alike, so they can be compared directly.
void pending_segments(const VizRecording& r, std::uint64_t step, const SexpNode& f, std::size_t hole_start,
                      std::size_t hole_end, const std::vector<VizEval>& done, const std::vector<VizNamed>& vars,
                      bool head_position, std::vector<PendingSegment>& out) {
    if (f.start == hole_start && f.end == hole_end) {
        out.push_back(segment::Gap{});
        return;
    }
    const auto rebuild = [&] {
        // The bracket style is read from the source so that square and curly brackets survive the
        // rebuild. Items are joined by single spaces, whatever the original layout.
        const char32_t open = f.start < r.source.size() ? r.source[f.start] : U'(';
        const char32_t close = open == U'{' ? U'}' : open == U'[' ? U']' : U')';
        std::string o, c;
        utf8::append(o, f.start < r.source.size() ? open : U'(');
        utf8::append(c, close);
        out.push_back(segment::Text{std::move(o)});
        for (std::size_t i = 0; i < f.items.size(); ++i) {
            if (i) out.push_back(segment::Text{" "});
            pending_segments(r, step, f.items[i], hole_start, hole_end, done, vars, i == 0, out);
        }
        out.push_back(segment::Text{std::move(c)});
    };
    // Parts from the hole on are not computed yet: they stay program text.
    if (head_position || f.end > hole_start) {
        if (f.is_list()) rebuild();
        else out.push_back(segment::Text{f.text});
        return;
    }
    // Searched from the newest entry, so a range evaluated more than once shows its latest value.
    // If that entry has no value the search stops and the part is treated as not recorded.
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (it->pos && *it->pos == f.start && it->span == f.end - f.start) {
            if (it->value) {
                out.push_back(segment::Value{r.describe_ref(*it->value, step)});
                return;
            }
            break;
        }
    }
    if (f.is_list()) {
        rebuild();
        return;
    }
    // The last variable of a given name wins. Names not found, such as globals, and literals are
    // written as they appear in the source.
    for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
        if (it->first == f.text) {
            out.push_back(segment::Value{r.describe_ref(it->second, step)});
            return;
        }
    }
    out.push_back(segment::Text{f.text});
}

std::string segments_text(const std::vector<PendingSegment>& segments) {
    std::string out;
    for (const auto& s : segments) {
        if (const auto* t = std::get_if<segment::Text>(&s)) out += t->text;
        else if (const auto* v = std::get_if<segment::Value>(&s)) out += v->text;
        else out += "\u2022\u2022\u2022";
    }
    return out;
}

Explanation explain_step(const VizRecording& recording, const VizStep& step, const SourceReader& reader) {
    const ExplainContext cx = make_context(recording, step, reader);
    Explanation ex;
    // Code is filled for each step that has a position, whatever its kind.
    if (step.pos) ex.code = squeeze_space(reader(*step.pos, step.span));
    const std::string& kind = step.kind;
    if (kind == "end") {
        // The recorded ending text is used only for the recording's last step; other end steps
        // fall through to the failed or finished wording.
        if (recording.ending && step.index == recording.last_index()) {
            ex.headline = plain(*recording.ending);
        } else if (step.failed.value_or(false)) {
            ex.headline = plain("The program stopped with an error");
            ex.lines.push_back(plain("See the Interactions panel for the message"));
        } else {
            ex.headline = plain("The program finished");
            const VizRef* last = nullptr;
            // Keeps the last listed result whose step index isn't beyond this one, so a later
            // result doesn't show up early.
            for (const auto& [at, v] : recording.results)
                if (at <= step.index) last = &v;
            if (last) ex.lines.push_back({piece::Plain{"Its result is "}, value_piece(recording, step, *last)});
        }
        ex.evals = eval_lines(cx, std::nullopt);
    } else if (kind == "set") {
        const std::string name = step_name(step);
        ex.headline = {piece::Name{name}, piece::Plain{" changes"}};
        ex.lines.push_back({piece::Name{name}, piece::Plain{" is now "}, value_or_nothing(cx, step.value)});
        ex.evals = eval_lines(cx, std::nullopt);
    } else if (kind == "call") {
        explain_call(cx, ex);
    } else if (kind == "return") {
        explain_return(cx, ex);
    } else if (kind == "define") {
        explain_define(cx, ex);
    } else if (kind == "result") {
        ex.headline = {piece::Plain{"The program's result is "}, value_or_nothing(cx, step.value)};
        ex.lines.push_back(plain("It's what the Interactions panel shows"));
    } else if (kind == "question") {
        explain_question(cx, ex);
    } else {
        // An unknown kind is shown by its own name rather than as an empty explanation.
        ex.headline = plain(kind);
    }
    return ex;
}

std::optional<std::string> step_summary(const VizStep& step, const Explanation& ex) {
    if (step.kind == "call") {
        std::string out;
        for (const auto& line : ex.lines) {
            // Picks the argument lines made by explain_call through their shape: a name, then
            // exactly " is ", then the value. Changing that wording there would empty this
            // summary. With n at 2 and acc at 3 the result is "n = 2, acc = 3"; any "which is"
            // part is ignored.
            if (line.size() < 3 || !std::holds_alternative<piece::Name>(line[0])) continue;
            const auto* is = std::get_if<piece::Plain>(&line[1]);
            if (!is || is->text != " is ") continue;
            if (!out.empty()) out += ", ";
            out += fmt::format("{} = {}", piece_text(line[0]), piece_text(line[2]));
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
    if (step.kind == "return" && !ex.headline.empty()) {
        std::string rest;
        // Skips the function name, the first headline piece, so "f returns 5" becomes an arrow
        // followed by "returns 5" once the leading space is removed.
        for (std::size_t i = 1; i < ex.headline.size(); ++i) rest += piece_text(ex.headline[i]);
        const auto first = rest.find_first_not_of(" \t\n\r\f\v");
        rest.erase(0, first == std::string::npos ? rest.size() : first);
        return fmt::format("\u2192 {}", rest);
    }
    if (step.kind == "question") {
        const auto a = std::find_if(ex.headline.begin(), ex.headline.end(),
                                    [](const ExplainPiece& p) { return std::holds_alternative<piece::Answer>(p); });
        if (a == ex.headline.end()) return std::nullopt;
        const std::string answer = piece_text(*a);
        if (!ex.lines.empty()) {
            const std::string first = pieces_text(ex.lines.front());
            // Five is the length of "Here ". Only the first line is checked, as explain_question
            // puts the values there when it has any; "Here n is 2" gives "n is 2", an arrow and
            // the answer.
            if (first.starts_with("Here ")) return fmt::format("{}  \u2192 {}", first.substr(5), answer);
        }
        return fmt::format("\u2192 {}", answer);
    }
    return std::nullopt;
}

}  // namespace nv::visualizer::explain
