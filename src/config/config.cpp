#include "config/config.h"

#include "platform/folders.h"
#include "platform/fs.h"

namespace nv::config {

std::string config_dir() {
    if (auto v = platform::env_text("NORVALEN_CONFIG_DIR")) return *v;
    return platform::join(platform::config_home().value_or("."), "norvalen");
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
