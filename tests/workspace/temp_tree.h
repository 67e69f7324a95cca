/*
 * Gives tests an isolated folder on disk and temporary environment overrides, both undone by
 * destructors. A TempTree makes its folder on construction, and its helpers take paths relative to
 * that root and turn them into absolute ones. Neither type can be copied, since a second
 * destructor would repeat the clean-up.
 */
#pragma once

// A temporary folder for file-system tests, removed with everything in it.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nv::test {

class TempTree {
public:
    TempTree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nv-ws-XXXXXX").string();
        char* p = ::mkdtemp(tmpl.data());
        // Resolves symbolic links in the temporary path, so that root() can be compared with paths
        // resolved elsewhere.
        root_ = std::filesystem::canonical(p ? p : tmpl.c_str()).string();
    }
    ~TempTree() {
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

    // Creates the file (and its folders) with the given contents.
    void file(const std::string& rel, const std::string& text = "") const {
        std::filesystem::path p = path(rel);
        std::filesystem::create_directories(p.parent_path());
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
            ::close(fd);
        }
    }
    void dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }

private:
    std::string root_;
};

// Sets environment variables for one scope and restores them after.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            // Copies the old value, because setenv may invalidate the string getenv returned.
            // nullopt marks a name that was unset, as distinct from one set to an empty string.
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            ::setenv(name, value.c_str(), 1);
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, old] : saved_) {
            if (old) ::setenv(name, old->c_str(), 1);
            else ::unsetenv(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace nv::test
