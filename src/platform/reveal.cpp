/*
 * Turns a path into a file manager request. The path is made absolute and normalized, encoded as a
 * URI and sent over the session bus, and a nonzero result leads to opening the containing folder
 * instead. The programs are run through a callback, so the choice of steps is separate from how
 * processes are started, and the asynchronous entry supplies the real runner on a detached thread.
 */
#include "platform/reveal.h"

#include <filesystem>

#include <fmt/format.h>

#include "platform/dialogs.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace nv::platform {

namespace fs = std::filesystem;

std::string file_uri(std::string_view absolute_path) {
    std::string uri = "file://";
    // Unsigned, so bytes above 127 format as two hex digits: a space gives "%20" and the UTF-8 "é"
    // gives "%C3%A9".
    for (unsigned char c : absolute_path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            uri += char(c);
        else
            uri += fmt::format("%{:02X}", c);
    }
    return uri;
}

void reveal_with(const std::string& path, const ExitCodeRunner& run) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) abs = path;
    // "/a/b/../c/" becomes "/a/c/" here, and the next step drops the slash, so "/a/c" is shown.
    abs = abs.lexically_normal();
    // "dir/" names the folder itself.
    if (!abs.has_filename() && abs != abs.root_path()) abs = abs.parent_path();
    const std::string array = "['" + file_uri(abs.string()) + "']";
    const int shown = run({"gdbus", "call", "--session", "--timeout", "10", "--dest", "org.freedesktop.FileManager1",
                           "--object-path", "/org/freedesktop/FileManager1", "--method",
                           "org.freedesktop.FileManager1.ShowItems", array, ""});
    if (shown == 0) return;
    // For "/" the parent is "/" again; a path that is still empty also ends at "/" below.
    fs::path folder = abs.has_parent_path() ? abs.parent_path() : abs;
    if (folder.empty()) folder = "/";
    run({"xdg-open", folder.string()});
}

void reveal(const std::string& path) {
    // The path is captured by value because the caller may return before the thread runs.
    auto body = [path] {
        reveal_with(path, [](const std::vector<std::string>& argv) {
            ProcessCommand command;
            command.program = argv.front();
            command.args.assign(argv.begin() + 1, argv.end());
            // xdg-open may hand over to a file manager that keeps running:
            // it is not waited for.
            if (argv.front() == "xdg-open") return open_with_default(argv.at(1)) ? 0 : -1;
            // Waited for, since the exit code decides whether the folder is opened instead.
            auto done = run_to_end(command);
            return done ? done->exit_code : -1;
        });
    };
    (void)spawn_detached_thread("reveal", 256 * 1024, std::move(body));
}

}  // namespace nv::platform
