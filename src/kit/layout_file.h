#pragma once

// ImGui's own settings (window places and sizes) kept in a file of the
// configuration folder. ImGui's file loading is off: the file is read and
// written through the platform's file calls, so a FIFO, device or socket
// under its name is refused at once instead of blocking the start, and every
// write is atomic.

#include <optional>
#include <string>

namespace nv::kit {

class LayoutFile {
public:
    // An empty path keeps no file.
    explicit LayoutFile(std::string path) : path_(std::move(path)) {}

    // Hands the file's text to the current ImGui context. A missing file is
    // no layout; one that cannot be read gives "Could not read {path}:
    // {reason}", and is then never written over in this run.
    std::optional<std::string> load();

    // Writes the current context's settings when ImGui asks for it (or, with
    // `now`, at once), unless they are what the file already holds.
    void save(bool now = false);

private:
    std::string path_;
    std::optional<std::string> on_disk_;  // the text last read or written
    bool refused_ = false;
};

}  // namespace nv::kit
