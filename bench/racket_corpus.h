#pragma once

// The installed Racket distribution's .rkt files as benchmark text.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace nv::bench {

// The .rkt files under `root` in path order, each followed by "\n", appended
// until the text holds at least `min_bytes` (or every file is in).
inline std::string racket_corpus(std::size_t min_bytes = std::numeric_limits<std::size_t>::max(),
                                 const char* root = "/usr/share/racket") {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".rkt") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const auto& f : files) {
        if (text.size() >= min_bytes) break;
        std::ifstream in(f, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        text += bytes.str();
        text += '\n';
    }
    return text;
}

}  // namespace nv::bench
