#pragma once

#include <string>
#include <string_view>

namespace nv::theme {

// Lenient clean-up of hand-edited JSON (theme files, settings.json): drops
// "//" and "/* */" comments and every comma that only white space separates
// from a closing "}" or "]". Both steps skip the contents of JSON strings
// (escapes honoured), so string values never change. A leading byte order
// mark and all other text pass through. Never fails.
std::string strip_trailing_commas(std::string_view text);

}  // namespace nv::theme
