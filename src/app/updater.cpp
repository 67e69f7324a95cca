#include "app/updater.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace nv {

std::optional<std::pair<updater::Status, bool>> Updater::take_status_change() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->changed) return std::nullopt;
    shared_->changed = false;
    return std::pair{shared_->status, shared_->requested};
}

bool Updater::check_now() { return false; }

std::optional<std::string> Updater::ready_version() const {
    std::lock_guard lock(shared_->mutex);
    if (auto* ready = std::get_if<updater::Ready>(&shared_->status)) return ready->version;
    return std::nullopt;
}

void Updater::publish(updater::Status status, bool requested) {
    std::lock_guard lock(shared_->mutex);
    shared_->status = std::move(status);
    shared_->requested = requested;
    shared_->changed = true;
}

namespace updater {
namespace {

struct Version {
    std::vector<unsigned long long> core;
    std::vector<std::string> pre;
};

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        auto i = s.find(sep);
        out.push_back(s.substr(0, i));
        if (i == std::string_view::npos) return out;
        s.remove_prefix(i + 1);
    }
}

std::optional<Version> parse(std::string_view s) {
    if (s.starts_with('v')) s.remove_prefix(1);
    if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
    std::string_view pre;
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        pre = s.substr(dash + 1);
        s = s.substr(0, dash);
        if (pre.empty()) return std::nullopt;
    }
    Version v;
    auto parts = split(s, '.');
    if (parts.size() != 3) return std::nullopt;
    for (auto p : parts) {
        if (!all_digits(p) || p.size() > 18) return std::nullopt;
        v.core.push_back(std::stoull(std::string(p)));
    }
    if (!pre.empty())
        for (auto p : split(pre, '.')) {
            if (p.empty()) return std::nullopt;
            v.pre.emplace_back(p);
        }
    return v;
}

// <0, 0, >0 as a precedes, equals or follows b.
int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : a.empty() ? 1 : -1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool na = all_digits(a[i]), nb = all_digits(b[i]);
        if (na && nb) {
            if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
            if (int c = a[i].compare(b[i])) return c;
        } else if (na != nb) {
            return na ? -1 : 1;
        } else if (int c = a[i].compare(b[i])) {
            return c;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

Updater start(bool check_for_updates) {
    Updater u;
    u.shared()->automatic_checks.store(check_for_updates);
    return u;
}

bool is_development_build() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    for (auto dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt", ec)) return true;
        if (dir == dir.root_path()) break;
    }
    return false;
}

bool is_newer_version(std::string_view a, std::string_view b) {
    auto va = parse(a), vb = parse(b);
    if (!va || !vb) return false;
    if (va->core != vb->core) return va->core > vb->core;
    return compare_pre(va->pre, vb->pre) > 0;
}

std::optional<std::pair<std::string, std::string>> take_failure_note(Updater&) { return std::nullopt; }

bool install_on_exit(Updater&, bool) { return false; }

}  // namespace updater
}  // namespace nv
