// Costs of the updater: hashing an archive as a stream, the start-up with a
// valid cached archive (which is hashed again), and unpacking at exit.

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "update/install.h"
#include "update/updater.h"
#include "util/base64.h"

namespace {

namespace fs = std::filesystem;
using namespace nv::update;

// Prepares update archives in a fresh temporary folder for each benchmark and times the updater's
// work on them. The two benchmarks of a cached version first write update.zip, then have
// cached_context hash it and sign a receipt with a key pair made for that run, so the updater can
// check the archive against a public key it was given. The order matters, because the receipt
// depends on the finished archive. Each benchmark removes its folder at the end.
std::string temp_dir() {
    char tmpl[] = "/tmp/nv-update-bench-XXXXXX";
    return ::mkdtemp(tmpl);
}

// Bytes that compress somewhat, like a program does.
std::string filler(std::size_t size) {
    std::mt19937 rng(7);
    std::string s(size, '\0');
    // Only 64 of the 256 byte values occur, so each byte carries about six bits and can shrink to
    // roughly three quarters. The fixed seed gives the same bytes on every run.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(rng() % 64);
    return s;
}

void write_file(const std::string& path, std::string_view bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

long max_rss_kb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // Linux reports this in kilobytes, and it is a peak that never falls, so a difference between
    // two calls shows only growth beyond the earlier peak.
    return u.ru_maxrss;
}

void BM_Sha256File200MB(benchmark::State& state) {
    const std::string dir = temp_dir();
    const std::string path = dir + "/update.zip";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block = filler(1 << 20);
        for (int i = 0; i < 200; ++i) out << block;
    }
    const long rss_before = max_rss_kb();
    for (auto _ : state) benchmark::DoNotOptimize(sha256_file(path));
    state.SetBytesProcessed(state.iterations() * (200LL << 20));
    // The file is streamed: the peak resident size does not grow with it.
    state.counters["rss_growth_kb"] = static_cast<double>(max_rss_kb() - rss_before);
    fs::remove_all(dir);
}
BENCHMARK(BM_Sha256File200MB)->Unit(benchmark::kMillisecond);

struct Key {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    Key() {
        // A result of 1 means the library was already initialised, which is fine; only a negative
        // one is a failure.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk, sk);
    }
    Asset sign(const std::string& version, const std::string& sha) const {
        Asset a{"https://e/a.zip", sha, ""};
        // The message is built while the signature field is still empty; the signature is filled
        // in afterwards, from the message's bytes.
        std::string m = signed_message(version, a);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(m.data()), m.size(), sk);
        a.signature = nv::base64::encode(sig);
        return a;
    }
};

// A context whose update folder holds a recorded version 1.0.0.
Context cached_context(const std::string& dir, const Key& key) {
    Context ctx;
    ctx.exe = dir + "/app/norvalen";
    ctx.update_dir = dir + "/update";
    ctx.feed_overridden = true;
    ctx.public_key = nv::base64::encode(key.pk);
    ctx.first_wait = std::chrono::hours(1);
    write_file(ctx.exe, "#!/bin/sh\n");
    // The archive must be complete and closed at this path before the call, since the receipt
    // records the hash of what is on disk now.
    auto sha = sha256_file(ctx.update_dir + "/1.0.0/update.zip");
    write_file(ctx.update_dir + "/1.0.0/receipt.json", Receipt{"1.0.0", key.sign("1.0.0", *sha)}.to_json());
    return ctx;
}

void BM_StartWithCached100MB(benchmark::State& state) {
    const std::string dir = temp_dir();
    Key key;
    {
        fs::create_directories(dir + "/update/1.0.0");
        // This is plain filler and not a real zip, which is enough here because the benchmark
        // never unpacks it. The enclosing block closes the stream, so all bytes are written before
        // the file is hashed.
        std::ofstream out(dir + "/update/1.0.0/update.zip", std::ios::binary);
        const std::string block = filler(1 << 20);
        for (int i = 0; i < 100; ++i) out << block;
    }
    Context ctx = cached_context(dir, key);
    for (auto _ : state) {
        auto handle = start(ctx, false, nullptr);
        // Without this check a rejected archive would be timed as if it were a normal start.
        if (!handle.ready_version()) state.SkipWithError("the cached version was not taken up");
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_StartWithCached100MB)->Unit(benchmark::kMillisecond);

void BM_UnpackZip50MB(benchmark::State& state) {
    const std::string dir = temp_dir();
    Key key;
    {
        fs::create_directories(dir + "/update/1.0.0");
        archive* a = archive_write_new();
        archive_write_set_format_zip(a);
        archive_write_open_filename(a, (dir + "/update/1.0.0/update.zip").c_str());
        const std::string body = filler(10 << 20);
        for (int i = 0; i < 5; ++i) {
            archive_entry* e = archive_entry_new();
            // The entries are norvalen and lib/part1 to lib/part4, each 10 MiB, which makes 50 MiB
            // unpacked. The temporary string lives until the call returns, and libarchive keeps
            // its own copy of the name.
            archive_entry_set_pathname(e, i == 0 ? "norvalen" : ("lib/part" + std::to_string(i)).c_str());
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, static_cast<la_int64_t>(body.size()));
            archive_write_header(a, e);
            archive_write_data(a, body.data(), body.size());
            archive_entry_free(e);
        }
        archive_write_close(a);
        archive_write_free(a);
    }
    Context ctx = cached_context(dir, key);
    const std::string app = dir + "/update/1.0.0/app";
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration unpacks into an empty folder, so no run has to deal with the files of the
        // one before.
        fs::remove_all(app);
        fs::create_directories(app);
        state.ResumeTiming();
        // What the exit does before the swap: re-check, unpack, find.
        auto cached = cached_update(ctx, "1.0.0");
        if (!cached) {
            state.SkipWithError(cached.error().c_str());
            // Leaving the loop instead of the function lets the clean-up below still remove the
            // folder.
            break;
        }
        // Unpacking reads from the descriptor that cached_update returned, so the path is not
        // opened a second time here.
        if (auto ok = unpack_archive(cached->fd, app); !ok) {
            state.SkipWithError(ok.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(find_app_exe(app, 3));
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_UnpackZip50MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
