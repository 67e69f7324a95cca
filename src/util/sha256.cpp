/*
 * Computes SHA-256 digests through a libcrypto context that each Hasher owns, from its constructor
 * to its destructor.
 */
#include "util/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace nv::sha256 {

Digest digest(std::string_view bytes) {
    Hasher h;
    h.update(bytes);
    return h.finish();
}

// libcrypto fails here only when it cannot allocate.
Hasher::Hasher() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
        // Freed here because the destructor does not run when a constructor throws.
        EVP_MD_CTX_free(ctx_);
        throw std::bad_alloc();
    }
}

Hasher::~Hasher() { EVP_MD_CTX_free(ctx_); }

void Hasher::update(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(ctx_, bytes.data(), bytes.size());
}

Digest Hasher::finish() {
    Digest d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, d.data(), &n);
    // A finished context takes no more data until initialised again.
    EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
    return d;
}

}  // namespace nv::sha256
