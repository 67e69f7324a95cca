#pragma once

// Names of Racket syntactic forms, highlighted as keywords at a form head.

#include <string_view>

namespace nv::forms {

// Exact, case-sensitive match against the form table.
bool is_form_name(std::u32string_view name);

}  // namespace nv::forms
