#include "app/prompts.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/app.h"
#include "app/commands.h"

namespace nv::prompts {

namespace {

std::string trimmed(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::string joined(const std::string& dir, std::string_view name) {
    std::string p = dir;
    if (!p.empty() && p.back() != '/') p += '/';
    p += name;
    return p;
}

void after_create(App& app, const std::string& path, bool reveal) {
    if (!app.workspace) return;
    app.workspace->refresh();
    if (reveal) app.workspace->reveal_path(path);
}

void new_file(App& app, const std::string& dir, const std::string& name) {
    if (!plain_name(name)) return;
    const std::string path = new_file_path(dir, name);
    const std::string shown = std::filesystem::path(path).filename().string();
    const bool rkt = path.ends_with(".rkt");
    const app::LanguageChoice lang = app::default_language_choice(app.settings);
    const std::string contents = rkt && lang.language == Language::Module ? "#lang racket\n\n" : "";
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
        app.push_toast(fmt::format("\u201c{}\u201d already exists here", shown), ToastKind::Error);
        return;
    }
    std::FILE* f = std::fopen(path.c_str(), "wx");
    if (!f) {
        app.push_toast(fmt::format("Could not create {}: {}", shown, std::strerror(errno)), ToastKind::Error);
        return;
    }
    const bool wrote = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    const int err = errno;
    if (std::fclose(f) != 0 || !wrote) {
        app.push_toast(fmt::format("Could not create {}: {}", shown, std::strerror(err ? err : EIO)), ToastKind::Error);
        return;
    }
    after_create(app, path, false);
    app.open_file(path);
}

void new_folder(App& app, const std::string& dir, const std::string& name) {
    if (name.empty()) return;
    const std::string path = joined(dir, name);
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
        app.push_toast(fmt::format("\u201c{}\u201d already exists here", name), ToastKind::Error);
        return;
    }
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
    if (!from.has_parent_path() || from.parent_path() == from) return;
    const std::string to = joined(from.parent_path().string(), name);
    if (auto r = app.apply_rename(path, to); !r) app.push_toast("Rename failed: " + r.error().message, ToastKind::Error);
}

}  // namespace

bool plain_name(std::string_view n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
           n.find('\\') == std::string_view::npos;
}

std::string new_file_path(const std::string& dir, std::string_view name) {
    const auto dot = name.find('.', 1);
    const bool has_extension = name.size() > 1 && dot != std::string_view::npos;
    return has_extension ? joined(dir, name) : joined(dir, std::string(name) + ".rkt");
}

void confirm(App& app, const TextPrompt& prompt) {
    const std::string name = trimmed(prompt.text);
    switch (prompt.kind) {
    case PromptKind::NewFile: new_file(app, prompt.path, name); break;
    case PromptKind::NewFolder: new_folder(app, prompt.path, name); break;
    case PromptKind::RenamePath: rename_path(app, prompt.path, name); break;
    }
}

}  // namespace nv::prompts
