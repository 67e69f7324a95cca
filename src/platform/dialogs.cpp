/*
 * Shows a file or folder dialog by running an external program and reading the chosen paths from
 * its standard output. Each request picks a program, builds its argument vector, runs it to its
 * end and turns exit code and output into paths, an empty result or an error text. The calling
 * thread blocks the whole time. A lower-level helper at the top does the running: it drains both
 * output pipes before it reaps the child. The shared state is a replaceable runner behind a mutex,
 * consulted at the start of each request.
 */
#include "platform/dialogs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <poll.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/pty.h"

namespace nv::platform {

// Polls both pipes together, because a child that fills one while the parent waits on the other
// would block for good. The child is waited for only after both pipes have ended. A non-zero exit
// is still a successful result; the error side is for a failed start, poll or wait.
Result<FinishedProcess> run_to_end(const ProcessCommand& command) {
    auto started = spawn_piped(command);
    if (!started) return fail(started.error());
    started->stdin_write.close();
    FinishedProcess result;
    constexpr std::size_t err_max = 256 * 1024;
    Fd* streams[2] = {&started->stdout_read, &started->stderr_read};
    char buffer[8192];
    while (streams[0]->valid() || streams[1]->valid()) {
        pollfd fds[2];
        nfds_t count = 0;
        Fd* polled[2];
        // Rebuilt on each round so that a closed stream drops out; the loop condition keeps at
        // least one entry in it.
        for (Fd* s : streams)
            if (s->valid()) {
                fds[count] = {s->get(), POLLIN, 0};
                polled[count++] = s;
            }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto n = polled[i]->read(buffer, sizeof buffer);
            // A read error counts as end of stream, so what was read before it is kept.
            if (!n || *n == 0) {
                polled[i]->close();
                continue;
            }
            if (polled[i] == streams[0])
                result.out.append(buffer, *n);
            else if (result.err.size() < err_max)
                result.err.append(buffer, std::min(*n, err_max - result.err.size()));
        }
    }
    auto status = started->child.wait();
    if (!status) return fail(status.error());
    // A child that exits with 3 gives 3; one killed by signal 9 gives 128 + 9 = 137.
    result.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    return result;
}

}  // namespace nv::platform

namespace nv::platform::dialogs {

namespace {

struct Override {
    std::mutex mutex;
    Runner runner;
    Tool tool = Tool::Zenity;
};

Override& test_override() {
    static Override o;
    return o;
}

// A start folder as an absolute path, so that it can never be taken for an
// option of the dialog program.
std::string absolute_dir(const std::string& dir) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(dir, ec);
    return ec ? dir : abs.string();
}

// A filter named Racket with rkt and scrbl gives "Racket | *.rkt *.scrbl"; the extension "*" gives
// " *", not " *.*", so that names without a dot match too.
std::string zenity_pattern(const Filter& f) {
    std::string text = f.name + " |";
    for (const auto& ext : f.extensions) text += ext == "*" ? " *" : " *." + ext;
    return text;
}

// KDE's filter form: "*.a *.b|Name", one filter per line.
std::string kdialog_filters(const std::vector<Filter>& filters) {
    std::string text;
    for (const auto& f : filters) {
        if (!text.empty()) text += '\n';
        std::string patterns;
        for (const auto& ext : f.extensions) {
            if (!patterns.empty()) patterns += ' ';
            patterns += ext == "*" ? "*" : "*." + ext;
        }
        text += patterns + "|" + f.name;
    }
    return text;
}

// argv must not be empty: its first element is the program. The child's standard error is dropped
// here, and a non-zero exit code is passed on for show to judge.
Result<RunOutput> run_real(const std::vector<std::string>& argv) {
    ProcessCommand command;
    command.program = argv.front();
    command.args.assign(argv.begin() + 1, argv.end());
    auto done = run_to_end(command);
    if (!done) return fail(done.error());
    return RunOutput{done->exit_code, std::move(done->out)};
}

// The tool to use and how to run it; none when no dialog program exists.
std::optional<std::pair<Tool, Runner>> choose() {
    {
        // The runner is copied out under the lock and called after it is released, so a long
        // dialog does not hold up set_runner_for_tests.
        auto& o = test_override();
        std::lock_guard lock(o.mutex);
        if (o.runner) return std::pair{o.tool, o.runner};
    }
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const bool kde = desktop && std::string_view(desktop).find("KDE") != std::string_view::npos;
    const Tool order[2] = {kde ? Tool::Kdialog : Tool::Zenity, kde ? Tool::Zenity : Tool::Kdialog};
    for (Tool t : order)
        if (find_program(t == Tool::Zenity ? "zenity" : "kdialog")) return std::pair{t, Runner(run_real)};
    return std::nullopt;
}

Result<std::vector<std::string>> show(Kind kind, const Options& options) {
    auto chosen = choose();
    if (!chosen) return fail(std::string(kNoDialogProgram));
    auto ran = chosen->second(command_line(chosen->first, kind, options));
    if (!ran) return fail(std::string(kNoDialogProgram) + " (" + ran.error() + ")");
    if (ran->exit_code == 1) return std::vector<std::string>{};  // cancelled
    if (ran->exit_code != 0)
        return fail(fmt::format("The file dialog could not be shown ({} ended with code {}).",
                                chosen->first == Tool::Zenity ? "zenity" : "kdialog", ran->exit_code));
    return parse_output(kind, ran->output);
}

Result<std::optional<std::string>> show_one(Kind kind, const Options& options) {
    auto paths = show(kind, options);
    if (!paths) return fail(paths.error());
    if (paths->empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(paths->front())};
}

}  // namespace

std::vector<std::string> command_line(Tool tool, Kind kind, const Options& options) {
    std::vector<std::string> argv;
    const bool with_filters = kind != Kind::Folder && !options.filters.empty();
    if (tool == Tool::Zenity) {
        argv = {"zenity", "--file-selection"};
        if (!options.title.empty()) argv.push_back("--title=" + options.title);
        if (kind == Kind::OpenMany) {
            argv.push_back("--multiple");
            argv.push_back("--separator=\n");
        }
        if (kind == Kind::Save) {
            argv.push_back("--save");
            argv.push_back("--confirm-overwrite");
        }
        if (kind == Kind::Folder) argv.push_back("--directory");
        std::string start;
        // The trailing slash makes the path point inside the folder: "/home/u" becomes
        // "--filename=/home/u/", and a save with a.rkt gives "--filename=/home/u/a.rkt".
        if (options.start_dir) start = absolute_dir(*options.start_dir) + "/";
        if (kind == Kind::Save && options.file_name) start += *options.file_name;
        if (!start.empty()) argv.push_back("--filename=" + start);
        if (with_filters)
            for (const auto& f : options.filters) argv.push_back("--file-filter=" + zenity_pattern(f));
        return argv;
    }
    argv = {"kdialog"};
    if (!options.title.empty()) {
        argv.push_back("--title");
        argv.push_back(options.title);
    }
    // kdialog takes the start and the filter by position, so a start is passed even when none was
    // asked for; without it the filter would be read as the start.
    std::string start = options.start_dir ? absolute_dir(*options.start_dir) : absolute_dir(".");
    switch (kind) {
        case Kind::OpenOne:
        case Kind::OpenMany: argv.push_back("--getopenfilename"); break;
        case Kind::Save:
            argv.push_back("--getsavefilename");
            if (options.file_name) start += "/" + *options.file_name;
            break;
        case Kind::Folder: argv.push_back("--getexistingdirectory"); break;
    }
    argv.push_back(start);
    if (with_filters) argv.push_back(kdialog_filters(options.filters));
    if (kind == Kind::OpenMany) {
        argv.push_back("--multiple");
        argv.push_back("--separate-output");
    }
    return argv;
}

// A single choice is kept whole, even with line feeds inside the name: "/a/b\n\n" yields "/a/b\n".
// Several choices are split at line feeds, so "/a\n/b\n" yields two paths, and empty lines yield
// none.
std::vector<std::string> parse_output(Kind kind, std::string_view output) {
    std::vector<std::string> paths;
    if (kind != Kind::OpenMany) {
        // One path: only the final line break is the program's.
        if (output.ends_with('\n')) output.remove_suffix(1);
        if (!output.empty()) paths.emplace_back(output);
        return paths;
    }
    while (!output.empty()) {
        auto nl = output.find('\n');
        auto line = output.substr(0, nl);
        if (!line.empty()) paths.emplace_back(line);
        if (nl == std::string_view::npos) break;
        output.remove_prefix(nl + 1);
    }
    return paths;
}

void set_runner_for_tests(Runner runner, Tool tool) {
    auto& o = test_override();
    std::lock_guard lock(o.mutex);
    o.runner = std::move(runner);
    o.tool = tool;
}

Result<std::optional<std::string>> open_file(const Options& options) { return show_one(Kind::OpenOne, options); }

Result<std::vector<std::string>> open_files(const Options& options) { return show(Kind::OpenMany, options); }

Result<std::optional<std::string>> save_file(const Options& options) { return show_one(Kind::Save, options); }

Result<std::optional<std::string>> pick_folder(const Options& options) { return show_one(Kind::Folder, options); }

}  // namespace nv::platform::dialogs
