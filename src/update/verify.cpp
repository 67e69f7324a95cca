/*
 * Checks an offer's version, digest, URL and Ed25519 signature, and computes SHA-256 digests as
 * lower-case hex. verify_update rebuilds the signed text from the offer's fields and this build's
 * platform key, so a change to one of them makes the signature fail. The signature covers the
 * stated digest, not the archive's bytes, which are hashed separately through sha256_file or
 * sha256_fd. The format checks run before the key or signature is decoded.
 */
#include "update/verify.h"

#include <sodium.h>

#include <fmt/format.h>

#include "platform/fs.h"
#include "update/semver.h"
#include "util/base64.h"

namespace nv::update {
namespace {

// Upper-case digits are refused, so a digest has one spelling, the one hex_lower produces, and can
// be compared as plain text.
bool is_hex_digest(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// C0 controls, DEL and the C1 controls (UTF-8 C2 80 to C2 9F).
bool has_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < s.size()) {
            auto d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0x80 && d <= 0x9f) return true;
        }
    }
    return false;
}

// Blank text gives an empty view. The release key constant ends in a line break, which the strict
// Base64 decoder would refuse.
std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

std::string signed_message(std::string_view version, const Asset& asset) {
    return fmt::format("{}\n{}\n{}\n{}\n{}\n", kSignedTag, version, kPlatformKey, asset.sha256, asset.url);
}

Status verify_update(std::string_view version, const Asset& asset, std::string_view public_key) {
    if (!parse_version(version)) return fail("Invalid signed version");
    if (!is_hex_digest(asset.sha256) || !asset.url.starts_with("https://") || has_control(asset.url))
        return fail("Invalid signed update metadata");
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure.
    if (sodium_init() < 0) return fail("The update is not signed by the trusted release key");
    auto key = base64::decode_bytes(trim(public_key));
    if (!key) return fail("Invalid update signature encoding");
    // is_valid_point also refuses small-order points, the identity among them.
    if (key->size() != crypto_sign_PUBLICKEYBYTES || !crypto_core_ed25519_is_valid_point(key->data()))
        return fail("Invalid update public key");
    auto sig = base64::decode_bytes(asset.signature);
    if (!sig) return fail("Invalid update signature encoding");
    // The length is settled first because the verify call takes a bare pointer and reads
    // crypto_sign_BYTES from it.
    if (sig->size() != crypto_sign_BYTES) return fail("Invalid update signature");
    // libsodium checks S < L and refuses small-order R and A.
    auto msg = signed_message(version, asset);
    if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                                    key->data()) != 0)
        return fail("The update is not signed by the trusted release key");
    return {};
}

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

Result<std::string> sha256_fd(const platform::Fd& fd) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    char buf[8192];
    for (;;) {
        // A short read is fine, since just the bytes received are hashed. The descriptor ends up
        // at its end, so a caller must rewind it before reading again.
        auto n = fd.read(buf, sizeof buf);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(buf), *n);
    }
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, digest);
    return hex_lower(digest);
}

Result<std::string> sha256_file(const std::string& path) {
    auto fd = platform::open_regular_file(path, platform::Links::follow);
    if (!fd) return fail(fd.error().message);
    return sha256_fd(*fd);
}

}  // namespace nv::update
