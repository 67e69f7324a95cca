/*
 * Replaces the running executable with the one from a cached update archive. install_version
 * drives the work: it checks that the app can be replaced, takes the verified archive and its open
 * descriptor from cached_update, unpacks it in two passes, finds the executable and swaps it in.
 * Until the swap, the app's own folder sees nothing but a short-lived probe file; the rest happens
 * in the update folder. Failures come back as texts, and note_install_failure stores one on disk
 * for take_failure_note.
 */
#include "update/install.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "platform/file_safety.h"
#include "platform/fs.h"
#include "platform/install_files.h"

namespace nv::update {

namespace fs = std::filesystem;

namespace {

// libarchive may have no text for an error, and a null pointer must not reach the formatter.
std::string archive_error(archive* a) {
    const char* e = archive_error_string(a);
    return fmt::format("the download can't be unpacked ({})", e ? e : "unknown error");
}

// A zip or a (gzipped) tar read from the descriptor's current offset.
struct ArchiveReader {
    // Owned by this object; copying is deleted because two owners would free it twice.
    archive* a = archive_read_new();
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;
    ~ArchiveReader() { archive_read_free(a); }

    // Formats and filters not enabled here are not recognised. The descriptor stays the caller's:
    // libarchive reads it in 64 KiB blocks, moving its offset, but does not close it.
    Status open(const platform::Fd& fd) {
        archive_read_support_format_zip(a);
        archive_read_support_format_tar(a);
        archive_read_support_filter_gzip(a);
        if (archive_read_open_fd(a, fd.get(), 1 << 16) != ARCHIVE_OK) return fail(archive_error(a));
        return {};
    }
};

// The entry's path split into safe components, or nothing when it is
// absolute, empty or climbs out with "..".
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
    if (path.empty() || path.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    // Doubled slashes and single dots fall away, so "./bin//norvalen" gives {"bin", "norvalen"}. A
    // path such as "./" gives an empty list, which is valid and means the destination itself. ".."
    // is refused even where it would stay inside, as in "a/../b".
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

std::string too_big(std::uint64_t max_bytes) {
    if (max_bytes == kMaxUnpackedBytes) return "the download unpacks to more than 1 GiB";
    return fmt::format("the download unpacks to more than {} bytes", max_bytes);
}

std::string unsafe(std::string_view path) { return fmt::format("the download holds an unsafe entry: {}", path); }

// One pass over the headers: every entry is checked before any is written.
Status check_entries(const platform::Fd& fd, std::uint64_t max_bytes) {
    ArchiveReader r;
    if (auto opened = r.open(fd); !opened) return opened;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* e = nullptr;
        int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF) break;
        // Anything but ARCHIVE_OK ends the pass, libarchive's warnings included.
        if (rc != ARCHIVE_OK) return fail(archive_error(r.a));
        const char* name = archive_entry_pathname(e);
        // A missing name becomes "", which safe_components refuses.
        std::string path = name ? name : "";
        auto type = archive_entry_filetype(e);
        if (!safe_components(path) || archive_entry_hardlink(e) || archive_entry_symlink(e) ||
            (type != AE_IFREG && type != AE_IFDIR))
            return fail(unsafe(path));
        // Entries that declare no size add nothing here, so this sum is an early stop and
        // unpack_archive counts again while writing.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
            total += static_cast<std::uint64_t>(archive_entry_size(e));
        // Tested after each addition, so with the default limit the sum cannot wrap: it is at most
        // 2^30 plus one signed 64-bit size.
        if (total > max_bytes) return fail(too_big(max_bytes));
    }
    return {};
}

}  // namespace

Result<std::string> app_folder(const Context& ctx) {
    std::error_code ec;
    if (ctx.exe.empty()) return fail("Couldn't find the app on disk (no path).");
    // Links are resolved, so an app started through a link is replaced at its real location and
    // the link stays.
    auto canonical = fs::canonical(ctx.exe, ec);
    if (ec) return fail(fmt::format("Couldn't find the app on disk ({}).", platform::make_error(ec.value()).message));
    if (!ctx.feed_overridden && is_inside_build_dir(canonical.string())) return fail("This is a development build.");
    auto folder = canonical.parent_path();
    if (folder.empty()) return fail("The app has no folder.");
    // Whether the folder can be written is tried out rather than read from permission bits, so a
    // read-only mount is noticed too. The process id keeps the probes of two running instances
    // apart.
    std::string probe = platform::join(folder.string(), fmt::format(".norvalen-update-{}", platform::process_id()));
    auto f = platform::create_new_file(probe, 0600);
    if (!f) return fail(fmt::format("Norvalen can't write to {}, so it can't replace itself.", folder.string()));
    f->close();
    fs::remove(probe, ec);
    return canonical.string();
}

std::string old_exe_path(const std::string& exe) { return exe + ".old"; }

// Files of one folder are tried before its subfolders, and each subfolder is searched to the
// bottom before the next. With depth 3, app/a/b/c/norvalen is found but nothing one level deeper.
// A folder that can't be listed counts as holding no match.
std::optional<std::string> find_app_exe(const std::string& folder, int depth) {
    std::error_code ec;
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    for (const auto& p : entries) {
        // symlink_status describes the link itself, so a link is neither a regular file here nor a
        // directory below.
        auto st = fs::symlink_status(p, ec);
        if (!ec && fs::is_regular_file(st) && p.filename() == kAppExeName) return p.string();
    }
    if (depth <= 0) return std::nullopt;
    for (const auto& p : entries) {
        auto st = fs::symlink_status(p, ec);
        if (ec || !fs::is_directory(st)) continue;
        if (auto found = find_app_exe(p.string(), depth - 1)) return found;
    }
    return std::nullopt;
}

// The descriptor must stand at the archive's start on entry, since the first pass reads from the
// current offset. A failure in the second pass leaves the files written so far in dest;
// install_version clears them on its next attempt.
Status unpack_archive(const platform::Fd& fd, const std::string& dest, std::uint64_t max_bytes) {
    if (auto ok = check_entries(fd, max_bytes); !ok) return ok;
    // The first pass has moved the offset; without this the second reader would not start at the
    // archive's beginning.
    if (auto r = platform::rewind(fd); !r) return fail(r.error().message);
    ArchiveReader r;
    if (auto opened = r.open(fd); !opened) return opened;
    std::uint64_t total = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        archive_entry* e = nullptr;
        int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF) return {};
        if (rc != ARCHIVE_OK) return fail(archive_error(r.a));
        std::string name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
        auto parts = safe_components(name);
        auto type = archive_entry_filetype(e);
        // Checked already; the stream is the same, so this holds again.
        if (!parts || archive_entry_hardlink(e) || archive_entry_symlink(e) ||
            (type != AE_IFREG && type != AE_IFDIR))
            return fail(unsafe(name));
        // An entry such as "./" names dest itself, which exists already.
        if (parts->empty()) continue;
        // No link is ever created below dest, so its folders are real ones.
        std::string path = dest;
        // An archive may list a file without listing its folders, so parents are made here:
        // "a/b/norvalen" creates dest/a, then dest/a/b. A folder that exists already is no error.
        for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
            path = platform::join(path, (*parts)[i]);
            std::error_code ec;
            fs::create_directory(path, ec);
            if (ec) return fail(fmt::format("{}: {}", path, platform::make_error(ec.value()).message));
        }
        path = platform::join(path, parts->back());
        if (type == AE_IFDIR) {
            std::error_code ec;
            fs::create_directory(path, ec);
            if (ec) return fail(fmt::format("{}: {}", path, platform::make_error(ec.value()).message));
            continue;
        }
        // The mode recorded in the archive is ignored; install_version later makes the one file it
        // needs executable.
        auto out = platform::create_new_file(path, 0644);
        if (!out) return fail(fmt::format("{}: {}", path, out.error().message));
        for (;;) {
            la_ssize_t n = archive_read_data(r.a, buf.data(), buf.size());
            if (n < 0) return fail(archive_error(r.a));
            // Zero marks the end of this entry's data, not of the archive.
            if (n == 0) break;
            total += static_cast<std::uint64_t>(n);
            // Sizes in headers can lie; the bytes written cannot.
            if (total > max_bytes) return fail(too_big(max_bytes));
            if (auto w = platform::write_all(out->get(), std::string_view(buf.data(), static_cast<std::size_t>(n))); !w)
                return fail(fmt::format("{}: {}", path, w.error().message));
        }
        // Some write errors surface only on close, so its result counts like that of a write.
        if (!out->close()) return fail(fmt::format("{}: {}", path, platform::last_error().message));
    }
}

Status move_into_place(const std::string& source, const std::string& target) {
    std::error_code ec;
    // A rename can't cross file systems, as when the update folder and the app lie on different
    // mounts. The copy is tried after any rename error, not just that one.
    fs::rename(source, target, ec);
    if (!ec) return {};
    if (auto copied = platform::copy_durably(source, target, 0755); !copied) return fail(copied.error().message);
    return {};
}

// The replaceability check comes first, so no archive is hashed or unpacked for an app that can't
// be replaced.
Result<std::string> install_version(const Context& ctx, std::string_view version) {
    auto exe = app_folder(ctx);
    if (!exe) return fail(exe.error());
    auto archive = cached_update(ctx, version);
    if (!archive) return fail(archive.error());
    auto dir = version_dir(ctx, version);
    if (!dir) return fail(dir.error());
    std::string app = platform::join(*dir, "app");
    std::error_code ec;
    // Files left by an interrupted attempt would mix with the new ones, and unpack_archive expects
    // an empty folder.
    fs::remove_all(app, ec);
    fs::create_directories(app, ec);
    if (ec) return fail(platform::make_error(ec.value()).message);
    if (auto ok = unpack_archive(archive->fd, app); !ok) return fail(ok.error());
    // Depth 3 leaves room for wrapping folders, such as norvalen-1.2.0/bin/norvalen.
    auto found = find_app_exe(app, 3);
    if (!found) return fail(fmt::format("no {} in the download", kAppExeName));
    // find_app_exe takes regular files only; checked again right before use.
    if (!fs::is_regular_file(fs::symlink_status(*found, ec)))
        return fail(fmt::format("the download's {} is not a regular file", kAppExeName));
    // Unpacked files have mode 0644. The run permission is set before the move because a rename
    // keeps the mode, so the file is executable from the moment it takes the path.
    if (auto m = platform::set_mode(*found, 0755); !m) return fail(m.error().message);

    // The old version stays at the executable's path throughout: a second
    // name (a hard link, else a copy) keeps it as ".old", and only the
    // final rename replaces the path, in one step.
    std::string old = old_exe_path(*exe);
    // Creating a hard link fails when the name is taken, so an ".old" from an earlier update has
    // to go first.
    fs::remove(old, ec);
    fs::create_hard_link(*exe, old, ec);
    if (ec) {
        if (auto copied = platform::copy_durably(*exe, old, 0755); !copied)
            return fail(fmt::format("couldn't move the old version aside ({})", copied.error().message));
    }
    if (auto moved = move_into_place(*found, *exe); !moved)
        return fail(fmt::format("couldn't put the new version in place ({})", moved.error()));
    return *exe;
}

// Emptying the folder also removes the archive that failed, so the next start does not find it
// Ready again. take_failure_note reads the first two lines of the note, so just the first line of
// a longer message is shown later.
void note_install_failure(const Context& ctx, std::string_view version, std::string_view message) {
    // A string_view need not end in a null byte, so its length is passed along.
    std::fprintf(stderr, "update: install failed: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::error_code ec;
    fs::remove_all(ctx.update_dir, ec);
    fs::create_directories(ctx.update_dir, ec);
    (void)file_safety::write_atomic(platform::join(ctx.update_dir, "failed"), fmt::format("{}\n{}\n", version, message));
}

}  // namespace nv::update
