// Random command sequences with one to five carets on real Racket files: the
// selection invariant holds after every command, no batch with overlapping
// edits reaches the buffer, undoing everything restores the original bytes
// and redoing everything reproduces the final text.

#include <gtest/gtest.h>

#include <random>

#include "corpus_files.h"
#include "editor/document.h"
#include "util/utf8.h"

namespace nv {
namespace {

constexpr std::size_t kFiles = 200;         // sampled from the distribution
// With 200 files this makes up to 30,000 commands, each followed by checks over the whole
// document.
constexpr std::size_t kCommandsPerFile = 150;
constexpr std::uint64_t kMaxFileBytes = 40'000;

// Ranges must be in text order, inside the text and free of overlap, with primary naming one of
// them. The ASSERT macros leave by a plain return, so the function has to return void.
void check_selection(const Document& doc, const std::string& where) {
    const Selection& sel = doc.buffer.selection;
    ASSERT_FALSE(sel.ranges.empty()) << where;
    ASSERT_LT(sel.primary, sel.ranges.size()) << where;
    const std::uint64_t len = doc.buffer.len_chars();
    for (std::size_t i = 0; i < sel.ranges.size(); ++i) {
        ASSERT_LE(sel.ranges[i].max(), len) << where;
        if (i > 0) {
            // Equality is allowed because ranges may touch, such as 0 to 5 followed by 5 to 9.
            ASSERT_LE(sel.ranges[i - 1].max(), sel.ranges[i].min()) << where;
        }
    }
}

struct Runner {
    // All random choices, from the order of files to the carets, draw on this one generator, so
    // adding or removing a draw changes everything after it.
    std::mt19937 rng;
    std::vector<std::string> names;

    // The upper bound is included: pick(1) is a coin toss, and an index into a table needs its
    // size minus one.
    std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n)(rng); }

    void scatter_carets(Document& doc) {
        const std::uint64_t len = doc.buffer.len_chars();
        Selection sel;
        sel.ranges.clear();
        const std::size_t count = 1 + pick(4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t a = pick(len);
            // About one in three becomes a forward range of up to 12 characters, cut off at the
            // end of the text; the others are bare carets.
            const std::uint64_t h = pick(2) == 0 ? std::min(len, a + pick(12)) : a;
            sel.ranges.push_back({a, h});
        }
        // The primary is chosen before normalizing, while the count is still exact. Normalizing
        // may then join ranges and moves the index along with them.
        sel.primary = pick(count - 1);
        // Random ranges come unsorted and may overlap, which would break the invariant before any
        // command had run.
        sel.normalize();
        doc.buffer.selection = sel;
    }

    // Runs one random command; returns its name for failure messages.
    std::string run_one(Document& doc) {
        static const char* typed[] = {"a", "(", ")", "[", "]", "\"", " ", "\n", "λ", ";", "#", "xy\nz", ""};
        // This yields 0 to 11, each of which has to be a motion the commands accept.
        const auto motion = static_cast<Motion>(pick(11));
        // There are 30 equally likely outcomes, and repeated labels give a command more weight:
        // typing has four, moving three. Outcome 29 falls to the default, so a new case needs a
        // higher bound as well.
        switch (pick(29)) {
            case 0: case 1: case 2: doc.move_cursors(motion, pick(1) == 1); return "move";
            case 3: case 4: case 5: case 6: {
                const char* t = typed[pick(std::size(typed) - 1)];
                // Each flag is true three times out of four, so the less common setting is still
                // exercised.
                doc.insert_text(t, pick(3) != 0, pick(3) != 0);
                return std::string("type ") + t;
            }
            case 7: case 8: doc.delete_backward(motion); return "backspace";
            case 9: doc.delete_forward(motion); return "delete";
            case 10: doc.insert_newline(pick(3) != 0); return "newline";
            case 11: doc.open_line(pick(1) == 1); return "open line";
            case 12: doc.indent_selection(); return "tab";
            case 13: doc.move_lines(pick(1) == 1); return "move lines";
            case 14: doc.copy_lines(pick(1) == 1); return "copy lines";
            case 15: doc.delete_lines(); return "delete lines";
            case 16: doc.toggle_line_comment(); return "toggle comment";
            case 17: doc.comment_out_with_box(); return "box comment";
            case 18: doc.comment_out_with_datum(); return "datum comment";
            case 19: doc.transpose_sexps(); return "transpose";
            case 20: doc.kill_sexp(); return "kill";
            case 21: doc.cut(); return "cut";
            // Half the time the document's own copied text is pasted, otherwise three fixed lines,
            // which are shared out one by one when there happen to be three carets.
            case 22: doc.paste(pick(1) ? doc.copy().text : "p\nq\nr"); return "paste";
            case 23: doc.expand_selection(); return "expand";
            case 24: doc.shrink_selection(); return "shrink";
            case 25: doc.select_next_occurrence(); return "next occurrence";
            // Commands can join or drop carets, so new ones are scattered now and then to keep
            // several in play.
            case 26: scatter_carets(doc); return "carets";
            case 27: doc.select_all_occurrences(); return "all occurrences";
            case 28: doc.reindent_all(); return "reindent all";
            default: doc.buffer.add_cursor_vertical(pick(1) == 1); return "add caret";
        }
    }
};

TEST(CommandsProperty, RandomSequencesOnCorpusFiles) {
    auto files = testing::racket_corpus();
    if (files.empty()) GTEST_SKIP() << "no Racket distribution installed";
    std::erase_if(files, [](const auto& p) { return std::filesystem::file_size(p) > kMaxFileBytes; });
    Runner runner{std::mt19937(20261215), {}};
    std::shuffle(files.begin(), files.end(), runner.rng);
    // The minimum matters because resize would otherwise pad a short list with empty paths.
    files.resize(std::min(files.size(), kFiles));

    std::string overlap;
    // The observer sees each batch and only notes a problem, which the loop below checks after the
    // command. Comparing neighbours is enough because the edits are expected in text order; edits
    // that touch are allowed.
    document::batch_observer = [&](const std::vector<Edit>& edits) {
        for (std::size_t i = 0; i < edits.size(); ++i) {
            if (edits[i].start > edits[i].end) overlap = "reversed edit";
            if (i > 0 && edits[i].start < edits[i - 1].end) overlap = "overlapping edits";
        }
    };
    for (const auto& path : files) {
        const std::string original = testing::read_file(path);
        Document doc(original);
        // Every batch its own step, so that redo retraces every command.
        std::int64_t tick = 0;
        // Each reading of the clock is two seconds after the last, longer than the 1.2 s within
        // which typing is merged.
        doc.buffer.clock = [&tick] { return MonoTime{} + std::chrono::seconds(tick += 2); };
        runner.scatter_carets(doc);
        std::string history;
        for (std::size_t i = 0; i < kCommandsPerFile; ++i) {
            history += runner.run_one(doc) + "; ";
            ASSERT_EQ(overlap, "") << path << ": " << history;
            check_selection(doc, path.string() + ": " + history);
            // The document's characters and the buffer's text are compared after each command, so
            // a mismatch is caught at the command that caused it.
            ASSERT_EQ(utf8::encode(doc.chars()), doc.buffer.text()) << path << ": " << history;
        }
        const std::string final_text = doc.buffer.text();
        // Undo runs until nothing is left. It reaches the original only while the run stays within
        // the buffer's limit of 10,000 steps.
        while (doc.buffer.undo()) {
        }
        ASSERT_EQ(doc.buffer.text(), original) << path << ": " << history;
        while (doc.buffer.redo()) {
        }
        ASSERT_EQ(doc.buffer.text(), final_text) << path << ": " << history;
    }
    document::batch_observer = nullptr;
}

}  // namespace
}  // namespace nv
