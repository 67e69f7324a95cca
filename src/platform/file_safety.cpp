/*
 * Replaces, renames and keeps files so that a crash or a failure leaves either the old contents or
 * the new ones under a name, not a mixture. New bytes go to a file beside the target, created
 * exclusively and flushed, and a rename brings them into place. A private save can also be done in
 * steps: create the file, fill it, give it the target's mode, then move it into place or to a
 * conflict or snapshot name. Temporary names carry the process id and a counter, which lets a
 * later sweep recognise leftovers of ended processes.
 */
#include "platform/file_safety.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/dir.h"
#include "platform/fd.h"
#include "util/sha256.h"
#include "util/utf8.h"

namespace nv {

std::string FileFingerprint::hex() const {
    std::string out;
    out.reserve(64);
    for (auto b : digest) out += fmt::format("{:02x}", b);
    return out;
}

}  // namespace nv

namespace nv::file_safety {
namespace {

std::atomic<std::uint64_t> temp_counter{0};

IoError other_error(std::string text) { return IoError{0, std::move(text)}; }

// Numbers the private save files; write_atomic numbers its own.
std::atomic<std::uint64_t> private_counter{0};

using platform::Fd;
using platform::rename_no_replace;
using platform::same_path;

// The file name of the path, with invalid UTF-8 replaced, for the names of
// the files made beside it.
std::string name_as_text(const std::string& path) {
    std::string name = platform::file_name(path);
    if (!utf8::valid(name)) name = utf8::encode(utf8::decode(name));
    return name;
}

// The mode a file created by the program would get: 0666 less the umask.
// The umask is read from /proc so that no other thread sees it changed.
mode_t default_file_mode() {
    // Used when /proc gives no umask: 0666 & ~022 = 0644.
    mode_t mask = 022;
    if (auto status = platform::read_regular_file("/proc/self/status", 1 << 16)) {
        const std::size_t at = status->find("\nUmask:");
        unsigned m = 0;
        if (at != std::string::npos && std::sscanf(status->c_str() + at + 1, "Umask: %o", &m) == 1)
            mask = static_cast<mode_t>(m);
    }
    return 0666 & ~mask;
}

// Whether `name` is one of the program's temporary files and, if so, the
// process id written in it.
std::optional<long> temporary_owner(std::string_view name) {
    // Numbers are taken from the end, since the file's own name may hold dashes.
    // ".a-b.rkt.norvalen-save-4321-7.tmp" loses ".tmp", then 7 as the counter, then 4321 as the
    // process id, and what is left must end in a known marker.
    if (!name.starts_with(".") || !name.ends_with(".tmp")) return std::nullopt;
    std::string_view rest = name.substr(0, name.size() - 4);
    auto take_number = [&rest]() -> std::optional<long> {
        auto dash = rest.rfind('-');
        if (dash == std::string_view::npos || dash + 1 == rest.size()) return std::nullopt;
        std::string_view digits = rest.substr(dash + 1);
        long v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            // Tested before the multiplication, so v stays near 10^12 at most and cannot overflow
            // a 64-bit long.
            if (v > 100'000'000'000L) return std::nullopt;
            v = v * 10 + (c - '0');
        }
        rest = rest.substr(0, dash);
        return v;
    };
    if (!take_number()) return std::nullopt;  // the counter
    auto pid = take_number();
    if (!pid || *pid <= 0) return std::nullopt;
    if (!rest.ends_with(".norvalen-save") && !rest.ends_with(".norvalen")) return std::nullopt;
    return pid;
}

// Signal 0 sends nothing and just tests for the process. ESRCH alone means gone: a process of
// another user gives EPERM and counts as running, so its files stay.
bool process_gone(long pid) {
    if (pid == static_cast<long>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

IoStatus write_atomic(const std::string& path, std::string_view bytes) {
    const std::string dir = platform::containing_folder(path);
    const std::string name = name_as_text(path);

    std::string temp;
    Fd f;
    for (;;) {
        const std::uint64_t n = temp_counter.fetch_add(1);
        temp = platform::join(dir, fmt::format(".{}.norvalen-{}-{}.tmp", name, ::getpid(), n));
        // O_EXCL refuses a name already there, including a link, so a leftover with the same
        // number is skipped, not written to.
        f.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (f.valid()) break;
        if (errno == EEXIST) continue;
        return std::unexpected(platform::last_error());
    }

    // The error arrives by value, so errno has been read before the close and unlink here can
    // change it.
    auto fail_and_clean = [&](IoError e) -> IoStatus {
        f.reset();
        ::unlink(temp.c_str());
        return std::unexpected(std::move(e));
    };

    if (auto w = platform::write_all(f.get(), bytes); !w) return fail_and_clean(w.error());
    // The target's mode goes onto the temporary file before the rename, so
    // the file is never visible under its name with other permissions. Its
    // owner keeps the right to read it: a file the program could not read
    // would otherwise stay unreadable after every replacement.
    struct stat st {};
    // Without a target the file keeps its creation mode. A target with 0040 gives 0040 | 0400 =
    // 0440.
    if (::stat(path.c_str(), &st) == 0) {
        if (::fchmod(f.get(), (st.st_mode & 07777) | S_IRUSR) != 0) return fail_and_clean(platform::last_error());
    }
    if (::fsync(f.get()) != 0) return fail_and_clean(platform::last_error());
    if (!f.close()) return fail_and_clean(platform::last_error());
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail_and_clean(platform::last_error());
    // The new contents are in place; flushing the folder only makes the
    // rename itself durable, so a failure here does not undo the write.
    (void)platform::sync_dir(dir);
    return {};
}

IoResult<FileFingerprint> file_fingerprint(const std::string& path) {
    auto f = platform::open_regular_file(path, platform::Links::refuse);
    // A folder is refused in the words used for any other entry that is
    // no file.
    if (!f) return std::unexpected(f.error().code == EISDIR ? platform::not_regular_file() : f.error());
    sha256::Hasher hasher;
    std::vector<char> buf(65536);
    for (;;) {
        ssize_t n = ::read(f->get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::last_error());
        }
        if (n == 0) break;
        hasher.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    return FileFingerprint{hasher.finish()};
}

IoResult<std::optional<FileFingerprint>> fingerprint_if_exists(const std::string& path) {
    auto r = file_fingerprint(path);
    if (r) return std::optional<FileFingerprint>(*r);
    if (r.error().not_found()) return std::optional<FileFingerprint>();
    return std::unexpected(r.error());
}

// Compares the listed names byte by byte. A stat would not do: in a folder that ignores case it
// finds "a.rkt" when only "A.rkt" is listed.
IoResult<bool> dir_has_entry_named(const std::string& folder, const std::string& path) {
    const std::string name = platform::file_name(path);
    if (name.empty() || name == "." || name == "..") return false;
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return std::unexpected(platform::last_error());
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (name == e->d_name) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Renames without replacing an existing target. A change of spelling in a folder that ignores case
// needs its own path: there "A.rkt" already answers to "a.rkt", so a plain no-replace rename would
// refuse. Such a move goes through a temporary name in two steps.
IoStatus safe_rename(const std::string& from, const std::string& to) {
    // The system calls stop at the first NUL and would act on a shorter path.
    if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
        IoError e{EINVAL, "Path contains NUL"};
        return std::unexpected(e);
    }
    if (same_path(from, to)) return {};

    const std::string from_dir = platform::parent_path(from);
    const std::string to_dir = platform::parent_path(to);
    // Each check narrows the guess: same folder, same resolved path, target found by stat, yet its
    // exact spelling absent from the listing. If the spelling is listed, it is a real entry that
    // must not be overwritten.
    bool case_only = same_path(from_dir, to_dir);
    if (case_only) {
        auto cf = platform::canonical_path(from);
        auto ct = platform::canonical_path(to);
        case_only = cf && ct && same_path(*cf, *ct);
    }
    if (case_only) {
        struct stat st {};
        case_only = ::stat(to.c_str(), &st) == 0;
    }
    if (case_only) {
        auto listed = dir_has_entry_named(to_dir.empty() ? "." : to_dir, to);
        if (!listed) return std::unexpected(listed.error());
        case_only = !*listed;
    }
    if (!case_only) return rename_no_replace(from, to);

    const std::string dir = from_dir.empty() ? "." : from_dir;
    std::string temp;
    bool moved = false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temp = fmt::format("{}/.norvalen-rename-{}-{}", dir == "/" ? "" : dir, ::getpid(), attempt);
        auto r = rename_no_replace(from, temp);
        if (r) {
            moved = true;
            break;
        }
        if (!r.error().already_exists()) return r;
    }
    if (!moved) return std::unexpected(other_error("Could not allocate a temporary rename path"));
    auto r = rename_no_replace(temp, to);
    if (r) return {};
    const IoError e1 = r.error();
    // The file now bears the temporary name. If it can be put back, the first error is reported as
    // if nothing had moved; if not, the text names the place where the file is.
    auto back = rename_no_replace(temp, from);
    if (back) return std::unexpected(e1);
    return std::unexpected(other_error(
        fmt::format("{}; original preserved at {} (rollback failed: {})", e1.message, temp, back.error().message)));
}

std::string private_save_path(const std::string& target, long pid, std::uint64_t n) {
    return platform::join(platform::containing_folder(target),
                          fmt::format(".{}.norvalen-save-{}-{}.tmp", name_as_text(target), pid, n));
}

std::string conflict_copy_path(const std::string& target, unsigned k) {
    return platform::join(platform::containing_folder(target),
                          fmt::format("{}.norvalen-conflict-{}.rkt", name_as_text(target), k));
}

std::string snapshot_copy_path(const std::string& folder, const std::string& target, unsigned k) {
    return platform::join(folder, fmt::format("{}.norvalen-snapshot-{}.rkt", name_as_text(target), k));
}

namespace {

// Copies the file's bytes to the first free snapshot name in `folder`,
// flushed, 0600.
IoResult<std::string> copy_to_snapshot(const std::string& from, const std::string& target, const std::string& folder) {
    auto bytes = platform::read_file(from);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto made = platform::create_dirs(folder); !made) return std::unexpected(made.error());
    (void)::chmod(folder.c_str(), 0700);
    for (unsigned k = 0; k < 10000; ++k) {
        std::string path = snapshot_copy_path(folder, target, k);
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return std::unexpected(platform::last_error());
        }
        // fill_private_file closes the file and, on failure, deletes it, so no partial snapshot
        // keeps the name.
        if (auto filled = fill_private_file(PrivateFile{path, std::move(fd)}, *bytes); !filled)
            return std::unexpected(filled.error());
        (void)platform::sync_dir(folder);
        return path;
    }
    return std::unexpected(other_error("Too many kept snapshots"));
}

}  // namespace

// Tries a rename beside the target first, which needs no second copy. When that fails for a reason
// other than a taken name, or no name is free, the bytes are copied to fallback_folder. The
// private file is removed only after that copy has succeeded.
IoResult<std::string> retain_snapshot(const std::string& private_path, const std::string& target,
                                      const std::string& fallback_folder) {
    const std::string beside = platform::containing_folder(target);
    IoError renamed_error = other_error("Too many kept snapshots");
    for (unsigned k = 0; k < 10000; ++k) {
        std::string copy = snapshot_copy_path(beside, target, k);
        auto moved = safe_rename(private_path, copy);
        if (moved) {
            (void)platform::sync_dir(beside);
            return copy;
        }
        if (moved.error().already_exists()) continue;
        renamed_error = moved.error();
        break;
    }
    // Both returns give the rename's error: a failed copy does not hide why the first place was
    // refused.
    if (fallback_folder.empty()) return std::unexpected(renamed_error);
    auto copied = copy_to_snapshot(private_path, target, fallback_folder);
    if (!copied) return std::unexpected(renamed_error);
    // The copy holds the text; the leftover may go (or be swept later).
    ::unlink(private_path.c_str());
    return copied;
}

IoResult<PrivateFile> create_private_file(const std::string& target) {
    return create_private_file_in(platform::containing_folder(target), target);
}

// Only the last part of the generated path is used, so the name follows the target while the file
// sits in folder: target "/w/a.rkt" and folder "/s" give "/s/.a.rkt.norvalen-save-4321-0.tmp" for
// process 4321 and number 0. The caller receives the open descriptor and owns the file.
IoResult<PrivateFile> create_private_file_in(const std::string& folder, const std::string& target) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
        std::string path = platform::join(folder, platform::file_name(private_save_path(
                                                      target, ::getpid(), private_counter.fetch_add(1))));
        Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid()) return PrivateFile{std::move(path), std::move(fd)};
        if (errno == EEXIST) continue;
        return std::unexpected(platform::last_error());
    }
    return std::unexpected(other_error("Could not reserve a private save file"));
}

// The descriptor closes when created goes out of scope; the empty file stays and keeps the name
// taken.
IoResult<std::string> reserve_private_file(const std::string& target) {
    auto created = create_private_file(target);
    if (!created) return std::unexpected(created.error());
    return std::move(created->path);
}

// Takes the file over: the descriptor is closed by the time the call ends, and a failed write,
// flush or close also deletes the file.
IoStatus fill_private_file(PrivateFile file, std::string_view bytes) {
    auto remove = [&](IoError e) -> IoStatus {
        file.fd.reset();
        ::unlink(file.path.c_str());
        return std::unexpected(std::move(e));
    };
    if (auto w = platform::write_all(file.fd.get(), bytes); !w) return remove(w.error());
    if (::fsync(file.fd.get()) != 0) return remove(platform::last_error());
    if (!file.fd.close()) return remove(platform::last_error());
    return {};
}

// Works through a descriptor so that owner, mode and flush all reach the same file; a symbolic
// link at the private path is refused. A target with 0755 gives 0755, while a missing one under
// umask 027 gives 0666 & ~027 = 0640.
IoStatus take_target_mode(const std::string& private_path, const std::string& target) {
    Fd fd(::open(private_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return std::unexpected(platform::last_error());
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    const mode_t mode = exists ? (st.st_mode & 07777) : default_file_mode();
    // The owner and group too, where this user may give them (root, or a
    // group of ours); where not, the caller writes in place instead. The
    // mode comes after: a change of owner clears the set-id bits.
    if (exists && ::fchown(fd.get(), st.st_uid, st.st_gid) != 0 &&
        ::fchown(fd.get(), static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Neither is ours to give: the caller sees the difference.
    }
    if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return std::unexpected(platform::last_error());
    if (!fd.close()) return std::unexpected(platform::last_error());
    return {};
}

// With replace_target, rename puts the new file over an existing one in a single step; the other
// placement fails if another file has that name. A failed flush of the folder is ignored, since
// the move itself has happened.
IoStatus move_into_place(const std::string& private_path, const std::string& target, Placement placement) {
    if (placement == Placement::replace_target) {
        if (::rename(private_path.c_str(), target.c_str()) != 0) return std::unexpected(platform::last_error());
    } else if (auto moved = safe_rename(private_path, target); !moved) {
        return moved;
    }
    (void)platform::sync_dir(platform::containing_folder(target));
    return {};
}

// Counts up from 0 until a name is free. The rename itself finds out whether a name is taken, so
// no separate check goes before it.
IoResult<std::string> move_to_conflict_copy(const std::string& private_path, const std::string& target) {
    for (unsigned k = 0; k < 10000; ++k) {
        std::string copy = conflict_copy_path(target, k);
        auto moved = safe_rename(private_path, copy);
        if (moved) {
            (void)platform::sync_dir(platform::containing_folder(target));
            return copy;
        }
        if (!moved.error().already_exists()) return std::unexpected(moved.error());
    }
    return std::unexpected(other_error("Too many conflict copies"));
}

// Deletes the temporary files of processes that have ended and returns how many went. Files whose
// process id is in use stay, even when a different program now has that number.
std::size_t sweep_stale_temporaries(const std::string& folder) {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return 0;
    // Names are collected first and deleted after closedir, so the folder is not changed while it
    // is being read.
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(d)) {
        auto pid = temporary_owner(e->d_name);
        if (pid && process_gone(*pid)) stale.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::size_t removed = 0;
    const std::string dir = folder.empty() ? std::string(".") : folder;
    for (const auto& name : stale) {
        const std::string path = platform::join(dir, name);
        struct stat st {};
        // A folder or link that happens to bear such a name is left alone.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace nv::file_safety
