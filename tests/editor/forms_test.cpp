// Form-name lookup: exact, case-sensitive matches only, whatever the
// word's length or characters.

#include <gtest/gtest.h>

#include <string>

#include "editor/forms.h"
#include "util/utf8.h"

namespace nv {
namespace {

TEST(FormNames, ExactMatchesOnly) {
    struct Case {
        const char* word;
        bool form;
    };
    const Case cases[] = {
        {"define", true},
        {"λ", true},
        {"#%app", true},
        {"~?", true},
        {"define/subexpression-pos-prop/name", true},  // the longest name
        {"with-contract-continuation-mark", true},
        // Near misses: a character the hash does not read, case, a prefix,
        // one character more, and lengths no name has.
        {"dxfine", false},
        {"Define", false},
        {"defin", false},
        {"definee", false},
        {"define/subexpression-pos-prop/namex", false},
        {"", false},
        {"x", false},
        {"λλ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(forms::is_form_name(utf8::decode(c.word)), c.form) << c.word;
}

}  // namespace
}  // namespace nv
