/*
 * Finds the path of the running executable and spawns it again with new arguments and an adjusted
 * environment. A path noted early is kept in one function-local static and preferred over a fresh
 * look at /proc, so the noting call has to come before the file can be renamed.
 */
#include "platform/self_exec.h"

#include <cstring>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/process.h"

extern char** environ;

namespace nv::platform {

namespace {

Result<std::string> read_proc_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot find the running program: " + ec.message());
    return p.string();
}

std::optional<std::string>& remembered() {
    static std::optional<std::string> path;
    return path;
}

}  // namespace

void remember_executable() {
    // The first noted path stays; a failed lookup leaves it unset, so a later call tries again.
    if (remembered()) return;
    if (auto p = read_proc_exe()) remembered() = *p;
}

Result<std::string> current_executable() {
    if (remembered()) return *remembered();
    return read_proc_exe();
}

Status start_self(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    auto exe = current_executable();
    if (!exe) return fail(exe.error());
    std::vector<std::string> argv_s{*exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once argv_s is complete, as growing it would move the strings and
    // leave them dangling.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_s;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        bool replaced = false;
        for (auto& [k, v] : env) {
            // The "=" must follow the name directly: for the key "A", "A=0" is replaced but "AB=0"
            // is kept. The size test keeps the index in range.
            if (kv.size() > k.size() && kv.substr(0, k.size()) == k && kv[k.size()] == '=') replaced = true;
        }
        if (!replaced) env_s.emplace_back(kv);
    }
    for (auto& [k, v] : env) env_s.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    int rc = ::posix_spawn(&pid, exe->c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) return fail(os_error_text(rc));
    return {};
}

}  // namespace nv::platform
