#pragma once

// SHA-256 over OpenSSL's libcrypto, which uses the processor's SHA
// instructions where it has them: a 10 MB file is hashed in a few
// milliseconds, where portable code takes tens.

#include <array>
#include <cstdint>
#include <string_view>

struct evp_md_ctx_st;

namespace nv::sha256 {

using Digest = std::array<std::uint8_t, 32>;

Digest digest(std::string_view bytes);

// A digest taken piece by piece.
class Hasher {
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void update(std::string_view bytes);
    // The digest of everything given; the hasher starts again empty.
    Digest finish();

private:
    evp_md_ctx_st* ctx_;
};

}  // namespace nv::sha256
