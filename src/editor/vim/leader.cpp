/*
 * Answers what the keys typed after Space mean by scanning one constant table from top to bottom.
 * A caller can show the whole table, look up the row for an exact key string, ask whether that
 * string runs something, or ask whether it still begins some row and further keys are worth
 * waiting for. Nothing here runs a command or changes any state: the rows just carry a kind and a
 * name.
 */
#include "editor/vim/leader.h"

#include <array>

namespace nv::vim {

namespace {

// Each row gives kind, name, keys and label in that order. The array size must follow the number
// of rows: a size too large leaves default rows with empty keys and kind 0 at the end, which an
// empty key string would then match.
constexpr std::array<LeaderBinding, 62> kBindings{{
    {0, "ToggleLeftPanel", "e", "Explorer"},
    {0, "ShowFiles", "E", "Reveal in explorer"},
    {0, "QuickOpen", " ", "Find files"},
    {0, "ShowSearch", "/", "Search in project"},
    {0, "QuickOpen", ",", "Switch file"},
    {0, "Palette", ":", "Command palette"},
    {0, "KeyboardShortcuts", "?", "Keyboard shortcuts"},
    {-1, "", "f", "+file"},
    {0, "QuickOpen", "ff", "Find files"},
    {0, "QuickOpen", "fr", "Recent files"},
    {0, "NewFile", "fn", "New file"},
    {0, "OpenFolder", "fo", "Open folder"},
    {0, "Save", "fs", "Save"},
    {0, "SaveAll", "fS", "Save all"},
    {0, "RevealInFinder", "fR", "Reveal in Finder"},
    {-1, "", "b", "+buffer"},
    {0, "CloseTab", "bd", "Close buffer"},
    {0, "NextTab", "bn", "Next buffer"},
    {0, "PrevTab", "bp", "Previous buffer"},
    {0, "PrevTab", "bb", "Other buffer"},
    {0, "ReopenClosedTab", "bu", "Reopen closed buffer"},
    {-1, "", "c", "+code"},
    {0, "ReindentAll", "cf", "Format (reindent)"},
    {1, "", "cr", "Rename symbol"},
    {0, "CheckSyntax", "cd", "Check syntax"},
    {2, "", "cc", "Toggle comment"},
    {0, "GoToSymbol", "cs", "Go to symbol"},
    {-1, "", "r", "+racket"},
    {0, "Run", "rr", "Run"},
    {0, "Visualize", "rv", "Visualize"},
    {0, "Stepper", "rs", "Stepper"},
    {0, "Debug", "rd", "Debug"},
    {0, "RunTests", "rt", "Run tests"},
    {0, "RunWithCoverage", "rc", "Run with coverage"},
    {0, "Profile", "rp", "Profile"},
    {0, "MacroStepper", "rm", "Macro stepper"},
    {0, "Kill", "rk", "Kill"},
    {0, "ChooseLanguage", "rl", "Choose language"},
    {0, "FocusInteractions", "ri", "Interactions"},
    {0, "ClearInteractions", "rx", "Clear interactions"},
    {-1, "", "s", "+search"},
    {0, "ShowSearch", "sg", "Grep in project"},
    {0, "GoToSymbol", "ss", "Symbols"},
    {0, "SearchDocs", "sh", "Search docs"},
    {0, "KeyboardShortcuts", "sk", "Keymaps"},
    {0, "Palette", "sc", "Commands"},
    {-1, "", "t", "+terminal"},
    {0, "NewTerminal", "tt", "New terminal"},
    {0, "ToggleBottomPanel", "tb", "Toggle bottom panel"},
    {-1, "", "u", "+ui"},
    {0, "ToggleLeftPanel", "ue", "Toggle explorer"},
    {0, "ToggleRightPanel", "ur", "Toggle right panel"},
    {0, "ToggleBottomPanel", "ub", "Toggle bottom panel"},
    {0, "SelectTheme", "ut", "Theme"},
    {0, "ToggleRainbowBrackets", "uR", "Rainbow brackets"},
    {0, "ToggleBindingArrows", "ua", "Binding arrows"},
    {0, "Settings", "us", "Settings"},
    {-1, "", "x", "+problems"},
    {0, "NextProblem", "xx", "Next problem"},
    {0, "ShowLog", "xl", "Log"},
    {-1, "", "q", "+quit"},
    {0, "CloseTab", "qq", "Close file"},
}};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const LeaderBinding> leader_bindings() { return kBindings; }

std::optional<LeaderBinding> find_leader_binding(std::string_view keys) {
    // The comparison is exact and case-sensitive: "fs" finds Save and "fS" finds Save all.
    for (const auto& row : kBindings)
        if (row.keys == keys) return row;
    return std::nullopt;
}

bool leader_matches(std::string_view keys) {
    auto row = find_leader_binding(keys);
    // Group headers are found by the lookup but run nothing, so "f" gives false and "ff" gives
    // true.
    return row && row->kind != -1;
}

bool leader_is_prefix(std::string_view keys) {
    // A complete key string counts as its own prefix, and an empty one begins every row. "f" and
    // "ff" give true, "fz" gives false.
    for (const auto& row : kBindings)
        if (row.keys.starts_with(keys)) return true;
    return false;
}

}  // namespace nv::vim
