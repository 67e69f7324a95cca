#pragma once

// The checks a symbol rename passes before it changes a document, and the
// text it would give, for looking at the renamed program first.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/document.h"

namespace nv::document {

using RenameRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The ranges sorted, or why `Document::rename_ranges` would refuse them.
std::expected<RenameRanges, RenameError> checked_rename_ranges(const Document& doc, std::uint64_t revision,
                                                             std::string_view old_name, const RenameRanges& ranges,
                                                             std::string_view new_name);

// The whole text as that rename would leave it, refused exactly as it
// would be; the document is not changed.
std::expected<std::string, RenameError> renamed_text(const Document& doc, std::uint64_t revision,
                                                     std::string_view old_name, const RenameRanges& ranges,
                                                     std::string_view new_name);

}  // namespace nv::document
