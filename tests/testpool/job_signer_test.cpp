/*
 * Tests the job signature: signing_message lays the job fields out behind a fixed tag, and
 * JobSigner signs that message with Ed25519 from a hex seed. Each signature is checked with
 * OpenSSL on its own, not through the signer. The signer is built from the standard test seed, so
 * its public key can be compared with the known one.
 */
#include "testpool/job_signer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "common/hex.h"

namespace aza::testpool {
namespace {

// RFC 8032, section 7.1, test 1.
constexpr std::string_view RFC_SEED = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view RFC_PUBLIC = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Each fixed field gets its own byte value, so the layout test can see where each field starts and
// ends.
SignedFields sample_fields() {
  SignedFields f;
  f.mining_hash.fill(0x11);
  f.share_target.fill(0x22);
  f.block_target.fill(0x33);
  f.nonce_prefix = {0xa5, 0x00, 0x00, 0x01};
  f.job_id = "tpl7#500";
  f.address = "qzAddress";
  return f;
}

// Returns false if either hex string fails to decode. Ed25519 is verified in one pass with no
// separate digest, so the digest argument is null. The free calls come after the whole check, so
// both objects are released whatever the result.
bool openssl_verifies(std::string_view public_hex, const std::vector<uint8_t>& message,
                      std::string_view signature_hex) {
  auto key = hex_decode(public_hex);
  auto sig = hex_decode(signature_hex);
  if (!key || !sig) return false;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                  EVP_DigestVerify(ctx, sig->data(), sig->size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

TEST(SigningMessage, FollowsTheWireLayout) {
  const SignedFields f = sample_fields();
  const std::vector<uint8_t> m = signing_message(f);
  // The 184 fixed bytes are the 16-byte tag, a 32-byte hash, two 64-byte targets, the 4-byte
  // prefix and two 2-byte lengths.
  ASSERT_EQ(m.size(), 184 + f.job_id.size() + f.address.size());
  EXPECT_EQ(std::string(m.begin(), m.begin() + 15), "velk-qtc-job-v1");
  EXPECT_EQ(m[15], 0);
  EXPECT_EQ(m[16], 0x11);
  EXPECT_EQ(m[47], 0x11);
  EXPECT_EQ(m[48], 0x22);
  EXPECT_EQ(m[112], 0x33);
  EXPECT_EQ(m[176], 0xa5);
  EXPECT_EQ(m[179], 0x01);
  // Lengths are 16-bit big-endian: the 8-byte job id gives 0x00 then 0x08.
  EXPECT_EQ(m[180], 0);
  EXPECT_EQ(m[181], f.job_id.size());
  EXPECT_EQ(std::string(m.begin() + 182, m.begin() + 182 + 8), "tpl7#500");
  EXPECT_EQ(m[190], 0);
  EXPECT_EQ(m[191], f.address.size());
  EXPECT_EQ(std::string(m.begin() + 192, m.end()), "qzAddress");
}

TEST(SigningMessage, LengthFieldsKeepTheLow16Bits) {
  SignedFields f = sample_fields();
  // 65539 bytes: the length field holds 65539 mod 65536 = 3, while every byte of the job id is
  // still in the message.
  f.job_id.assign(65536 + 3, 'j');
  const std::vector<uint8_t> m = signing_message(f);
  EXPECT_EQ(m[180], 0);
  EXPECT_EQ(m[181], 3);
  EXPECT_EQ(m.size(), 184 + f.job_id.size() + f.address.size());
}

TEST(JobSigner, DerivesTheRfcPublicKey) {
  auto signer = JobSigner::from_seed(RFC_SEED);
  ASSERT_TRUE(signer.ok()) << signer.error().chain();
  EXPECT_EQ(signer->public_key_hex(), RFC_PUBLIC);
}

TEST(JobSigner, SignatureVerifiesAndBindsEveryField) {
  auto signer = JobSigner::from_seed(RFC_SEED);
  ASSERT_TRUE(signer.ok());
  const SignedFields f = sample_fields();
  const std::string sig = signer->sign_hex(f);
  // 64 signature bytes as hex.
  ASSERT_EQ(sig.size(), 128u);
  EXPECT_TRUE(openssl_verifies(RFC_PUBLIC, signing_message(f), sig));

  SignedFields other_address = f;
  other_address.address = "qzOther";
  // A different address, or one flipped bit of the prefix, must fail to verify, which shows both
  // fields are covered by the signature.
  EXPECT_FALSE(openssl_verifies(RFC_PUBLIC, signing_message(other_address), sig));
  SignedFields other_prefix = f;
  other_prefix.nonce_prefix[3] ^= 1;
  EXPECT_FALSE(openssl_verifies(RFC_PUBLIC, signing_message(other_prefix), sig));
}

TEST(JobSigner, RefusesABadSeed) {
  // "abcd" is too short. Sixty-four 'g' digits have the right length but are not hex.
  EXPECT_FALSE(JobSigner::from_seed("abcd").ok());
  EXPECT_FALSE(JobSigner::from_seed(std::string(64, 'g')).ok());
}

}  // namespace
}  // namespace aza::testpool
