/*
 * Wraps an OpenSSL digest context behind a private State so callers feed bytes with update and
 * then read the lower-case hex once with hex_digest. The constructor sets the context up for
 * SHA-256.
 */
#include "detection/sha256.hpp"

#include "core/traced_error.hpp"

#include <openssl/evp.h>

namespace veilcast {

struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    // A null context and a failed init both free the context before throwing, because the
    // destructor does not run when a constructor throws.
    if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(state_->ctx);
        throw TracedError("SHA-256 is not available");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(state_->ctx);
}

void Sha256::update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(state_->ctx, data, size) != 1) {
        throw TracedError("SHA-256 update failed");
    }
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx, digest, &length) != 1) {
        throw TracedError("SHA-256 final failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two digits, high nibble first: 0x3a gives "3a", so SHA-256's 32 bytes give
    // 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xF];
    }
    return hex;
}

} // namespace veilcast
