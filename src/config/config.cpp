#include "config/config.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/folders.h"
#include "platform/fs.h"

namespace nv::config {

namespace {

// A fresh private folder for this run, made on first use. Writing into the
// start folder instead would scatter configuration wherever the program is
// started; a folder that cannot be made (the writes then fail) keeps even
// that from happening.
const std::string& run_only_dir() {
    static const std::string dir = [] {
        if (auto tmp = platform::private_temp_dir()) {
            std::string templ = platform::join(*tmp, "config-XXXXXX");
            if (::mkdtemp(templ.data())) return platform::join(templ, "norvalen");
        }
        return std::string("/dev/null/norvalen");
    }();
    return dir;
}

}  // namespace

std::string config_dir_in(const std::optional<std::string>& config_home) {
    if (auto v = platform::env_text("NORVALEN_CONFIG_DIR")) return *v;
    if (config_home) return platform::join(*config_home, "norvalen");
    return run_only_dir();
}

std::string config_dir() { return config_dir_in(platform::config_home()); }

bool config_dir_kept() { return platform::env_text("NORVALEN_CONFIG_DIR") || platform::config_home(); }

void discard_unkept_config_dir() {
    if (config_dir_kept()) return;
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(run_only_dir()).parent_path(), ec);
}

Result<std::string> local_data_dir() {
    if (auto base = platform::cache_home()) return platform::join(*base, "norvalen");
    auto tmp = platform::private_temp_dir();
    if (!tmp) return fail(tmp.error());
    return platform::join(*tmp, "norvalen");
}

std::string settings_path() { return platform::join(config_dir(), "settings.json"); }

void merge_json(json::Value& base, json::Value patch) {
    if (base.is_object() && patch.is_object()) {
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            auto found = base.find(it.key());
            if (found != base.end())
                merge_json(*found, std::move(it.value()));
            else
                base[it.key()] = std::move(it.value());
        }
        return;
    }
    base = std::move(patch);
}

}  // namespace nv::config
