/*
 * Stores operator text and picks what a paste reads. A write goes to a named register or, without
 * one, to the clipboard as an effect, and the unnamed register copies either. A read weighs that
 * register against the clipboard using last_yank_text and yank_in_call, which the write path sets.
 */
#include "editor/vim/state.h"

namespace nv {

namespace {

constexpr char32_t kUnnamed = U'"';

bool is_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool is_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace

void VimState::write_registers(std::optional<char32_t> name, const std::string& text, bool linewise, bool is_yank,
                               VimEffects& effects) {
    const VimRegister value{text, linewise};
    // Returns before anything is stored, so the unnamed register and the clipboard keep their
    // earlier text.
    if (name == U'_') return;
    if (name && (is_lower(*name) || is_digit(*name))) {
        registers[*name] = value;
    } else if (name && is_upper(*name)) {
        // An upper-case name appends to its lower-case register: U'A' is 65, and 65 + 32 is U'a'.
        // One linewise part makes the whole register linewise.
        VimRegister& r = registers[*name + 32];
        r.text += text;
        r.linewise = r.linewise || linewise;
    } else {
        effects.emplace_back(vim_effect::Yank{text});
        last_yank_text = text;
        yank_in_call = true;
    }
    if (is_yank) registers[U'0'] = value;
    registers[kUnnamed] = value;
}

std::optional<VimRegister> VimState::register_for(
    std::optional<char32_t> name, const std::function<std::optional<std::string>()>& read_clipboard) const {
    if (name && (is_lower(*name) || is_upper(*name) || is_digit(*name))) {
        auto it = registers.find(is_upper(*name) ? *name + 32 : *name);
        if (it == registers.end()) return std::nullopt;
        return it->second;
    }
    std::optional<VimRegister> unnamed;
    if (auto it = registers.find(kUnnamed); it != registers.end()) unnamed = it->second;
    // The clipboard is another program's only when it differs from what this
    // state last put there and no yank of this same call has yet to reach it.
    std::optional<std::string> clip = read_clipboard ? read_clipboard() : std::nullopt;
    if (!clip || yank_in_call || clip == last_yank_text) return unnamed;
    // Equal text returns the stored register to keep its linewise flag, which plain clipboard text
    // cannot carry.
    if (unnamed && unnamed->text == *clip) return unnamed;
    return VimRegister{*clip, !clip->empty() && clip->back() == '\n'};
}

}  // namespace nv
