/*
 * Carries out what the user confirmed in a text prompt. confirm trims the input once and passes it
 * by prompt kind to a handler for files, folders, renames or packages. The file and folder
 * handlers look for an existing entry first, create the new one and then refresh the workspace. A
 * symbol rename is checked here only for its name and its document, then goes on to rename_check.
 * Problems found here are mostly told in toasts, while names that cannot be used as a file name
 * are dropped silently.
 */
#include "app/prompts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/app.h"
#include "app/commands.h"
#include "app/racket_ui.h"
#include "app/rename_check.h"
#include "app/terminal_programs.h"
#include "editor/edit_commands.h"
#include "editor/lexer.h"
#include "platform/file_safety.h"
#include "platform/fs.h"
#include "platform/install_files.h"
#include "util/utf8.h"

namespace nv::prompts {

namespace {

std::string trimmed(std::string_view s) {
    // Only these six ASCII characters count as space; the bytes of other UTF-8 characters never
    // match them.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::string joined(const std::string& dir, std::string_view name) {
    std::string p = dir;
    // No second slash after a folder that ends in one, so "/" and "a" give "/a". An empty folder
    // gives the bare name.
    if (!p.empty() && p.back() != '/') p += '/';
    p += name;
    return p;
}

// Whether anything is at `path`: none with the reason when that cannot be
// told (a folder on the way that cannot be searched), which is no "already
// exists".
Result<bool> entry_exists(const std::string& path) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    // A missing entry may also set the error code, which is why not_found is tested before it.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    if (ec) return fail(ec.message());
    return true;
}

void after_create(App& app, const std::string& path, bool reveal) {
    if (!app.workspace) return;
    // The refresh comes before the reveal because the path has only just been created.
    app.workspace->refresh();
    if (reveal) app.workspace->reveal_path(path);
}

void new_file(App& app, const std::string& dir, const std::string& name) {
    if (!plain_name(name)) return;
    // The checks and messages below use the completed name: "foo" is looked up, created and
    // reported as "foo.rkt".
    const std::string path = new_file_path(dir, name);
    const std::string shown = std::filesystem::path(path).filename().string();
    const bool rkt = path.ends_with(".rkt");
    const app::LanguageChoice lang = app::default_language_choice(app.settings);
    // The header is written only for .rkt files under a module language; "notes.txt" starts out
    // empty.
    const std::string contents = rkt && lang.language == Language::Module ? "#lang racket\n\n" : "";
    const Result<bool> exists = entry_exists(path);
    if (!exists) {
        app.push_toast(fmt::format("Could not create {}: {}", shown, exists.error()), ToastKind::Error);
        return;
    }
    if (*exists) {
        app.push_toast(fmt::format("\u201c{}\u201d already exists here", shown), ToastKind::Error);
        return;
    }
    // A file whose contents could not be written is removed again, so that
    // the next try of the same name is not told that it exists.
    auto created = platform::create_new_file(path, 0666);
    if (!created) {
        app.push_toast(fmt::format("Could not create {}: {}", shown, created.error().message), ToastKind::Error);
        return;
    }
    if (auto filled = file_safety::fill_private_file(file_safety::PrivateFile{path, std::move(*created)}, contents); !filled) {
        app.push_toast(fmt::format("Could not create {}: {}", shown, filled.error().message), ToastKind::Error);
        return;
    }
    after_create(app, path, false);
    app.open_file(path);
    OpenDocument* doc = app.active_document();
    // If the file did not open, the active document is a different one, and the language choice
    // and caret below would be applied to it.
    if (!doc || !doc->path || !platform::same_path(*doc->path, path)) return;
    // Another language than a module one is no text of the file: the new
    // document gets it as if chosen in the dialog, header and all.
    if (rkt && lang.language != Language::Module) racket_ui::apply_language_choice(app, lang.language, lang.settings);
    // Typing starts after the template, as in an untitled new document.
    Buffer& buffer = doc->editor.document.buffer;
    // With the template in place the caret lands at 14, after the twelve characters of the header
    // line and two newlines.
    buffer.set_selection(Selection::single(buffer.len_chars(), buffer.len_chars()));
}

void new_folder(App& app, const std::string& dir, const std::string& name) {
    if (name.empty()) return;
    const std::string path = joined(dir, name);
    // create_directories reports no error for a folder that is already there, so only this check
    // can tell the user that the name is taken.
    const Result<bool> exists = entry_exists(path);
    if (!exists) {
        app.push_toast(fmt::format("Could not create \u201c{}\u201d: {}", name, exists.error()), ToastKind::Error);
        return;
    }
    if (*exists) {
        app.push_toast(fmt::format("\u201c{}\u201d already exists here", name), ToastKind::Error);
        return;
    }
    std::error_code ec;
    // Missing folders on the way to the path are created as well.
    std::filesystem::create_directories(path, ec);
    if (ec) {
        app.push_toast(fmt::format("Could not create \u201c{}\u201d: {}", name, ec.message()), ToastKind::Error);
        return;
    }
    after_create(app, path, true);
}

void rename_path(App& app, const std::string& path, const std::string& name) {
    if (!plain_name(name)) return;
    const std::filesystem::path from(path);
    // A path without a parent, or a root, which is its own parent, has no folder in which to take
    // a new name.
    if (!from.has_parent_path() || from.parent_path() == from) return;
    // Only the last component changes: "/a/old.rkt" renamed to "new.rkt" becomes "/a/new.rkt".
    const std::string to = joined(from.parent_path().string(), name);
    if (auto r = app.apply_rename(path, to); !r) app.push_toast("Rename failed: " + r.error().message, ToastKind::Error);
}

void rename_symbol(App& app, const TextPrompt& prompt, const std::string& name) {
    const std::u32string chars = utf8::decode(name);
    // A delimiter would split the new name into several tokens, so one anywhere in it refuses the
    // rename, as does an empty name.
    if (chars.empty() || std::any_of(chars.begin(), chars.end(), [](char32_t c) { return document::is_delimiter(c); })) {
        app.push_toast("Not a valid identifier", ToastKind::Error);
        return;
    }
    // The document is found by the id stored in the prompt, not taken from the active tab, which
    // may have changed since the prompt was opened.
    auto it = std::find_if(app.documents.begin(), app.documents.end(),
                           [&](const OpenDocument& d) { return d.id == prompt.document_id; });
    if (it == app.documents.end()) {
        app.push_toast("Rename refused: the original tab was closed.", ToastKind::Error);
        return;
    }
    if (it->editor.read_only) {
        app.push_toast("Rename refused: this tab is read-only.", ToastKind::Error);
        return;
    }
    rename_check::start(app, prompt, name);
}

}  // namespace

// The revision and ranges describe the text at the time the prompt was made and travel with it to
// rename_check. The title and the input are filled from name and ranges before both are moved
// away; the other order would show an empty name and zero occurrences.
TextPrompt rename_prompt(std::uint64_t document_id, std::uint64_t revision,
                         std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges, std::string name) {
    TextPrompt p{.kind = PromptKind::RenameSymbol,
                 .title = fmt::format("Rename \u201c{}\u201d ({} occurrences)", name, ranges.size()),
                 .placeholder = "New name",
                 .input = name};
    p.old_name = std::move(name);
    p.ranges = std::move(ranges);
    p.document_id = document_id;
    p.revision = revision;
    return p;
}

// Accepts exactly one path component. Both kinds of slash are refused on every platform, so the
// joined path names an entry directly inside the chosen folder.
bool plain_name(std::string_view n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
           n.find('\\') == std::string_view::npos;
}

std::string new_file_path(const std::string& dir, std::string_view name) {
    // The search starts at the second character, so a leading dot is no extension: ".config"
    // becomes ".config.rkt", while "main.scm" and "a." keep their names.
    const auto dot = name.find('.', 1);
    const bool has_extension = name.size() > 1 && dot != std::string_view::npos;
    return has_extension ? joined(dir, name) : joined(dir, std::string(name) + ".rkt");
}

void confirm(App& app, const TextPrompt& prompt) {
    // Every kind gets the trimmed name, so a prompt of nothing but spaces arrives as an empty one,
    // which each file, folder and symbol handler turns away itself.
    const std::string name = trimmed(prompt.input);
    switch (prompt.kind) {
    case PromptKind::RenameSymbol: rename_symbol(app, prompt, name); break;
    case PromptKind::NewFile: new_file(app, prompt.path, name); break;
    case PromptKind::NewFolder: new_folder(app, prompt.path, name); break;
    case PromptKind::RenamePath: rename_path(app, prompt.path, name); break;
    case PromptKind::InstallPackage: racket_ui::install_package(app, name); break;
    case PromptKind::UpdatePackage: racket_ui::run_package_command(app, racket_ui::PackageCommand::update, name); break;
    case PromptKind::RemovePackage: racket_ui::run_package_command(app, racket_ui::PackageCommand::remove, name); break;
    }
}

}  // namespace nv::prompts
