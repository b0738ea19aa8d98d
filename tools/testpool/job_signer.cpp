#include "testpool/job_signer.h"

#include <cstring>

#include <openssl/evp.h>

#include "common/hex.h"

namespace aza::testpool {

namespace {

// Writes into a buffer sized up front; the layout is fixed apart from the two
// texts, so one allocation serves the whole message.
class MessageWriter {
 public:
  explicit MessageWriter(size_t size) : bytes_(size) {}
  void put(const void* data, size_t size) {
    if (size > 0) std::memcpy(bytes_.data() + at_, data, size);
    at_ += size;
  }
  // The signer writes the low 16 bits only; a longer text wraps, and the
  // miner does the same.
  void put_u16be(size_t length) {
    const uint8_t be[2] = {static_cast<uint8_t>((length >> 8) & 0xff), static_cast<uint8_t>(length & 0xff)};
    put(be, 2);
  }
  std::vector<uint8_t> take() && { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace

std::vector<uint8_t> signing_message(const SignedFields& fields) {
  static constexpr char DOMAIN[16] = "velk-qtc-job-v1";  // 15 characters and the zero byte
  MessageWriter out(184 + fields.job_id.size() + fields.address.size());
  out.put(DOMAIN, sizeof DOMAIN);
  out.put(fields.mining_hash.data(), fields.mining_hash.size());
  out.put(fields.share_target.data(), fields.share_target.size());
  out.put(fields.block_target.data(), fields.block_target.size());
  out.put(fields.nonce_prefix.data(), fields.nonce_prefix.size());
  out.put_u16be(fields.job_id.size());
  out.put(fields.job_id.data(), fields.job_id.size());
  out.put_u16be(fields.address.size());
  out.put(fields.address.data(), fields.address.size());
  return std::move(out).take();
}

void JobSigner::KeyDeleter::operator()(void* key) const { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

Result<JobSigner> JobSigner::from_seed(std::string_view seed_hex) {
  std::array<uint8_t, 32> seed{};
  if (auto decoded = hex_decode_into(seed_hex, seed); !decoded) {
    return std::move(decoded).error().context("signing seed (64 hex digits)");
  }
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  if (key == nullptr) return fail("signing seed: not an ed25519 key");
  JobSigner signer;
  signer.key_ = std::shared_ptr<void>(key, KeyDeleter{});
  std::array<uint8_t, 32> public_key{};
  size_t length = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key, public_key.data(), &length) != 1 || length != 32) {
    return fail("signing seed: public key unavailable");
  }
  signer.public_hex_ = hex_encode(public_key);
  return signer;
}

std::string JobSigner::sign_hex(const SignedFields& fields) const {
  const std::vector<uint8_t> message = signing_message(fields);
  std::array<uint8_t, 64> signature{};
  size_t length = signature.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr &&
                  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_.get())) == 1 &&
                  EVP_DigestSign(ctx, signature.data(), &length, message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  // ed25519 signing of a buffer in memory cannot fail with a valid key; an
  // all-zero signature would simply not verify, which is what a test sees.
  if (!ok) signature.fill(0);
  return hex_encode(signature);
}

}  // namespace aza::testpool
