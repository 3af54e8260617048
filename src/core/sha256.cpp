/*
 * Computes SHA-256 digests as lowercase hex through OpenSSL, piece by piece with update() and
 * hex(), or at once with sha256_hex(). A failed digest step ends the process in require(), so
 * callers have no error to handle.
 */
#include "core/sha256.h"

#include <cstdlib>

#include <openssl/evp.h>

namespace core {

namespace {

std::string to_hex(const unsigned char* digest, unsigned length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(length * 2, '\0');
  for (unsigned i = 0; i < length; ++i) {
    // High four bits first: byte 0x3A becomes "3a".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return out;
}

// EVP fails only when out of memory or on a broken library; there is no sound
// digest to give then.
void require(int ok) {
  if (ok != 1) std::abort();
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  State() {
    require(ctx != nullptr);
    require(EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr));
  }
  ~State() { EVP_MD_CTX_free(ctx); }
  // The destructor frees ctx, so a copied State would free the same context twice.
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
// Moving leaves the source without a State; assign to it before calling update() or hex() on it
// again.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) { require(EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size())); }

std::string Sha256::hex() const {
  // Finalising ends a context, so a copy is finalised: hex() can give the digest so far and
  // update() can still go on.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  require(copy != nullptr);
  require(EVP_MD_CTX_copy_ex(copy, state_->ctx));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  const int ok = EVP_DigestFinal_ex(copy, digest, &length);
  EVP_MD_CTX_free(copy);
  require(ok);
  return to_hex(digest, length);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  require(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr));
  return to_hex(digest, length);
}

}  // namespace core
