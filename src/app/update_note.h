#pragma once

// The release note of an available update as the notices quote it.

#include <string>

namespace nv::updater {

// The note as a sentence: a full stop added unless it already ends one.
std::string note_sentence(const std::string& note);

}  // namespace nv::updater
