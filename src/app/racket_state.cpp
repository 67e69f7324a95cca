/*
 * Keeps a document's Interactions transcript bounded and its side data in step. Before entries are
 * erased, their picture ids go into dropped_images, since afterwards nothing would name them;
 * heights that no longer fit are dropped too, and transcript_changed is set.
 */
#include "app/racket_state.h"

#include "app/app.h"

namespace nv {

RacketDocState::RacketDocState(std::uint64_t id)
    : document_id(id), input("", app::editor_gui_id("repl-input", id)) {}

// A moved-from state has a null backend and stops nothing.
RacketState::~RacketState() {
    if (backend) backend->stop_compiling();
}

namespace {

void collect_images(const TranscriptEntry& entry, std::vector<std::uint64_t>& out) {
    if (const auto* value = std::get_if<transcript::Value>(&entry))
        for (const transcript::ValuePiece& piece : value->pieces)
            if (const auto* image = std::get_if<transcript::ImagePiece>(&piece)) out.push_back(image->texture);
}

}  // namespace

void RacketDocState::clear_transcript() {
    for (const TranscriptEntry& e : transcript) collect_images(e, dropped_images);
    transcript.clear();
    entry_heights.clear();
    transcript_changed = true;
}

void RacketDocState::push_transcript(TranscriptEntry entry) {
    const std::size_t n = transcript.size();
    auto* text = std::get_if<transcript::Text>(&entry);
    auto* last = n ? std::get_if<transcript::Text>(&transcript.back()) : nullptr;
    if (text && last && last->stream == text->stream) {
        last->text += text->text;
        if (last->text.size() > transcript::kMaxTextBytes) {
            // With 400,003 bytes the cut starts at 3; if bytes 3 and 4 continue a UTF-8 character,
            // it moves to 5.
            std::size_t cut = last->text.size() - transcript::kMaxTextBytes;
            // Never start inside a character.
            while (cut < last->text.size() && (static_cast<unsigned char>(last->text[cut]) & 0xC0) == 0x80) ++cut;
            last->text.erase(0, cut);
        }
        // The last entry grew, so its measured height is stale; earlier ones still hold.
        if (entry_heights.size() > n - 1) entry_heights.resize(n - 1);
        transcript_changed = true;
        return;
    }
    transcript.push_back(std::move(entry));
    if (transcript.size() > transcript::kMaxEntries) {
        for (std::size_t i = 0; i < transcript::kTrimEntries; ++i) collect_images(transcript[i], dropped_images);
        transcript.erase(transcript.begin(), transcript.begin() + transcript::kTrimEntries);
        // Every remaining entry moved down by kTrimEntries, so no height matches its index.
        entry_heights.clear();
    }
    transcript_changed = true;
}

}  // namespace nv
