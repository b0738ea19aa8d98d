// An ed25519 key of the tests' own, so that signed templates can be made
// without the pool's private key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>

#include "common/hex.h"

namespace aza::test {

class TestSigner {
 public:
  // The key comes from a 32-byte seed filled with seed_byte, so a given seed_byte always yields
  // the same key pair. Key creation failure throws. The public key is hex-encoded once here, so
  // public_hex needs no further library call.
  explicit TestSigner(uint8_t seed_byte = 7) {
    std::array<uint8_t, 32> seed{};
    seed.fill(seed_byte);
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key_) throw std::runtime_error("cannot make a test key");
    std::array<uint8_t, 32> pub{};
    size_t len = pub.size();
    EVP_PKEY_get_raw_public_key(key_.get(), pub.data(), &len);
    public_hex_ = hex_encode(pub);
  }

  [[nodiscard]] const std::string& public_hex() const { return public_hex_; }

  // 128 lower-case hex digits.
  [[nodiscard]] std::string sign_hex(std::span<const uint8_t> message) const {
    // Each call makes a fresh digest context, which the unique_ptr frees on every path, the throw
    // included. Ed25519 signs the whole message in one EVP_DigestSign call with no digest named
    // and fills the 64-byte buffer.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::array<uint8_t, 64> sig{};
    size_t len = sig.size();
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1) {
      throw std::runtime_error("cannot sign");
    }
    return hex_encode(sig);
  }

 private:
  // Deleter that returns the key to OpenSSL when the signer is destroyed, so the signer cannot be
  // copied but can be moved.
  struct Free {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
  std::string public_hex_;
};

}  // namespace aza::test
