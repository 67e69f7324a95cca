/*
 * Checks SHA-256 against known digests, then checks that feeding the same text in pieces gives the
 * same result as hashing it whole.
 */
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace nv {
namespace {

std::string hex(const sha256::Digest& d) {
    std::string out;
    for (auto b : d) out += fmt::format("{:02x}", b);
    return out;
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    EXPECT_EQ(hex(sha256::digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256::digest("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string million(1'000'000, 'a');
    EXPECT_EQ(hex(sha256::digest(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    sha256::Hasher h;
    // 4093 is not a multiple of the 64-byte block, so pieces end at varying places within a block.
    // substr shortens the last one to 1308 bytes.
    for (std::size_t at = 0; at < million.size(); at += 4093) h.update(std::string_view(million).substr(at, 4093));
    EXPECT_EQ(h.finish(), sha256::digest(million));
    // Finishing starts the hasher again.
    h.update("abc");
    EXPECT_EQ(h.finish(), sha256::digest("abc"));
}

}  // namespace
}  // namespace nv
