/*
 * Turns the edits of a command into one buffer change: the batch is sorted and merged, shown to
 * the observer if one is set, and handed to the buffer with its selection and undo kind.
 * Collapsing the selection is a separate call, for use once the batch is in the buffer.
 */
#include "editor/edit_commands.h"

#include <algorithm>

#include "editor/document.h"

namespace nv {

std::string_view rename_error_message(RenameError error) {
    switch (error) {
        case RenameError::DocumentChanged:
            return "The document changed while Rename was open. Run Rename again.";
        case RenameError::InvalidIdentifier:
            return "The replacement is not a valid identifier.";
        case RenameError::InvalidLocations:
            return "Rename locations are invalid or overlap. Run Check Syntax again.";
        case RenameError::IdentifierChanged:
            return "An identifier at a rename location changed. Run Check Syntax again.";
    }
    return {};
}

namespace document {

std::function<void(const std::vector<Edit>&)> batch_observer;

std::vector<Edit> merge_edits(std::vector<Edit> edits) {
    // The stable sort keeps insertions at one offset in the order given. Edits that merely touch
    // stay apart: [2,5) and [4,8) become [2,8), but [2,5) and [5,8) remain two.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
    std::vector<Edit> out;
    out.reserve(edits.size());
    for (Edit& e : edits) {
        if (!out.empty() && e.start < out.back().end) {
            Edit& last = out.back();
            last.end = std::max(last.end, e.end);
            last.text += e.text;
        } else {
            out.push_back(std::move(e));
        }
    }
    return out;
}

void apply_batch(Document& doc, std::vector<Edit> edits, std::optional<Selection> selection, UndoKind kind) {
    edits = merge_edits(std::move(edits));
    const bool changes_text = std::any_of(edits.begin(), edits.end(),
                                          [](const Edit& e) { return e.start < e.end || !e.text.empty(); });
    // An empty range with empty text changes nothing, so a batch of such edits leaves the saved
    // expansions usable.
    if (changes_text) doc.expansion_stack.clear();
    if (batch_observer) batch_observer(edits);
    doc.buffer.apply_edits(std::move(edits), std::move(selection), kind);
}

void collapse_to_heads(Document& doc, bool normalize) {
    Selection sel = doc.buffer.selection;
    for (SelectionRange& r : sel.ranges) r.anchor = r.head;
    if (normalize) sel.normalize();
    doc.buffer.set_selection(std::move(sel));
}

}  // namespace document

}  // namespace nv
