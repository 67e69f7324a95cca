/*
 * Builds raco command lines and starts them in new terminal tabs. Package commands pass from
 * package_arguments through run_raco_pkg to run_in_terminal, which checks that the program exists,
 * starts the session and shows its tab. Failures to find or start it end in a notification, and no
 * tab is added.
 */
#include "app/terminal_programs.h"

#include <cstdlib>

#include <fmt/format.h>

#include "app/app.h"
#include "app/documents.h"
#include "app/racket_ui.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "racket/locator.h"

namespace nv::racket_ui {

namespace {

bool existing_file(const std::string& path) {
    const auto type = platform::entry_type(path);
    if (type == platform::EntryType::file) return true;
    // A link is reported as a link, not as what it points to, so its target is looked up; a
    // dangling one does not count as a file.
    if (type != platform::EntryType::symlink) return false;
    const auto target = platform::canonical_path(path);
    return target && platform::entry_type(*target) == platform::EntryType::file;
}

std::string working_folder(const App& app) {
    // An untitled document has no folder, so it falls through to the workspace.
    if (const OpenDocument* doc = app.active_document(); doc && doc->path)
        return platform::containing_folder(*doc->path);
    if (app.workspace) return app.workspace->root;
    return ".";
}

std::string tab_label(const TerminalProgram& command) {
    // The tab shows the command without its folder: "/usr/bin/raco" with "pkg" and "update" reads
    // "raco pkg update".
    std::string label = platform::file_name(command.program);
    if (label.empty()) label = command.program;
    for (const std::string& a : command.args) label += " " + a;
    return label;
}

}  // namespace

std::string raco_program(const std::optional<std::string>& racket_executable) {
    if (racket_executable)
        if (auto raco = racket::raco_path(*racket_executable)) return *raco;
    return "raco";
}

TerminalProgram create_executable_command(std::string raco, const std::string& source_path) {
    std::string output = source_path;
    const std::string name = platform::file_name(source_path);
    // The dot is sought in the file name alone, so one in a folder's name is left be:
    // "/a.b/main.rkt" gives "/a.b/main". A leading dot does not start an extension.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        output.resize(output.size() - (name.size() - dot));
    return TerminalProgram{std::move(raco), {"exe", "-o", std::move(output), source_path}};
}

Result<std::string> find_program(const std::string& program, const std::optional<std::string>& path_list) {
    const auto not_found = [&] { return fail(fmt::format("program not found: {}", program)); };
    if (program.find('/') != std::string::npos) {
        if (existing_file(program)) return program;
        return not_found();
    }
    if (!path_list || program.empty()) return not_found();
    std::string_view rest = *path_list;
    while (true) {
        const auto colon = rest.find(':');
        // Without a further colon, substr takes the whole rest, so the last folder is searched
        // before the loop ends.
        const std::string_view folder = rest.substr(0, colon);
        // As the terminal starts it: an empty or relative entry would be
        // looked up here but run from the tab's own folder.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = platform::join(folder, program);
            if (existing_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return not_found();
}

void run_in_terminal(App& app, TerminalProgram command) {
    const std::string folder = working_folder(app);
    const char* path_list = std::getenv("PATH");
    // The search only decides whether to go on and supplies the message; the session below is
    // still given the program as it was named.
    if (auto found = find_program(command.program, path_list ? std::optional<std::string>(path_list) : std::nullopt);
        !found) {
        app.push_toast(fmt::format("Could not run {}: {}", command.program, found.error()), ToastKind::Error);
        return;
    }
    GuiLink* link = app.gui;
    // The callback holds the link pointer rather than the app, and the link may be null. It has to
    // stay valid for as long as the session can call back.
    auto session = TerminalSession::create(folder, command.program, command.args, tab_label(command), [link] {
        if (link) link->request_repaint();
    });
    if (!session) {
        app.push_toast(fmt::format("Could not run {}: {}", command.program, session.error()), ToastKind::Error);
        return;
    }
    // Terminals draw from the same counter as documents. This one id ties together the tab, its
    // view and the dock panel, so all three must use the same value.
    const std::uint64_t id = app.next_document_id++;
    app.terminals.tabs.push_back(
        TerminalTab{std::move(*session), id, app::editor_gui_id("terminal-view", id), true});
    app.layout.reveal_panel(PanelItem{PanelItem::Kind::Terminal, id}, DockSide::Bottom);
}

void run_raco_pkg(App& app, std::string subcommand, std::vector<std::string> args) {
    ensure_backend(app);
    // racket_executable is read only after ensure_backend has run; keep that order.
    TerminalProgram command{raco_program(app.racket.racket_executable), {"pkg", std::move(subcommand)}};
    for (std::string& a : args) command.args.push_back(std::move(a));
    run_in_terminal(app, std::move(command));
}

std::optional<std::vector<std::string>> package_arguments(PackageCommand command, const std::string& name) {
    switch (command) {
    case PackageCommand::install:
        if (name.empty()) return std::nullopt;
        // "--auto" lets raco install missing dependencies without asking.
        return std::vector<std::string>{"install", "--auto", "--", name};
    case PackageCommand::update:
        if (name.empty()) return std::vector<std::string>{"update", "--all"};
        return std::vector<std::string>{"update", "--", name};
    case PackageCommand::remove:
        if (name.empty()) return std::nullopt;
        return std::vector<std::string>{"remove", "--", name};
    }
    return std::nullopt;
}

void run_package_command(App& app, PackageCommand command, const std::string& name) {
    auto args = package_arguments(command, name);
    if (!args) return;
    // The arguments are never empty when present, so front() is valid. The first is split off as
    // the subcommand: "install", "--auto", "--", "x" runs as raco pkg install --auto -- x.
    std::string subcommand = std::move(args->front());
    args->erase(args->begin());
    run_raco_pkg(app, std::move(subcommand), std::move(*args));
}

void install_package(App& app, const std::string& name) { run_package_command(app, PackageCommand::install, name); }

}  // namespace nv::racket_ui
