/*
 * Decides whether a word is one of a fixed list of form names such as define, let or for/list. The
 * names are written as UTF-8 literals, but words arrive as whole characters, so the table decodes
 * each name once while it is built and from then on works on characters alone. Building and
 * looking up go through the same filter key, the same hash and the same probing order, and a
 * lookup is right only as long as those stay in step. The single table is created by the first
 * query and is read-only afterwards. To add a name, put it in its sorted place in the list; the
 * table picks it up from there.
 */
#include "editor/forms.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace nv::forms {
namespace {

using namespace std::string_view_literals;

// Sorted in byte order (UTF-8 byte order equals code-point order), without
// duplicates.
constexpr std::array kNames{
    "#%app"sv, "#%datum"sv, "#%declare"sv, "#%expression"sv, "#%module-begin"sv,
    "#%plain-app"sv, "#%plain-lambda"sv, "#%plain-module-begin"sv, "#%printing-module-begin"sv,
    "#%provide"sv, "#%require"sv, "#%stratified-body"sv, "#%top"sv, "#%top-interaction"sv,
    "#%variable-reference"sv, "->"sv, "->*"sv, "->*m"sv, "->d"sv, "->dm"sv, "->i"sv, "->m"sv,
    "..."sv, ":"sv, ":do-in"sv, "=="sv, "=>"sv, "_"sv, "absent"sv, "abstract"sv,
    "all-defined-out"sv, "all-from-out"sv, "and"sv, "any"sv, "augment"sv, "augment*"sv,
    "augment-final"sv, "augment-final*"sv, "augride"sv, "augride*"sv, "begin"sv,
    "begin-for-syntax"sv, "begin0"sv, "big-bang"sv, "case"sv, "case->"sv, "case->m"sv,
    "case-lambda"sv, "cases"sv, "check-equal?"sv, "check-error"sv, "check-exn"sv,
    "check-expect"sv, "check-false"sv, "check-member-of"sv, "check-not-exn"sv,
    "check-not-false"sv, "check-pred"sv, "check-property"sv, "check-random"sv, "check-range"sv,
    "check-satisfied"sv, "check-true"sv, "check-within"sv, "class"sv, "class*"sv,
    "class-field-accessor"sv, "class-field-mutator"sv, "class/c"sv, "class/derived"sv,
    "combine-in"sv, "combine-out"sv, "command-line"sv, "compound-unit"sv,
    "compound-unit/infer"sv, "cond"sv, "cons/dc"sv, "contract"sv, "contract-out"sv,
    "contract-pos/neg-doubling"sv, "contract-struct"sv, "contracted"sv,
    "current-contract-region"sv, "define"sv, "define-compound-unit"sv,
    "define-compound-unit/infer"sv, "define-contract-struct"sv, "define-custom-hash-types"sv,
    "define-custom-set-types"sv, "define-datatype"sv, "define-for-syntax"sv,
    "define-local-member-name"sv, "define-logger"sv, "define-match-expander"sv,
    "define-member-name"sv, "define-module-boundary-contract"sv, "define-namespace-anchor"sv,
    "define-opt/c"sv, "define-record"sv, "define-record-procedures"sv,
    "define-sequence-syntax"sv, "define-serializable-class"sv, "define-serializable-class*"sv,
    "define-signature"sv, "define-signature-form"sv, "define-simple-macro"sv,
    "define-splicing-for-clause-syntax"sv, "define-struct"sv, "define-struct/contract"sv,
    "define-struct/derived"sv, "define-syntax"sv, "define-syntax-class"sv,
    "define-syntax-rule"sv, "define-syntaxes"sv, "define-type"sv, "define-unit"sv,
    "define-unit-binding"sv, "define-unit-from-context"sv, "define-unit/contract"sv,
    "define-unit/new-import-export"sv, "define-unit/s"sv, "define-values"sv,
    "define-values-for-export"sv, "define-values-for-syntax"sv, "define-values/invoke-unit"sv,
    "define-values/invoke-unit/infer"sv, "define/augment"sv, "define/augment-final"sv,
    "define/augride"sv, "define/contract"sv, "define/final-prop"sv, "define/match"sv,
    "define/overment"sv, "define/override"sv, "define/override-final"sv, "define/private"sv,
    "define/public"sv, "define/public-final"sv, "define/pubment"sv,
    "define/subexpression-pos-prop"sv, "define/subexpression-pos-prop/name"sv, "delay"sv,
    "delay/idle"sv, "delay/name"sv, "delay/strict"sv, "delay/sync"sv, "delay/thread"sv, "do"sv,
    "else"sv, "except"sv, "except-in"sv, "except-out"sv, "export"sv, "extends"sv,
    "failure-cont"sv, "field"sv, "field-bound?"sv, "file"sv, "flat-murec-contract"sv,
    "flat-rec-contract"sv, "for"sv, "for*"sv, "for*/and"sv, "for*/async"sv, "for*/first"sv,
    "for*/fold"sv, "for*/fold/derived"sv, "for*/foldr"sv, "for*/foldr/derived"sv,
    "for*/hash"sv, "for*/hasheq"sv, "for*/hasheqv"sv, "for*/last"sv, "for*/list"sv,
    "for*/lists"sv, "for*/mutable-set"sv, "for*/mutable-seteq"sv, "for*/mutable-seteqv"sv,
    "for*/or"sv, "for*/product"sv, "for*/set"sv, "for*/seteq"sv, "for*/seteqv"sv,
    "for*/stream"sv, "for*/sum"sv, "for*/vector"sv, "for*/weak-set"sv, "for*/weak-seteq"sv,
    "for*/weak-seteqv"sv, "for-label"sv, "for-meta"sv, "for-space"sv, "for-syntax"sv,
    "for-template"sv, "for/and"sv, "for/async"sv, "for/first"sv, "for/fold"sv,
    "for/fold/derived"sv, "for/foldr"sv, "for/foldr/derived"sv, "for/hash"sv, "for/hasheq"sv,
    "for/hasheqv"sv, "for/last"sv, "for/list"sv, "for/lists"sv, "for/mutable-set"sv,
    "for/mutable-seteq"sv, "for/mutable-seteqv"sv, "for/or"sv, "for/product"sv, "for/set"sv,
    "for/seteq"sv, "for/seteqv"sv, "for/stream"sv, "for/sum"sv, "for/vector"sv,
    "for/weak-set"sv, "for/weak-seteq"sv, "for/weak-seteqv"sv, "gen:custom-write"sv,
    "gen:dict"sv, "gen:equal+hash"sv, "gen:set"sv, "gen:stream"sv, "generic"sv, "get-field"sv,
    "hash/dc"sv, "if"sv, "implies"sv, "import"sv, "include"sv, "include-at/relative-to"sv,
    "include-at/relative-to/reader"sv, "include/reader"sv, "inherit"sv, "inherit-field"sv,
    "inherit/inner"sv, "inherit/super"sv, "init"sv, "init-depend"sv, "init-field"sv,
    "init-rest"sv, "inner"sv, "inspect"sv, "instantiate"sv, "interface"sv, "interface*"sv,
    "invariant-assertion"sv, "invoke-unit"sv, "invoke-unit/infer"sv, "lambda"sv, "lambda*"sv,
    "lazy"sv, "let"sv, "let*"sv, "let*-values"sv, "let-syntax"sv, "let-syntaxes"sv,
    "let-values"sv, "let/cc"sv, "let/ec"sv, "letrec"sv, "letrec*"sv, "letrec-syntax"sv,
    "letrec-syntaxes"sv, "letrec-syntaxes+values"sv, "letrec-values"sv, "lib"sv, "link"sv,
    "local"sv, "local-require"sv, "log-debug"sv, "log-error"sv, "log-fatal"sv, "log-info"sv,
    "log-warning"sv, "match"sv, "match*"sv, "match*/derived"sv, "match-define"sv,
    "match-define-values"sv, "match-lambda"sv, "match-lambda*"sv, "match-lambda**"sv,
    "match-let"sv, "match-let*"sv, "match-let*-values"sv, "match-let-values"sv,
    "match-letrec"sv, "match-letrec-values"sv, "match/derived"sv, "match/values"sv,
    "member-name-key"sv, "mixin"sv, "module"sv, "module*"sv, "module+"sv, "nand"sv, "new"sv,
    "nor"sv, "object-contract"sv, "object/c"sv, "on-key"sv, "on-mouse"sv, "on-tick"sv,
    "only"sv, "only-in"sv, "only-meta-in"sv, "only-space-in"sv, "open"sv, "opt/c"sv, "or"sv,
    "overment"sv, "overment*"sv, "override"sv, "override*"sv, "override-final"sv,
    "override-final*"sv, "parameterize"sv, "parameterize*"sv, "parameterize-break"sv,
    "parametric->/c"sv, "place"sv, "place*"sv, "place/context"sv, "planet"sv, "prefix"sv,
    "prefix-in"sv, "prefix-out"sv, "private"sv, "private*"sv, "prompt-tag/c"sv,
    "prop:dict/contract"sv, "protect-out"sv, "provide"sv, "provide-signature-elements"sv,
    "provide/contract"sv, "public"sv, "public*"sv, "public-final"sv, "public-final*"sv,
    "pubment"sv, "pubment*"sv, "quasiquote"sv, "quasisyntax"sv, "quasisyntax/loc"sv, "quote"sv,
    "quote-syntax"sv, "quote-syntax/prune"sv, "recontract-out"sv, "recursive-contract"sv,
    "relative-in"sv, "rename"sv, "rename-in"sv, "rename-inner"sv, "rename-out"sv,
    "rename-super"sv, "require"sv, "send"sv, "send*"sv, "send+"sv, "send-generic"sv,
    "send/apply"sv, "send/keyword-apply"sv, "set!"sv, "set!-values"sv, "set-field!"sv,
    "shared"sv, "signature"sv, "stop-when"sv, "stream"sv, "stream*"sv, "stream-cons"sv,
    "stream-lazy"sv, "struct"sv, "struct*"sv, "struct-copy"sv, "struct-field-index"sv,
    "struct-guard/c"sv, "struct-out"sv, "struct/c"sv, "struct/contract"sv, "struct/ctc"sv,
    "struct/dc"sv, "struct/derived"sv, "submod"sv, "super"sv, "super-instantiate"sv,
    "super-make-object"sv, "super-new"sv, "syntax"sv, "syntax-case"sv, "syntax-case*"sv,
    "syntax-id-rules"sv, "syntax-parse"sv, "syntax-rules"sv, "syntax/loc"sv, "tag"sv,
    "test-case"sv, "test-suite"sv, "this"sv, "this%"sv, "thunk"sv, "thunk*"sv, "time"sv,
    "to-draw"sv, "type-case"sv, "unconstrained-domain->"sv, "unit"sv, "unit-from-context"sv,
    "unit/c"sv, "unit/new-import-export"sv, "unit/s"sv, "unless"sv, "unquote"sv,
    "unquote-splicing"sv, "unsyntax"sv, "unsyntax-splicing"sv, "values/drop"sv, "when"sv,
    "with-continuation-mark"sv, "with-contract"sv, "with-contract-continuation-mark"sv,
    "with-handlers"sv, "with-handlers*"sv, "with-method"sv, "with-syntax"sv, "with-syntax*"sv,
    "~?"sv, "~@"sv, "λ"sv,
};

// The lookup does not depend on the order of the list. Sorting matters for the next check, which
// compares neighbours only and so finds a repeated name only if equal names stand side by side.
static_assert(std::ranges::is_sorted(kNames));
static_assert(std::ranges::adjacent_find(kNames) == kNames.end());

// Open-addressing hash table over the names as characters, built once:
// one hash and usually one comparison per lookup. The hash reads only the
// length and three characters, so it costs the same for any word; most
// words never get that far, turned away by a filter bit (below), and the
// rest mostly by a tag of the hash kept in the slot, so that only a name
// that matches is compared whole.
std::uint64_t hash_chars(std::u32string_view s) {
    // The word must not be empty, since the first and last characters are read unconditionally.
    // With one character all three reads hit the same one. Names that agree in length and in these
    // three places hash alike: for/last and for/list both have 8 characters, with f first, l at
    // index 4 and t last. They get the same tag too, and only the full comparison tells them
    // apart.
    const std::size_t n = s.size();
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    h ^= std::uint64_t{s[0]} * 0xBF58476D1CE4E5B9ull;
    h ^= std::uint64_t{s[n / 2]} * 0x94D049BB133111EBull;
    h ^= std::uint64_t{s[n - 1]} * 0xD6E8FEB86659FD93ull;
    // Folds the high bits into the low ones, because the slot number is taken from the low 11 bits
    // while the products carry much of their mixing upwards.
    return h ^ (h >> 31);
}

// Slots, filter and character pool are filled by the constructor and never change, and nothing is
// ever removed. That is why an empty slot can end a search: no name was once there and then taken
// away.
class FormTable {
public:
    FormTable() {
        for (auto name : kNames) {
            // Lengths and offsets count characters, not bytes: λ is two bytes in the list but has
            // length 1 here, as it does in the word being looked up.
            const std::u32string chars = utf8::decode(name);
            longest_ = std::max(longest_, chars.size());
            const std::size_t key = filter_key(chars);
            filter_[key / 64] |= std::uint64_t{1} << (key % 64);
            const std::uint64_t h = hash_chars(chars);
            // Linear probing: a taken slot sends the name on to the next one, wrapping from 2047
            // to 0. A name equal to one already stored would simply take a second slot, as no
            // comparison is made here.
            std::size_t slot = h & kMask;
            while (slots_[slot].length != 0) slot = (slot + 1) & kMask;
            // The offset is the pool's size before the name is appended, so this must come before
            // the append. An offset is kept instead of a pointer because the pool may move its
            // storage as it grows. All names together must stay below 65536 characters for the
            // 16-bit field to hold it.
            slots_[slot] = {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint16_t>(chars.size()),
                            static_cast<std::uint16_t>(pool_.size())};
            pool_ += chars;
        }
    }

    bool contains(std::u32string_view name) const {
        const std::size_t n = name.size();
        // The empty word has to be turned away first, since the filter key and the hash both read
        // its first and last characters.
        if (n == 0 || n > longest_) return false;
        const std::size_t key = filter_key(name);
        // A clear bit proves that the word is no name. A set bit proves nothing, as different
        // words can share a key, so the table still has to decide.
        if (!((filter_[key / 64] >> (key % 64)) & 1)) return false;
        const std::uint64_t h = hash_chars(name);
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        // Follows the path an insertion would have taken from the same starting slot. The loop has
        // no bound of its own and ends for an unknown word only because the table keeps empty
        // slots.
        for (std::size_t slot = h & kMask;; slot = (slot + 1) & kMask) {
            const Slot& s = slots_[slot];
            if (s.length == 0) return false;
            // The length must be equal before the characters are compared, because the comparison
            // reads n characters from both sides and checks no end.
            if (s.tag == tag && s.length == n && same_chars(name.data(), pool_.data() + s.offset, n)) return true;
        }
    }

private:
    // Names are short: a loop beats a call of memcmp.
    static bool same_chars(const char32_t* a, const char32_t* b, std::size_t n) {
        // The match is exact, character by character, so case counts.
        for (std::size_t k = 0; k < n; ++k)
            if (a[k] != b[k]) return false;
        return true;
    }

    // The tag is the upper half of the hash, while the slot number comes from the lower half, so
    // names that meet in one stretch of slots usually still differ in their tags. The three fields
    // pack into 8 bytes.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint16_t length = 0;  // 0 for an empty slot
        std::uint16_t offset = 0;  // of the name's characters in pool_
    };
    // Must be a power of two, since the mask below stands in for a remainder, and must stay larger
    // than the number of names, or both probing loops could run forever.
    static constexpr std::size_t kSlots = 2048;  // well over four times the names
    static constexpr std::size_t kMask = kSlots - 1;
    std::u32string pool_;
    std::array<Slot, kSlots> slots_{};
    std::size_t longest_ = 0;
    // A bit per length, first and last character (folded) that some name
    // has: most words that are no name are turned away by one bit.
    static std::size_t filter_key(std::u32string_view s) {
        // Packs 5 bits of length, 6 of the first character and 5 of the last into a key below
        // 65536. For "if" that is 2 << 11, plus 41 << 5, plus 6, which makes 5414: bit 38 of word
        // 84. Lengths from 31 up share one value, so the 34 characters of
        // define/subexpression-pos-prop/name are filed under 31.
        return (std::min<std::size_t>(s.size(), 31) << 11) | ((s[0] & 63) << 5) | (s.back() & 31);
    }
    // 1024 words of 64 bits give exactly one bit for each of the 65536 possible keys; widening the
    // key means enlarging this array as well.
    std::array<std::uint64_t, 1024> filter_{};
};

}  // namespace

bool is_form_name(std::u32string_view name) {
    // Built on the first call, and the language guarantees that this happens once even if several
    // threads arrive together. Later calls only read it, so they need no lock.
    static const FormTable table;
    return table.contains(name);
}

}  // namespace nv::forms
