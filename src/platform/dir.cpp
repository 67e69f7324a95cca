/*
 * Lists a folder and classifies entries by asking the kernel, with the entry itself examined
 * instead of a link's target wherever a type is reported. The listing takes the type from the
 * directory record and falls back to a stat call when the record has none. Only the check for what
 * can be opened, and the resolving of a path, follow links.
 */
#include "platform/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/fd.h"

namespace nv::platform {

namespace {

EntryType from_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::file;
    if (S_ISDIR(mode)) return EntryType::dir;
    if (S_ISLNK(mode)) return EntryType::symlink;
    return EntryType::other;
}

EntryType from_dtype(unsigned char t) {
    switch (t) {
        case DT_REG: return EntryType::file;
        case DT_DIR: return EntryType::dir;
        case DT_LNK: return EntryType::symlink;
        case DT_UNKNOWN: return EntryType::unknown;
        default: return EntryType::other;
    }
}

}  // namespace

IoResult<std::vector<DirItem>> read_dir(const std::string& path) {
    Fd owned(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!owned.valid()) return std::unexpected(last_error());
    // If this fails, owned still holds the descriptor and closes it; after the release below only
    // closedir may.
    DIR* dir = ::fdopendir(owned.get());
    if (!dir) return std::unexpected(last_error());
    // The stream owns the descriptor from here on; closedir closes it.
    const int fd = owned.release();
    std::vector<DirItem> out;
    errno = 0;
    while (dirent* d = ::readdir(dir)) {
        std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        EntryType type = from_dtype(d->d_type);
        // Some file systems leave the type out of the record. The lookup is relative to the open
        // folder, so a rename of the folder meanwhile does not matter; an entry already gone stays
        // unknown.
        if (type == EntryType::unknown) {
            struct stat st;
            if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) type = from_mode(st.st_mode);
        }
        out.push_back({std::string(name), type});
    }
    ::closedir(dir);
    return out;
}

EntryType entry_type(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return EntryType::unknown;
    return from_mode(st.st_mode);
}

bool is_openable(const std::string& path, EntryType type) {
    switch (type) {
        case EntryType::file:
        case EntryType::dir: return true;
        case EntryType::other: return false;
        case EntryType::symlink:
        case EntryType::unknown: break;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return true;
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

std::optional<std::string> canonical_path(const std::string& path) {
    // A null buffer makes realpath allocate the result, which free must give back.
    char* p = ::realpath(path.c_str(), nullptr);
    if (!p) return std::nullopt;
    std::string out = p;
    std::free(p);
    return out;
}

}  // namespace nv::platform
