/*
 * Replaces a file's bytes through its existing inode, with a length-prefixed record of the old
 * bytes kept aside while the file is being rewritten. write_in_place holds both versions in memory
 * before it changes anything, so it can put the old one back through the same descriptor without
 * reading the backup. format_save_backup and parse_save_backup are two halves of one format, so
 * field names and newlines must change in both. rename_would_change_identity is a separate check
 * that only compares stat data.
 */
#include "platform/in_place_write.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/fd.h"

namespace nv::file_safety {
namespace {

using platform::Fd;

// Together with the process id this keeps the backup names of concurrent calls apart.
std::atomic<std::uint64_t> backup_counter{0};

constexpr std::string_view kMagic = "Norvalen save backup\n";

// "<key>: <n>\n" followed by n bytes, taken from the front of `in`.
std::optional<std::string_view> take_field(std::string_view& in, std::string_view key) {
    if (!in.starts_with(key) || !in.substr(key.size()).starts_with(": ")) return std::nullopt;
    in.remove_prefix(key.size() + 2);
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(in.data(), in.data() + in.size(), n);
    // The end check comes before the dereference. "12\n" passes, while "12x\n", an empty or
    // overflowing number, and digits that end the input are refused.
    if (ec != std::errc() || end == in.data() || end == in.data() + in.size() || *end != '\n') return std::nullopt;
    in.remove_prefix(static_cast<std::size_t>(end - in.data()) + 1);
    // Checked first because substr would quietly shorten the value: a field claiming 5 bytes with
    // 3 left is refused.
    if (in.size() < n) return std::nullopt;
    std::string_view value = in.substr(0, n);
    in.remove_prefix(n);
    return value;
}

IoStatus pwrite_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // `done` is both the index into `bytes` and the file offset, so the descriptor's own
        // position, left at the end by read_from_start, does not matter.
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::last_error());
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Makes the open file hold exactly `bytes`, on disk.
IoStatus overwrite(int fd, std::string_view bytes) {
    if (auto w = pwrite_all(fd, bytes); !w) return w;
    // Without this, writing 4 bytes over a 10-byte file would leave 6 old bytes behind them.
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return std::unexpected(platform::last_error());
    if (::fsync(fd) != 0) return std::unexpected(platform::last_error());
    return {};
}

IoResult<std::string> read_from_start(int fd) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(platform::last_error());
    return platform::read_all(fd, static_cast<std::size_t>(-1));
}

}  // namespace

std::string format_save_backup(std::string_view target, std::string_view old_bytes) {
    std::string out(kMagic);
    // Counts let the path and contents hold newlines themselves: "a/b" and "hi" give "path-bytes:
    // 3\na/b\nold-bytes: 2\nhi" after the magic line.
    out += fmt::format("path-bytes: {}\n", target.size());
    out += target;
    out += fmt::format("\nold-bytes: {}\n", old_bytes.size());
    out += old_bytes;
    return out;
}

std::optional<SaveBackup> parse_save_backup(std::string_view in) {
    if (!in.starts_with(kMagic)) return std::nullopt;
    in.remove_prefix(kMagic.size());
    auto target = take_field(in, "path-bytes");
    if (!target || !in.starts_with("\n")) return std::nullopt;
    in.remove_prefix(1);
    auto old_bytes = take_field(in, "old-bytes");
    // Bytes beyond the counted ones make the record invalid, just as missing ones do.
    if (!old_bytes || !in.empty()) return std::nullopt;
    return SaveBackup{std::string(*target), std::string(*old_bytes)};
}

IoStatus write_in_place(const std::string& source, const std::string& target, const std::string& backup_folder) {
    auto fresh = platform::read_file(source);
    if (!fresh) return std::unexpected(fresh.error());
    // No O_TRUNC, as the old bytes are still to be read; a symbolic link as the last component
    // fails here.
    Fd file(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid()) return std::unexpected(platform::last_error());
    auto old = read_from_start(file.get());
    if (!old) return std::unexpected(old.error());

    // The folder itself is private; its parents are ordinary folders.
    if (auto made = platform::create_dirs(platform::containing_folder(backup_folder)); !made) return made;
    if (::mkdir(backup_folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(platform::last_error());
    std::string backup;
    Fd kept;
    for (;;) {
        backup = platform::join(backup_folder, fmt::format("{}.{}-{}.backup", platform::file_name(target), ::getpid(),
                                                           backup_counter.fetch_add(1)));
        kept.reset(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (kept.valid()) break;
        // Only a taken name is worth another number; other errors would repeat forever.
        if (errno != EEXIST) return std::unexpected(platform::last_error());
    }
    const std::string record = format_save_backup(target, *old);
    auto keep_failed = [&](IoError e) -> IoStatus {
        kept.reset();
        ::unlink(backup.c_str());
        return std::unexpected(std::move(e));
    };
    if (auto w = platform::write_all(kept.get(), record); !w) return keep_failed(w.error());
    if (::fsync(kept.get()) != 0) return keep_failed(platform::last_error());
    // Some file systems report a failed write only at close, so the backup does not count until
    // this succeeds.
    if (!kept.close()) return keep_failed(platform::last_error());
    // The backup's name must be on disk before the target is touched.
    if (auto synced = platform::sync_dir(backup_folder); !synced) return keep_failed(synced.error());

    if (auto written = overwrite(file.get(), *fresh); !written) {
        // With the old bytes back the backup is redundant, and the caller gets the first error.
        if (overwrite(file.get(), *old)) {
            ::unlink(backup.c_str());
            return written;
        }
        // Shown as it is: the user needs the backup's path more than plain words.
        IoError e{0, fmt::format("{}; the old contents are kept in {}", written.error().message, backup)};
        return std::unexpected(std::move(e));
    }
    ::unlink(backup.c_str());
    (void)platform::sync_dir(backup_folder);
    return {};
}

bool rename_would_change_identity(const std::string& replacement, const std::string& target) {
    struct stat t {}, r {};
    if (::stat(target.c_str(), &t) != 0) return false;
    if (t.st_nlink > 1) return true;
    if (::stat(replacement.c_str(), &r) != 0) return true;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type; 0644
    // against 0600 counts as a change.
    return t.st_uid != r.st_uid || t.st_gid != r.st_gid || (t.st_mode & 07777) != (r.st_mode & 07777);
}

}  // namespace nv::file_safety
