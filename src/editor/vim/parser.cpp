/*
 * Parses the Vim keys typed so far into a complete command, Pending when more keys are needed, or
 * Invalid. parse_keys reads from the front in a fixed order: register, count, leader sequence,
 * operator, and then a motion or other command keys. parse_motion serves both the operator path
 * and the plain path, and command_keys gets what it rejects on the plain path. No state is kept
 * between calls, so each call parses the sequence from its first key.
 */
#include "editor/vim/parser.h"

#include <string_view>

#include "editor/vim/leader.h"

namespace nv::vim {

namespace {

constexpr std::u32string_view kSingleMotions = U"hjklwWbBeE0^$GHLM%{};,|+-_nN*#";
// Keys that are complete commands alone. They are looked up after operators and motions, so in the
// visual modes i and a never reach this set: parse_motion takes them as the start of a text
// object.
constexpr std::u32string_view kCommandKeys = U"xXDCYsSJpPuiaIAoORvV~.:/?";
constexpr std::u32string_view kObjectKeys = U"wWpbB()[]{}<>\"'`";

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }
bool is_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::uint32_t add_digit(std::uint32_t v, char32_t d) {
    // The sum is done in 64 bits so that it cannot wrap before the comparison. Once at kMaxCount,
    // the count stays there however many digits follow.
    std::uint64_t next = std::uint64_t{v} * 10 + (d - U'0');
    return next > VimCommand::kMaxCount ? VimCommand::kMaxCount : static_cast<std::uint32_t>(next);
}

// Reads a count that does not start with "0"; pos moves past it.
std::optional<std::uint32_t> read_count(const VimKeys& keys, std::size_t& pos) {
    // A leading 0 is left unread because it is a motion of its own; after another digit it counts,
    // so "10" reads as 10.
    if (pos >= keys.size() || !is_digit(keys[pos]) || keys[pos] == U'0') return std::nullopt;
    std::uint32_t v = 0;
    while (pos < keys.size() && is_digit(keys[pos])) v = add_digit(v, keys[pos++]);
    return v;
}

// Counts before and after the operator multiply: 2d3w gives 6, capped at kMaxCount. One count
// alone is used as it is, and with neither the result stays empty.
std::optional<std::uint32_t> combine_counts(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
    if (a && b) {
        std::uint64_t p = std::uint64_t{*a} * *b;
        return p > VimCommand::kMaxCount ? VimCommand::kMaxCount : static_cast<std::uint32_t>(p);
    }
    return a ? a : b;
}

// The operator starting at pos and how many keys it takes; 0 keys when
// the keys there are no operator, nullopt when a lone "g" is still open.
struct OperatorKeys {
    VimOperator op;
    std::size_t length;
};
// pos must be inside keys. Pairs such as gg and ge give nullopt like any other non-operator, which
// leaves them to be parsed as motions.
std::optional<OperatorKeys> operator_at(const VimKeys& keys, std::size_t pos) {
    switch (keys[pos]) {
        case U'd': return OperatorKeys{VimOperator::Delete, 1};
        case U'c': return OperatorKeys{VimOperator::Change, 1};
        case U'y': return OperatorKeys{VimOperator::Yank, 1};
        case U'>': return OperatorKeys{VimOperator::IndentRight, 1};
        case U'<': return OperatorKeys{VimOperator::IndentLeft, 1};
        case U'=': return OperatorKeys{VimOperator::Reindent, 1};
        case U'g':
            if (pos + 1 >= keys.size()) return std::nullopt;
            switch (keys[pos + 1]) {
                case U'u': return OperatorKeys{VimOperator::Lowercase, 2};
                case U'U': return OperatorKeys{VimOperator::Uppercase, 2};
                case U'~': return OperatorKeys{VimOperator::ToggleCase, 2};
                case U'c': return OperatorKeys{VimOperator::Comment, 2};
                default: return std::nullopt;
            }
        default: return std::nullopt;
    }
}

// The keys that repeat an operator: dd, gcc, guu or gugu.
enum class Doubled { No, Yes, Open };
// Decides whether the keys after an operator repeat it. After gu, a g could begin gugu or a
// motion, so it is Open until the next key: u makes it Yes, while the g of gugg makes it No and
// leaves gg to parse as a motion. After gc just c counts as a repeat.
Doubled doubled_at(const VimKeys& keys, std::size_t pos, const VimKeys& op_keys) {
    char32_t first = op_keys[0];
    if (op_keys.size() == 1) return keys[pos] == first ? Doubled::Yes : Doubled::No;
    char32_t last = op_keys[1];
    if (last == U'c') return keys[pos] == U'c' ? Doubled::Yes : Doubled::No;
    if (keys[pos] == last) return Doubled::Yes;
    if (keys[pos] == U'g') {
        if (pos + 1 >= keys.size()) return Doubled::Open;
        return keys[pos + 1] == last ? Doubled::Yes : Doubled::No;
    }
    return Doubled::No;
}

// rest must not be empty, and parse_motion must have rejected it first, or keys with a motion
// meaning would be judged here.
VimParse command_keys(const VimKeys& rest, VimMode mode, bool recording, std::optional<std::uint32_t> count,
                      std::optional<char32_t> reg) {
    bool visual = mode != VimMode::Normal;
    char32_t k = rest[0];
    if (rest.size() == 1) {
        if (in(kCommandKeys, k) || k == vim_key::ctrl_a || k == vim_key::ctrl_r || k == vim_key::ctrl_s ||
            k == vim_key::ctrl_v || k == vim_key::ctrl_x || k == U'K')
            return make_command(count, rest, reg);
        // While recording, q is complete by itself; otherwise it waits for the letter or digit
        // checked below.
        if (k == U'q') return recording ? VimParse{make_command(count, rest, reg)} : VimParse{vim_parse::Pending{}};
        // Keys that need a second one; the switch below decides which second keys each accepts.
        if (in(U"@Zgmrz[]", k)) return vim_parse::Pending{};
        if (visual && in(U"UoyY", k)) return make_command(count, rest, reg);
        return vim_parse::Invalid{};
    }
    if (rest.size() > 2) return vim_parse::Invalid{};
    char32_t a = rest[1];
    bool ok = false;
    switch (k) {
        case U'@': ok = is_letter(a) || is_digit(a) || a == U'@'; break;
        case U'Z': ok = a == U'Z' || a == U'Q'; break;
        case U'[':
        case U']': ok = in(U"bdq", a); break;
        case U'g': ok = in(U"DIJdirv", a); break;
        case U'm': ok = is_letter(a); break;
        case U'q': ok = is_letter(a) || is_digit(a); break;
        case U'r': ok = true; break;
        case U'z': ok = a == vim_key::enter || in(U"-.btz", a); break;
        default: break;
    }
    if (!ok) return vim_parse::Invalid{};
    return make_command(count, rest, reg);
}

// Attaches count, register and operator to a motion parse.
VimParse with(VimParse parsed, std::optional<std::uint32_t> count, std::optional<char32_t> reg,
              std::optional<VimOperator> op) {
    // Pending and Invalid pass through untouched. A parsed motion arrives with these three fields
    // empty, as parse_motion knows nothing of the keys before it.
    if (auto* cmd = std::get_if<VimCommand>(&parsed)) {
        cmd->count = count;
        cmd->register_name = reg;
        cmd->op = op;
    }
    return parsed;
}

}  // namespace

bool is_register_name(char32_t c) {
    return is_letter(c) || is_digit(c) || c == U'"' || c == U'*' || c == U'+' || c == U'_';
}

// Wraps keys that are neither a motion nor a text object. The text leaves out the register and
// count, which travel in their own fields.
VimCommand make_command(std::optional<std::uint32_t> count, const VimKeys& text,
                        std::optional<char32_t> register_name) {
    return VimCommand{count, vim_action::Keys{text}, register_name, std::nullopt};
}

VimParse parse_keys(const VimKeys& keys, VimMode mode, bool recording) {
    std::size_t pos = 0;
    std::optional<char32_t> reg;
    // The register comes before the count, as in "a3dd: the quote and the name take two keys, and
    // the digits are read from position 2.
    if (!keys.empty() && keys[0] == U'"') {
        if (keys.size() < 2) return vim_parse::Pending{};
        if (!is_register_name(keys[1])) return vim_parse::Invalid{};
        reg = keys[1];
        pos = 2;
    }
    if (pos >= keys.size()) return vim_parse::Pending{};
    auto count = read_count(keys, pos);
    if (pos >= keys.size()) return vim_parse::Pending{};

    char32_t k = keys[pos];
    bool visual = mode != VimMode::Normal;
    if (k == U' ') {
        VimKeys leader = keys.substr(pos + 1);
        if (leader.empty()) return vim_parse::Pending{};
        std::string text = to_utf8(leader);
        // An exact match is tested before the prefix, so a sequence that also begins a longer one
        // completes at once. The "leader:" prefix tells these commands from plain keys.
        if (leader_matches(text)) return make_command(count, U"leader:" + leader, reg);
        if (leader_is_prefix(text)) return vim_parse::Pending{};
        return vim_parse::Invalid{};
    }
    // With an open g settled here, a nullopt from operator_at below can only mean that no operator
    // starts at pos.
    if (k == U'g' && pos + 1 >= keys.size()) return vim_parse::Pending{};
    if (auto op = operator_at(keys, pos)) {
        // In the visual modes the operator needs no motion, so the command is complete at once,
        // with empty Keys as its action.
        if (visual) return VimCommand{count, vim_action::Keys{}, reg, op->op};
        VimKeys op_keys = keys.substr(pos, op->length);
        pos += op->length;
        if (pos >= keys.size()) return vim_parse::Pending{};
        // In d0 the 0 is not taken as a count and goes on to parse_motion.
        auto second = read_count(keys, pos);
        if (pos >= keys.size()) return vim_parse::Pending{};
        auto total = combine_counts(count, second);
        switch (doubled_at(keys, pos, op_keys)) {
            case Doubled::Open: return vim_parse::Pending{};
            case Doubled::Yes: {
                // The repeat in gugu is two keys long; in dd, gcc and guu it is one. Keys left
                // over after it make the sequence Invalid.
                std::size_t used = (op_keys.size() == 2 && op_keys[1] != U'c' && keys[pos] == U'g') ? 2 : 1;
                if (pos + used != keys.size()) return vim_parse::Invalid{};
                return VimCommand{total, vim_action::Lines{}, reg, op->op};
            }
            case Doubled::No: break;
        }
        // Text objects are allowed after an operator in any mode that gets here, so diw parses as
        // Delete with the inner object w.
        return with(parse_motion(keys.substr(pos), true), total, reg, op->op);
    }
    VimKeys rest = keys.substr(pos);
    VimParse motion = parse_motion(rest, visual);
    // Pending is returned here too, so an unfinished motion such as f waits for its argument
    // instead of being tried as a command key.
    if (!std::holds_alternative<vim_parse::Invalid>(motion)) return with(std::move(motion), count, reg, std::nullopt);
    return command_keys(rest, mode, recording, count, reg);
}

// Expects the whole of keys to be one motion or text object; a trailing extra key makes it
// Invalid. Count, register and operator are left empty for with to fill in.
VimParse parse_motion(const VimKeys& keys, bool text_objects) {
    if (keys.empty()) return vim_parse::Pending{};
    char32_t k = keys[0];
    auto motion = [](char32_t key, std::optional<char32_t> arg) {
        return VimCommand{std::nullopt, vim_action::Motion{key, arg}, std::nullopt, std::nullopt};
    };
    if (in(kSingleMotions, k) || k == vim_key::enter || k == vim_key::backspace) {
        if (keys.size() == 1) return motion(k, std::nullopt);
        return vim_parse::Invalid{};
    }
    if (keys.size() == 1) {
        // A lone g arrives here after an operator, as in dg on the way to dgg.
        if (in(U"FTft'`g", k)) return vim_parse::Pending{};
        if (k == vim_key::ctrl_b || k == vim_key::ctrl_d || k == vim_key::ctrl_f || k == vim_key::ctrl_u)
            return motion(k, std::nullopt);
    } else if (keys.size() == 2) {
        char32_t a = keys[1];
        // Escape is not accepted as the character to find, so f followed by escape ends up
        // Invalid.
        if (in(U"fFtT", k) && a != vim_key::esc) return motion(k, a);
        if ((k == U'\'' || k == U'`') && (is_letter(a) || a == U'<' || a == U'>' || a == U'^')) return motion(k, a);
        if (k == U'g' && in(U"0E_eg", a)) return motion(k, a);
    }
    // i selects the inner form and a the other: iw gives object w with the inner flag true, aw the
    // same object with it false.
    if (text_objects && (k == U'i' || k == U'a')) {
        if (keys.size() == 1) return vim_parse::Pending{};
        if (keys.size() == 2 && in(kObjectKeys, keys[1]))
            return VimCommand{std::nullopt, vim_action::TextObject{keys[1], k == U'i'}, std::nullopt, std::nullopt};
    }
    return vim_parse::Invalid{};
}

}  // namespace nv::vim
