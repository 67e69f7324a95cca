/*
 * Closes a note with a full stop unless it is empty or already ends in ".", "!" or "?".
 */
#include "app/update_note.h"

namespace nv::updater {

std::string note_sentence(const std::string& note) {
    if (note.empty() || note.ends_with('.') || note.ends_with('!') || note.ends_with('?')) return note;
    return note + ".";
}

}  // namespace nv::updater
