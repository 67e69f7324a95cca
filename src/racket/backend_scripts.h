#pragma once

// The six backend scripts the program carries: writing them into a private
// per-user folder named after a hash of their texts and of the racket path,
// and precompiling them with `raco make` on the "raco-make" thread.
//
// A file is written only when its bytes differ, so an unchanged
// installation and the compiled files beside it stay untouched from run to
// run. The folder holds code every Racket process of the program runs: it
// must be this user's own and closed to everyone else.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "racket/transport.h"
#include "util/result.h"

namespace nv::racket {

struct BackendScript {
    std::string_view name;
    std::string_view text;
};

// The embedded scripts, in installation order: "common.rkt", "runner.rkt",
// "stepper.rkt", "visualize.rkt", "teaching.rkt", "server.rkt".
std::span<const BackendScript> backend_scripts();

// The scripts processes start with; `raco make` compiles the other three as
// their dependencies.
inline constexpr std::array<std::string_view, 3> kCompiledScripts = {"runner.rkt", "stepper.rkt", "server.rkt"};

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
// FNV-1a 64 of the bytes, continuing from `hash`.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnvOffsetBasis);

// The hash over every script's name then text, in order, then the racket
// path as UTF-8 (invalid bytes replaced by U+FFFD).
std::uint64_t scripts_hash(std::span<const BackendScript> scripts, std::string_view racket);

// "racket-" and the hash as 16 lowercase hexadecimal digits.
std::string scripts_folder_name(std::uint64_t hash);

// Writes `scripts` into `data_dir`/racket-<hash> and starts the "raco-make"
// thread on the new backend (status Compiling). Fails, writing nothing
// more, when the folder cannot be made private or a script cannot be
// written.
Result<std::shared_ptr<RacketBackend>> install_backend_scripts(std::string racket, std::optional<Repaint> repaint,
                                                               const std::string& data_dir,
                                                               std::span<const BackendScript> scripts = backend_scripts());

// The installation without the thread: the folder holding the scripts.
Result<std::string> write_backend_scripts(std::string_view racket, const std::string& data_dir,
                                          std::span<const BackendScript> scripts);

// Runs `raco make` on the compiled scripts and stores the outcome, then asks
// for a repaint. Blocks until raco ends.
void compile_backend_scripts(RacketBackend& backend);

// What a finished `raco make` means: Ready on exit status 0, else Failed
// with its standard error trimmed.
CompileStatus compile_outcome(const Result<int>& exit_code, std::string_view err);

}  // namespace nv::racket
