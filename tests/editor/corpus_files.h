#pragma once

// The .rkt files of the installed Racket distribution, used as real-world
// texts that nobody here wrote.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nv::testing {

inline constexpr const char* kRacketShare = "/usr/share/racket";

// Every .rkt file under the distribution, in a stable order.
inline std::vector<std::filesystem::path> racket_corpus() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    if (!std::filesystem::is_directory(kRacketShare, ec)) return out;
    for (auto it = std::filesystem::recursive_directory_iterator(
             kRacketShare, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".rkt") out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace nv::testing
