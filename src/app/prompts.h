#pragma once

// What confirming a one-line prompt does: rename an identifier, create a
// file or a folder, or rename a path. Every failure is one error notification; the prompt
// closes in every case.

#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <cstdint>

#include "app/overlay.h"

namespace nv {
class App;
}

namespace nv::prompts {

// The path a new file named `name` gets in `dir`: a name without an
// extension gains ".rkt".
std::string new_file_path(const std::string& dir, std::string_view name);

// A name that can stand for one file or folder inside a folder.
bool plain_name(std::string_view name);

// The Rename prompt for `name`'s occurrences at `ranges` in a document as
// it was at `revision`.
TextPrompt rename_prompt(std::uint64_t document_id, std::uint64_t revision,
                         std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges, std::string name);

void confirm(App& app, const TextPrompt& prompt);

}  // namespace nv::prompts
