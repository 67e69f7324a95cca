#include "app/path_rename.h"

#include "platform/fs.h"

namespace nv::path_rename {

namespace {

// The number of leading components of `path` that `base` covers, or none.
std::optional<std::size_t> covered(std::string_view path, std::string_view base) {
    auto p = platform::path_components(path);
    auto b = platform::path_components(base);
    if (b.empty() || b.size() > p.size()) return std::nullopt;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (p[i] != b[i]) return std::nullopt;
    return b.size();
}

}  // namespace

bool is_under(std::string_view path, std::string_view base) { return covered(path, base).has_value(); }

std::optional<std::string> rebase(std::string_view path, std::string_view old_base, std::string_view new_base) {
    auto n = covered(path, old_base);
    if (!n) return std::nullopt;
    auto p = platform::path_components(path);
    std::string out(new_base);
    for (std::size_t i = *n; i < p.size(); ++i) {
        if (out.empty() || out.back() != '/') out += '/';
        out += p[i];
    }
    return out;
}

std::string rebase_or_keep(std::string_view path, std::string_view old_base, std::string_view new_base) {
    if (auto r = rebase(path, old_base, new_base)) return *r;
    return std::string(path);
}

}  // namespace nv::path_rename
