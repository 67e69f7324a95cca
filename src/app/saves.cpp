#include "app/saves.h"

#include <string>

#include "platform/fs.h"
#include "util/utf8.h"
#include "workspace/listing.h"

namespace nv::saves {

bool path_change_matters(std::string_view root, std::string_view path) {
    const auto r = platform::path_components(root);
    const auto p = platform::path_components(path);
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return false;
    for (std::size_t i = r.size(); i < p.size(); ++i) {
        const std::string name = utf8::encode(utf8::decode(p[i]));
        if (workspace::is_ignored_dir_name(name)) return false;
        if (name.find(".norvalen-") != std::string::npos && name.ends_with(".tmp")) return false;
    }
    return true;
}

}  // namespace nv::saves
