/*
 * Builds, shows and carries out the text area's right-click menu. On each frame that needs it,
 * editor_context_menu takes the entries for the editor's kind and read-only state, turns them into
 * a menu model, and passes a choice to perform_context_action. Clipboard and editing actions run
 * on the document at once, while the others are queued in the view's events for its owner to
 * handle.
 */
#include "editor_view/context_menu.h"

#include "editor_view/chrome_style.h"
#include "editor_view/editor_view.h"
#include "editor_view/keys.h"
#include "kit/clipboard.h"
#include "kit/menu.h"

namespace nv::view {

// A read-only editor loses every entry that changes text, so one that is not Code is left with
// Copy alone.
std::vector<ContextEntry> context_menu_entries(EditorKind kind, bool read_only) {
    const bool code = kind == EditorKind::Code;
    std::vector<ContextEntry> out;
    if (code) {
        out.push_back({"Go to Definition", ContextAction::GoToDefinition});
        if (!read_only) out.push_back({"Rename Symbol", ContextAction::RenameSymbol});
        out.push_back({"Open Documentation", ContextAction::OpenDocumentation});
        out.push_back({"Run Selection in REPL", ContextAction::RunSelection});
        out.push_back({"", ContextAction::Separator});
    }
    if (!read_only) out.push_back({"Cut", ContextAction::Cut});
    out.push_back({"Copy", ContextAction::Copy});
    if (!read_only) {
        out.push_back({"Toggle Comment", ContextAction::ToggleComment});
        out.push_back({"Reindent", ContextAction::Reindent});
    }
    if (code && !read_only) out.push_back({"Reindent with Style Guide", ContextAction::ReindentWithStyleGuide});
    return out;
}

void perform_context_action(EditorView& v, ContextAction action) {
    Document& doc = v.document;
    const std::uint64_t caret = doc.buffer.selection.head();
    // Copied text goes through the picture table like a keyboard copy.
    auto to_clipboard = [&](std::string text) {
        if (key_hooks().publish_images) key_hooks().publish_images(v, text);
        clipboard::set_text(text);
    };
    switch (action) {
        case ContextAction::GoToDefinition: v.events.emplace_back(editor_event::GoToDefinition{caret}); break;
        case ContextAction::RenameSymbol: v.events.emplace_back(editor_event::Rename{caret}); break;
        case ContextAction::OpenDocumentation: v.events.emplace_back(editor_event::Documentation{caret}); break;
        case ContextAction::RunSelection: v.events.emplace_back(editor_event::EvaluateSelection{}); break;
        case ContextAction::Separator: break;
        case ContextAction::Cut:
            // The text is copied first, because cutting removes the selection it is read from.
            to_clipboard(doc.copy().text);
            doc.cut();
            break;
        case ContextAction::Copy: to_clipboard(doc.copy().text); break;
        case ContextAction::ToggleComment: doc.toggle_line_comment(); break;
        case ContextAction::Reindent: doc.indent_selection(); break;
        case ContextAction::ReindentWithStyleGuide: v.events.emplace_back(editor_event::ReindentWithStyleGuide{}); break;
    }
}

void editor_context_menu(EditorView& v, kit::GuiContext& gui, const EditorOptions& options, bool may_open) {
    const uint32_t id = kit::region::id("editor-context-menu", v.id);
    // Nothing is built unless a click may open the menu now or it is already open.
    if (!may_open && !kit::menu::is_open(gui, id)) return;
    kit::RegionResponse target = v.response;
    // Clears the right click (button 1) so that an open menu is still drawn but not opened anew.
    // The change is made on a copy, leaving the view's own response intact.
    if (!may_open) target.clicked[1] = false;
    const std::vector<ContextEntry> entries = context_menu_entries(options.kind, v.read_only);
    kit::menu::Model model;
    model.reserve(entries.size());
    for (const ContextEntry& e : entries) {
        // Separators get a model item too, keeping both lists index for index: in a writable Code
        // editor the separator is 4 and Cut is 5. The lookup of the choice below depends on this.
        if (e.action == ContextAction::Separator) {
            model.push_back(kit::menu::Item::separator_line());
            continue;
        }
        kit::menu::Item item;
        item.label = std::string(e.label);
        model.push_back(std::move(item));
    }
    kit::menu::Style style = menu_style(options.theme);
    style.min_width = 220;
    // The model has no submenus, so the first index of the choice names the entry; the emptiness
    // check must come before front().
    if (auto choice = kit::menu::context_menu(gui, id, target, model, style); choice && !choice->empty())
        perform_context_action(v, entries[choice->front()].action);
}

}  // namespace nv::view
