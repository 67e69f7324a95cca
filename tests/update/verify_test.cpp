/*
 * These tests pin down which updates are accepted and the exact error text for each refusal. The
 * usual path is that a TestKey signs the text built by signed_message, one field of the asset,
 * version or key is changed, and verify_text reduces the result to a string to compare. The
 * expected messages also fix the order of the checks, since an asset changed after signing must
 * fail on its own field and not on the signature. File digests are tested separately, and the last
 * test takes key and signature from the openssl program instead of TestKey.
 */
#include <gtest/gtest.h>

#include "update_support.h"
#include "update/verify.h"

namespace nv::update {
namespace {

using test::TestKey;

// Exactly 64 lower-case hex digits. The cases below depend on that form: dropping one gives 63,
// adding one gives 65, and index 5 becomes a capital.
constexpr const char* kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string verify_text(std::string_view version, const Asset& a, const std::string& key) {
    auto r = verify_update(version, a, key);
    return r ? "ok" : r.error();
}

// Each of the five lines ends in a line feed, the last one included, and the version keeps its
// "v". The asset's own signature "x" is not part of the text.
TEST(SignedMessage, FiveLines) {
    EXPECT_EQ(signed_message("v1.2.3", Asset{"https://e/u", kSha, "x"}),
              std::string("Norvalen update signature v1\nv1.2.3\nlinux-x86_64\n") + kSha + "\nhttps://e/u\n");
}

TEST(VerifyUpdate, EveryMessage) {
    TestKey key, other;
    // The line break after the key must be tolerated, because rows using pk are expected to give
    // "ok".
    const std::string pk = key.public_b64() + "\r\n";
    const Asset good = key.signed_asset("v1.2.3", "https://e/a.zip", kSha);
    // Signs again after the fields have changed, so the signature fits the new asset. The version
    // must equal the one in the table row, or the row would fail on the signature.
    auto resigned = [&](Asset a, std::string_view version = "1.2.3") {
        a.signature = key.sign_text(signed_message(version, a));
        return a;
    };
    // These keep the signature made for good. Expecting the metadata error for them shows that the
    // fields are checked before the signature is.
    Asset upper = good, short_sha = good, long_sha = good, http = good, tab = good, lf = good, c1 = good;
    upper.sha256[5] = 'A';
    short_sha.sha256.pop_back();
    long_sha.sha256 += "0";
    http.url = "http://e/a.zip";
    tab.url = "https://e/a\t.zip";
    lf.url = "https://e/a\n.zip";
    // The bytes c2 85 are U+0085, a control character outside ASCII, which a test for bytes below
    // 0x20 would let through.
    c1.url = "https://e/a\xc2\x85.zip";
    Asset no_sig = good, sig_lf = good, sig_unpadded = good, sig_short = good, wrong_key = good;
    no_sig.signature.clear();
    // A signature of 64 bytes takes 88 Base64 characters ending in "==". A line feed in the middle
    // is an encoding error, and so is the loss of one "=", which leaves 87.
    sig_lf.signature.insert(40, "\n");
    sig_unpadded.signature.pop_back();
    // Twelve characters without padding hold nine bytes, so this decodes well and fails on its
    // length instead.
    sig_short.signature = "c2lnbmF0dXJl";
    wrong_key.signature = other.sign_text(signed_message("v1.2.3", good));
    Asset crlf = good, no_final_lf = good;
    {
        std::string m = signed_message("v1.2.3", good), with_cr;
        // Both branches build a std::string because the conditional operator needs one common
        // type.
        for (char c : m) with_cr += c == '\n' ? std::string("\r\n") : std::string(1, c);
        crlf.signature = key.sign_text(with_cr);
        no_final_lf.signature = key.sign_text(m.substr(0, m.size() - 1));
    }
    Asset stripped_v = good;
    // Signed without the "v" but checked as "v1.2.3": both spellings are valid versions, yet they
    // give different signed texts.
    stripped_v.signature = key.sign_text(signed_message("1.2.3", good));

    // A key that is a point of small order (the identity) or no point at all.
    std::string identity = base64::encode(std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<std::uint8_t> bad_point(32, 0xff);
    // The y coordinate is stored little-endian with the sign of x in the top bit of byte 31.
    // Clearing that bit leaves 2^255 - 1, which is above the field prime 2^255 - 19.
    bad_point[31] = 0x7f;  // y = 2^255 - 1 is not canonical

    // Each row should fail for one reason only, so that its message names the check that stopped
    // it. A key that is not Base64 shares the message for a badly encoded signature.
    const struct {
        std::string version;
        Asset asset;
        std::string key;
        std::string expected;
    } cases[] = {
        {"v1.2.3", good, pk, "ok"},
        {"1.2.3", resigned(good), pk, "ok"},
        {"1.2.3", resigned(Asset{"https://", kSha, ""}), pk, "ok"},
        {"1.2.3", resigned(Asset{"https://e/a b.zip", kSha, ""}), pk, "ok"},
        {"V1.2.3", good, pk, "Invalid signed version"},
        {"1.2", good, pk, "Invalid signed version"},
        {"01.2.3", good, pk, "Invalid signed version"},
        {"1.2.3 ", good, pk, "Invalid signed version"},
        {"", good, pk, "Invalid signed version"},
        {"v1.2.3", upper, pk, "Invalid signed update metadata"},
        {"v1.2.3", short_sha, pk, "Invalid signed update metadata"},
        {"v1.2.3", long_sha, pk, "Invalid signed update metadata"},
        {"v1.2.3", http, pk, "Invalid signed update metadata"},
        {"v1.2.3", tab, pk, "Invalid signed update metadata"},
        {"v1.2.3", lf, pk, "Invalid signed update metadata"},
        {"v1.2.3", c1, pk, "Invalid signed update metadata"},
        {"v1.2.3", good, "not base64!", "Invalid update signature encoding"},
        {"v1.2.3", good, base64::encode(std::vector<std::uint8_t>(31, 7)), "Invalid update public key"},
        {"v1.2.3", good, identity, "Invalid update public key"},
        {"v1.2.3", good, base64::encode(bad_point), "Invalid update public key"},
        {"v1.2.3", no_sig, pk, "Invalid update signature"},
        {"v1.2.3", sig_short, pk, "Invalid update signature"},
        {"v1.2.3", sig_lf, pk, "Invalid update signature encoding"},
        {"v1.2.3", sig_unpadded, pk, "Invalid update signature encoding"},
        {"v1.2.3", wrong_key, pk, "The update is not signed by the trusted release key"},
        {"v1.2.3", crlf, pk, "The update is not signed by the trusted release key"},
        {"v1.2.3", no_final_lf, pk, "The update is not signed by the trusted release key"},
        {"v1.2.3", stripped_v, pk, "The update is not signed by the trusted release key"},
        {"v1.2.4", good, pk, "The update is not signed by the trusted release key"},
    };
    for (const auto& c : cases) EXPECT_EQ(verify_text(c.version, c.asset, c.key), c.expected) << c.version << " " << c.asset.url;
}

TEST(VerifyUpdate, StrictSignatureRules) {
    TestKey key;
    const std::string pk = key.public_b64();
    Asset a = key.signed_asset("1.0.0", "https://e/a.zip", kSha);
    // The first 32 bytes are the point R, the last 32 the scalar S in little-endian order.
    auto sig = *base64::decode_bytes(a.signature);
    // S + L: the same signature with a non-canonical scalar.
    static const std::uint8_t L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                       0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    // Adds L byte by byte from the lowest, passing the carry on: 0x20 + 0xed = 0x10d stores 0x0d
    // and carries 1. The sum fits in 32 bytes because S is below L. Since L is the order of the
    // base point, S + L meets the same curve equation, and only a range check on S can refuse it.
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        unsigned s = sig[32 + i] + L[i] + carry;
        sig[32 + i] = static_cast<std::uint8_t>(s);
        carry = s >> 8;
    }
    Asset malleable = a;
    malleable.signature = base64::encode(sig);
    EXPECT_EQ(verify_text("1.0.0", malleable, pk), "The update is not signed by the trusted release key");
    // Non-zero trailing bits in the last Base64 character of the key.
    std::string key_text = pk;
    // A key of 32 bytes takes 43 characters and one "=", so index 42 is the last with data and its
    // low two bits are spare. Turning "0" into "1", for example, sets a spare bit and leaves the
    // key bytes alone.
    key_text[42] = key_text[42] == 'B' ? 'C' : static_cast<char>(key_text[42] ^ 1);
    EXPECT_NE(verify_text("1.0.0", a, key_text), "ok");
    // The built-in key is a valid point with surrounding white space.
    EXPECT_EQ(verify_text("1.0.0", a, std::string(kReleaseKey)), "The update is not signed by the trusted release key");
}

TEST(Sha256File, KnownDigestsAndErrors) {
    test::TempDir dir;
    test::write_bytes(dir / "empty", "");
    test::write_bytes(dir / "abc", "abc");
    std::string big(100000, 'x');
    test::write_bytes(dir / "big", big);
    EXPECT_EQ(*sha256_file(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(*sha256_file(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(*sha256_file(dir / "big"), test::sha256_hex(big));
    auto missing = sha256_file(dir / "missing");
    // Stops here if a digest came back, because the next line reads the error.
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
    // Bytes below 0x10 must keep their leading zero, so 0x0f gives "0f".
    EXPECT_EQ(hex_lower(std::vector<std::uint8_t>{0, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

}  // namespace
}  // namespace nv::update

namespace nv::update {
namespace {

// The release-signing tool may be plain openssl: its Ed25519 signatures of
// the signed text verify with the raw public key.
TEST(VerifyUpdate, AcceptsOpensslSignatures) {
    test::TempDir dir;
    ASSERT_TRUE(test::run("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519", "-out", dir / "key.pem"}));
    ASSERT_TRUE(test::run("/usr/bin/openssl",
                          {"pkey", "-in", dir / "key.pem", "-pubout", "-outform", "DER", "-out", dir / "pub.der"}));
    // The signature can stay empty until openssl has made one, as the signed text does not include
    // it.
    Asset a{"https://e/a.zip", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", ""};
    test::write_bytes(dir / "msg", signed_message("v2.0.0", a));
    // With -rawin openssl takes the message itself as input rather than a digest made beforehand.
    ASSERT_TRUE(test::run("/usr/bin/openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", dir / "key.pem", "-in",
                                               dir / "msg", "-out", dir / "sig"}));
    std::string der = test::read_bytes(dir / "pub.der");
    // Without this check a shorter file would make size() - 32 wrap around.
    ASSERT_GE(der.size(), 32u);
    // The DER form of an Ed25519 public key is a short header followed by the 32 raw key bytes, so
    // the tail is the key.
    std::string raw = der.substr(der.size() - 32);
    std::string sig = test::read_bytes(dir / "sig");
    a.signature = base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(sig.data()), sig.size()));
    const std::string key = base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), 32));
    EXPECT_EQ(verify_text("v2.0.0", a, key), "ok");
}

}  // namespace
}  // namespace nv::update
