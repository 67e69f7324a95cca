/*
 * Gives the update tests real surroundings to work in: files on disk, valid signatures, archives
 * built in memory and a local HTTPS server. A typical test writes files through `write_bytes` or
 * `TestServer::put`, signs an `Asset` with a `TestKey`, lets the updater work on it, then reads
 * back files or the server's request log. `TestServer::start` has to succeed before `url` gives a
 * usable address, since the port is known only then. Starting it also changes CURL_CA_BUNDLE for
 * the whole test process.
 */
#pragma once

// Shared by the update tests: temporary folders, an ephemeral signing key,
// archives made with libarchive, and the HTTPS test server.

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "update/feed.h"
#include "update/store.h"
#include "update/verify.h"
#include "util/base64.h"

namespace nv::update::test {

namespace fs = std::filesystem;

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the string must be writable and holds
        // the real name afterwards.
        std::string tmpl = (fs::temp_directory_path() / "nv-update-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempDir() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A missing file reads as an empty string, the same as an empty one. `TestServer::requests` relies
// on this while no log has been written.
inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Missing parent folders are made first, so tests can name deep paths directly. The stream is a
// temporary that closes at the end of its statement, so the bytes are in the file on return.
inline void write_bytes(const std::string& path, std::string_view bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string sha256_hex(std::string_view bytes) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hex_lower(d);
}

// An ephemeral Ed25519 key pair; the public half as Base64 text.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    TestKey() {
        // sodium_init returns 1 when the library is already set up, as happens with a second key,
        // so only a negative result is a failure.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk, sk);
    }
    std::string public_b64() const { return base64::encode(pk); }
    std::string sign_text(std::string_view text) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
        return base64::encode(sig);
    }
    Asset signed_asset(std::string_view version, std::string url, std::string sha) const {
        // The URL and checksum must be in place before signing, because the message is built from
        // the version and this asset. The signature is still empty at that point and is filled in
        // last. A test that changes the version or the asset later needs a new signature.
        Asset a{std::move(url), std::move(sha), ""};
        a.signature = sign_text(signed_message(version, a));
        return a;
    }
};

// One archive entry: a file with contents, a folder, or a symbolic link.
struct Entry {
    enum Kind { file, dir, symlink, hardlink, fifo } kind = file;
    std::string path;
    std::string data;  // file contents, or the link's target
};

// Builds the archive wholly in memory, as zip or as pax tar. Entries keep the order given, so a
// test can place a link ahead of a file that goes through it.
inline std::string make_archive(const std::vector<Entry>& entries, bool zip = true) {
    archive* a = archive_write_new();
    if (zip) archive_write_set_format_zip(a);
    else archive_write_set_format_pax_restricted(a);
    // 64u << 20 is 67108864 bytes, 64 MiB. The finished archive, headers included, has to fit in
    // it.
    std::vector<char> buf(64u << 20);
    size_t used = 0;
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    for (const auto& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.path.c_str());
        archive_entry_set_perm(en, 0644);
        switch (e.kind) {
            case Entry::file:
                archive_entry_set_filetype(en, AE_IFREG);
                // The size belongs to the header, so it must be set before the header is written;
                // the contents follow only for plain files.
                archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
                break;
            case Entry::dir: archive_entry_set_filetype(en, AE_IFDIR); break;
            case Entry::symlink:
                archive_entry_set_filetype(en, AE_IFLNK);
                archive_entry_set_symlink(en, e.data.c_str());
                break;
            case Entry::hardlink:
                archive_entry_set_filetype(en, AE_IFREG);
                archive_entry_set_hardlink(en, e.data.c_str());
                break;
            case Entry::fifo: archive_entry_set_filetype(en, AE_IFIFO); break;
        }
        archive_write_header(a, en);
        if (e.kind == Entry::file) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(en);
    }
    // Closing writes the end of the archive, for zip the central directory, so `used` has its
    // final value only after this call.
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

// Runs a command to its end; true when it exited with 0.
inline bool run(const std::string& program, std::vector<std::string> args) {
    auto r = platform::run_capturing_errors(platform::ProcessCommand{program, std::move(args)});
    // A command that gave no result or died from a signal counts as failed, not just one with a
    // nonzero exit code.
    return r && r->signal == 0 && r->exit_code == 0;
}

// The Python HTTPS server with a certificate made for 127.0.0.1, trusted
// through CURL_CA_BUNDLE. Serves the files of `root`.
class TestServer {
public:
    // Must stay the first member: `root` and `log` are built from it, and members are destroyed in
    // reverse, so the folder goes after the server process has been stopped.
    TempDir dir;
    std::string root = dir / "www";
    std::string log = dir / "requests.log";
    int port = 0;

    // Makes the certificate, points curl at it, then starts the server, in that order because the
    // server needs both files. False means that a step failed and `port` must not be used.
    bool start() {
        fs::create_directories(root);
        std::string cert = dir / "cert.pem", key = dir / "key.pem";
        if (!run("/usr/bin/openssl",
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}))
            return false;
        ::setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
        auto p = platform::spawn_piped(platform::ProcessCommand{
            "/usr/bin/python3",
            {std::string(NV_SOURCE_DIR) + "/tests/update/https_server.py", "--root", root, "--cert", cert, "--key",
             key, "--log", log}});
        if (!p) return false;
        process_ = std::move(*p);
        platform::LineReader lines(std::move(process_->stdout_read));
        std::string line;
        // No port is passed to the server; it prints the one it has, and reading that line also
        // waits for it. A first line of "43121" sets `port` to 43121.
        if (!lines.read_line(line, 64) || line.empty()) return false;
        port = std::stoi(line);
        return port > 0;
    }
    ~TestServer() {
        // The wait after the kill reaps the child, which would otherwise stay as a zombie until
        // the tests end.
        if (process_) (void)process_->child.kill(), (void)process_->child.wait();
    }

    // `path` needs its leading slash, while `put` takes the name without it: put("a.zip") is
    // fetched as url("/a.zip").
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
    void put(const std::string& name, std::string_view bytes) const { write_bytes(root + "/" + name, bytes); }
    // The request lines so far: "PATH\tUSER-AGENT".
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::istringstream in(read_bytes(log));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

private:
    std::optional<platform::SpawnedProcess> process_;
};

// A folder this process cannot create files in: `folder` made read-only,
// or for root (who writes anywhere) the kernel's /sys/kernel.
inline std::string read_only_folder(const std::string& folder) {
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        return folder;
    }
    return "/sys/kernel";
}

// Directory order is unspecified, so this is some regular file, not the first by name; "" when
// there is none.
inline std::string first_file(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) return e.path().filename().string();
    return "";
}

// The error text of a result, "" when it succeeded.
template <class R>
std::string error_of(const R& r) {
    return r ? std::string() : r.error();
}

// Polls `done` every 20 ms for up to `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last try after the deadline catches a condition that came true during the final sleep.
    // `done` therefore runs at least once, even with a limit of zero.
    return done();
}

}  // namespace nv::update::test
