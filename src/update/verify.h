#pragma once

// Trust in an offered update: the Ed25519-signed text of an asset, its
// strict verification, and SHA-256 of an archive.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "update/feed.h"
#include "util/result.h"

namespace nv::update {

// The platform key of this build in feeds, signed texts and the user agent.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// The first line of every signed text; the release-signing tool writes the
// same line.
inline constexpr std::string_view kSignedTag = "Norvalen update signature v1";

// The release key: the public half of the key that signs releases, as
// padded standard Base64 (trimmed before decoding). Only a test builds a
// context with another key.
inline constexpr std::string_view kReleaseKey = "Fin9E/MScLyAi6ngtWlLXOxBIMAJPrggZDgkkEqd9bc=\r\n";

// Five lines, each ended by "\n": the tag, the version as given, the
// platform key, the digest and the URL.
std::string signed_message(std::string_view version, const Asset& asset);

// The checks of an offer, in order; the first failure's message is the
// result. `public_key` is Base64 text as kReleaseKey.
Status verify_update(std::string_view version, const Asset& asset, std::string_view public_key);

std::string hex_lower(std::span<const std::uint8_t> bytes);

// SHA-256 of everything from the descriptor's current offset to its end,
// read in blocks of 8192 bytes; the system error's text on failure.
Result<std::string> sha256_fd(const platform::Fd& fd);
// The same for a file (symbolic links followed).
Result<std::string> sha256_file(const std::string& path);

}  // namespace nv::update
