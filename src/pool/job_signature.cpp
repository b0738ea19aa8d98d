#include "pool/job_signature.h"

#include <algorithm>
#include <array>
#include <memory>

#include <openssl/evp.h>

#include "common/hex.h"
#include "common/shown_text.h"

namespace aza {
namespace {

constexpr std::string_view NOT_SIGNED = "job not signed (no 'sig' field) and --require-signed-jobs is set";
constexpr std::string_view DOES_NOT_VERIFY = "signature does not verify with the DazoZive key";

// Writes `bytes` at `at` and returns the offset after them.
size_t put(std::vector<uint8_t>& out, size_t at, std::span<const uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  return at + bytes.size();
}

size_t put_with_length(std::vector<uint8_t>& out, size_t at, std::string_view text) {
  // The signer writes the low 16 bits of the length, big-endian.
  const auto length = static_cast<uint16_t>(text.size());
  const std::array<uint8_t, 2> be{static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xff)};
  at = put(out, at, be);
  return put(out, at, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Standard (not strict) ed25519 as OpenSSL implements it: canonical s,
// [s]B - [k]A encoded must equal R; small-order keys or R are not refused.
bool ed25519_verifies(std::span<const uint8_t, 32> key, std::span<const uint8_t, 64> signature,
                      std::span<const uint8_t> message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace

std::vector<uint8_t> job_signing_message(const Job& job, std::string_view address) {
  std::vector<uint8_t> out(JOB_SIG_DOMAIN.size() + job.mining_hash.size() + job.share_target.size() +
                           job.block_target.size() + job.nonce_prefix.size() + 2 + job.job_id.size() + 2 +
                           address.size());
  size_t at = put(out, 0, {reinterpret_cast<const uint8_t*>(JOB_SIG_DOMAIN.data()), JOB_SIG_DOMAIN.size()});
  at = put(out, at, job.mining_hash);
  at = put(out, at, job.share_target);
  at = put(out, at, job.block_target);
  at = put(out, at, job.nonce_prefix);
  at = put_with_length(out, at, job.job_id);
  put_with_length(out, at, address);
  return out;
}

Status verify_job_signature(const nlohmann::json& result, const Job& job, std::string_view address,
                            bool accept_unsigned, std::string_view public_key_hex) {
  const auto sig = result.is_object() ? result.find("sig") : result.end();
  if (!result.is_object() || sig == result.end() || !sig->is_string()) {
    if (accept_unsigned) return {};
    return Error(std::string(NOT_SIGNED));
  }
  if (const auto alg = result.find("sig_alg"); alg != result.end() && alg->is_string()) {
    const auto& name = alg->get_ref<const std::string&>();
    if (name != JOB_SIG_SCHEME) return fail("unknown signature scheme '{}'", quoted_text(name));
  }
  std::array<uint8_t, 32> key{};
  std::array<uint8_t, 64> signature{};
  // The signature text is taken exactly as received: a "0x" prefix, blanks
  // or a wrong length are refused like a wrong signature.
  if (!hex_decode_into(public_key_hex, key) || !hex_decode_into(sig->get_ref<const std::string&>(), signature) ||
      !ed25519_verifies(key, signature, job_signing_message(job, address))) {
    return Error(std::string(DOES_NOT_VERIFY));
  }
  return {};
}

}  // namespace aza
