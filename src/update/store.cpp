/*
 * Builds the updater's context from the environment and validates what the update folder holds.
 * Folders of single versions are named through version_dir, which accepts nothing but a parsable
 * version. cached_update starts there and goes from receipt to signature to archive hash, stopping
 * at the first check that fails.
 */
#include "update/store.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/install_files.h"
#include "update/semver.h"

namespace nv::update {

namespace fs = std::filesystem;

Context program_context(std::string exe, const std::string& local_data_dir) {
    Context ctx;
    ctx.exe = std::move(exe);
    auto config = platform::env_text("NORVALEN_CONFIG_DIR");
    ctx.update_dir = platform::join(config ? *config : local_data_dir, "update");
    // Set counts, whatever the value; only valid Unicode replaces the feed.
    ctx.feed_overridden = std::getenv("NORVALEN_UPDATE_FEED") != nullptr;
    auto feed = platform::env_text("NORVALEN_UPDATE_FEED");
    // A value that is set but not valid Unicode therefore keeps the built-in address while
    // feed_overridden is true.
    ctx.feed_url = feed ? *feed : std::string(kBuiltInFeed);
    ctx.automation = std::getenv("NORVALEN_AUTOMATION") != nullptr;
    return ctx;
}

Result<std::string> version_dir(const Context& ctx, std::string_view version) {
    if (!parse_version(version)) return fail("Invalid update version");
    std::string dir = platform::join(ctx.update_dir, std::string(version));
    std::error_code ec;
    // A missing folder is not a link, so the path is returned for a version not yet downloaded;
    // download depends on that.
    if (fs::is_symlink(fs::symlink_status(dir, ec))) return fail("Update folder must not be a symbolic link");
    return dir;
}

bool is_inside_build_dir(const std::string& path) {
    std::error_code ec;
    // The walk starts at path itself and ends at the root, which is its own parent, or at the
    // first part of a relative path. For /src/target/debug/norvalen, a CACHEDIR.TAG in /src/target
    // is enough.
    for (fs::path dir = path;; dir = dir.parent_path()) {
        if (dir.filename() == "target" && fs::is_regular_file(dir / "CACHEDIR.TAG", ec)) return true;
        if (fs::is_regular_file(dir / "CMakeCache.txt", ec)) return true;
        if (dir == dir.parent_path() || dir.parent_path().empty()) return false;
    }
}

bool is_development_build(const Context& ctx) {
    std::error_code ec;
    auto canonical = fs::canonical(ctx.exe, ec);
    // A path that can't be resolved counts as no development build.
    return !ec && is_inside_build_dir(canonical.string());
}

Result<CachedArchive> cached_update(const Context& ctx, std::string_view version) {
    auto dir = version_dir(ctx, version);
    if (!dir) return fail(dir.error());
    auto text = platform::read_regular_file(platform::join(*dir, "receipt.json"), 1 << 20);
    if (!text) return fail(text.error().message);
    auto receipt = read_receipt(*text);
    if (!receipt) return fail(receipt.error());
    // The texts must be identical: "v1.2.0" and "1.2.0" parse alike but do not match here.
    if (receipt->version != version) return fail("Cached update version mismatch");
    // This comes before the hashing because the checksum compared below is taken from this same
    // receipt.
    if (auto ok = verify_update(version, receipt->asset, ctx.public_key); !ok) return fail(ok.error());

    std::string zip = platform::join(*dir, "update.zip");
    std::error_code ec;
    auto kind = fs::symlink_status(zip, ec);
    if (ec) return fail(platform::make_error(ec.value()).message);
    if (fs::is_symlink(kind)) return fail("Cached archive must not be a symbolic link");
    // One descriptor, opened without following a link and checked to be a
    // regular file, is hashed and later unpacked: the file cannot be
    // swapped in between.
    auto fd = platform::open_regular_file(zip, platform::Links::refuse);
    if (!fd) return fail(fd.error().message);
    auto digest = sha256_fd(*fd);
    if (!digest) return fail(digest.error());
    if (*digest != receipt->asset.sha256) return fail("Cached update checksum mismatch");
    // Hashing has moved the offset, and the archive reader begins wherever the descriptor stands.
    if (auto r = platform::rewind(*fd); !r) return fail(r.error().message);
    return CachedArchive{std::move(zip), std::move(*fd)};
}

}  // namespace nv::update
