/*
 * Puts the embedded Racket scripts on disk and compiles them in the background.
 * install_backend_scripts has write_backend_scripts fill a folder named by scripts_hash, builds
 * the backend around that folder and starts a thread that runs compile_backend_scripts. The caller
 * gets the backend at once, while the outcome of the compilation reaches it later through
 * set_compile_status and the optional repaint. The backend is shared between caller and thread.
 */
#include "racket/backend_scripts.h"

#include <vector>

#include <fmt/format.h>

#include "embedded/backend_script_files.h"
#include "platform/dialogs.h"
#include "platform/file_safety.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/thread.h"
#include "racket/locator.h"
#include "util/utf8.h"

namespace nv::racket {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr std::size_t kRacoThreadStack = 256 * 1024;

// The table holds views and not copies, so the embedded names and texts must outlive it.
std::vector<BackendScript> embedded_table() {
    std::vector<BackendScript> table;
    for (const auto& file : backend_script_files::embedded_files()) table.push_back({file.name, file.bytes});
    return table;
}

// A file that is missing or unreadable counts as different, so the caller writes it.
bool holds_exactly(const std::string& path, std::string_view text) {
    auto current = platform::read_file(path);
    return current && *current == text;
}

}  // namespace

std::span<const BackendScript> backend_scripts() {
    static const std::vector<BackendScript> table = embedded_table();
    return table;
}

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash) {
    // Taking each byte as unsigned matters: 0xe9 as a negative char would be sign-extended and
    // flip the upper bits of the hash too. The product wraps modulo 2^64, as FNV expects, and
    // empty input returns the hash unchanged.
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= kFnvPrime;
    }
    return hash;
}

std::uint64_t scripts_hash(std::span<const BackendScript> scripts, std::string_view racket) {
    std::uint64_t hash = kFnvOffsetBasis;
    for (const BackendScript& script : scripts) {
        hash = fnv1a64(script.name, hash);
        hash = fnv1a64(script.text, hash);
    }
    return fnv1a64(utf8::encode(utf8::decode(racket)), hash);
}

// Zero padding keeps the name's length fixed: 0xab gives racket-00000000000000ab.
std::string scripts_folder_name(std::uint64_t hash) { return fmt::format("racket-{:016x}", hash); }

Result<std::string> write_backend_scripts(std::string_view racket, const std::string& data_dir,
                                          std::span<const BackendScript> scripts) {
    // Another racket path or any changed script text gives another folder, so compiled files of
    // different installations do not mix.
    const std::string folder = platform::join(data_dir, scripts_folder_name(scripts_hash(scripts, racket)));
    if (auto made = platform::make_private_dir(folder); !made) return fail(made.error());
    for (const BackendScript& script : scripts) {
        const std::string path = platform::join(folder, script.name);
        if (holds_exactly(path, script.text)) continue;
        // A failure leaves the scripts written so far in place; the next run finds them equal and
        // skips them.
        if (auto written = file_safety::write_atomic(path, script.text); !written)
            return fail(fmt::format("Could not write {}: {}", path, written.error().message));
    }
    return folder;
}

Result<std::shared_ptr<RacketBackend>> install_backend_scripts(std::string racket, std::optional<Repaint> repaint,
                                                               const std::string& data_dir,
                                                               std::span<const BackendScript> scripts) {
    // Must come before the backend is built, which moves the racket path away.
    auto folder = write_backend_scripts(racket, data_dir, scripts);
    if (!folder) return fail(folder.error());
    auto backend = std::make_shared<RacketBackend>(std::move(racket), std::move(*folder), std::move(repaint));
    auto started = platform::spawn_detached_thread("raco-make", kRacoThreadStack,
                                                   [held = backend]() mutable {
                                                       compile_backend_scripts(*held);
                                                       held.reset();
                                                   });
    if (!started) return fail(fmt::format("Could not start the raco-make thread: {}", started.error()));
    return backend;
}

CompileStatus compile_outcome(const Result<int>& exit_code, std::string_view err) {
    if (!exit_code) return compile::Failed{exit_code.error()};
    if (*exit_code == 0) return compile::Ready{};
    return compile::Failed{trimmed_text(err)};
}

void compile_backend_scripts(RacketBackend& backend) {
    platform::ProcessCommand command;
    command.program = backend.racket_path;
    // Runs raco through the racket executable itself, so no separate raco program has to be found.
    // The full command is racket -l- raco make followed by the three script paths.
    command.args = {"-l-", "raco", "make"};
    for (std::string_view script : kCompiledScripts) command.args.push_back(platform::join(backend.scripts_dir, script));
    command.working_dir = backend.scripts_dir;
    auto done = platform::run_to_end(command);
    // Two failures are told apart: raco could not be run at all, or it ran and its exit status
    // decides. The status is stored before the repaint, so that the repaint can show it.
    backend.set_compile_status(done ? compile_outcome(done->exit_code, done->err) : compile_outcome(fail(done.error()), ""));
    if (backend.repaint) (*backend.repaint)();
}

}  // namespace nv::racket
