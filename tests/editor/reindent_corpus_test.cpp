#include <gtest/gtest.h>

#include "corpus_files.h"
#include "editor/document.h"
#include "editor/indent.h"

namespace nv {
namespace {

// Columns of every line through the batch tables with nothing reindented yet,
// which must equal the single-line walk over the same text.
void expect_batch_matches_single(Document& doc, const std::string& name) {
    IndentBatch b;
    b.doc = &doc;
    b.chars = doc.chars();
    b.tokens = doc.tokens();
    const std::uint64_t lines = doc.buffer.len_lines();
    for (std::uint64_t l = 0; l < lines; ++l) b.line_starts.push_back(doc.buffer.line_to_char(l));
    b.memo.assign(lines, std::nullopt);
    b.parents = document::token_parents(doc.tokens()).parents;
    std::size_t mismatches = 0;
    for (std::uint64_t l = 0; l < lines && mismatches < 3; ++l) {
        const auto single = sexp::indent_of_line(doc.tokens(), doc.chars(), doc, b.line_starts[l]);
        const auto batch = sexp::indent_of_line_memo(b, b.line_starts[l]);
        if (single != batch) {
            ++mismatches;
            ADD_FAILURE() << name << " line " << l + 1 << ": single " << single.value_or(999) << ", batch "
                          << batch.value_or(999);
        }
    }
}

// Every file of the distribution: reindenting twice changes nothing the
// second time, and the batch tables agree with the single-line walk both on
// the file as written and on its reindented form.
TEST(ReindentCorpus, StableAndBatchEqualsSingle) {
    const auto files = testing::racket_corpus();
    if (files.empty()) GTEST_SKIP() << "no Racket distribution installed";
    for (const auto& path : files) {
        const std::string text = testing::read_file(path);
        Document doc(text);
        expect_batch_matches_single(doc, path.string());
        doc.reindent_all();
        const std::string once = doc.buffer.text();
        expect_batch_matches_single(doc, path.string() + " (reindented)");
        doc.reindent_all();
        EXPECT_EQ(doc.buffer.text(), once) << path;
        if (HasFailure()) break;  // one file's report is enough to debug
    }
}

}  // namespace
}  // namespace nv
