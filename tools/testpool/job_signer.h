// The pool's side of the job signatures: ed25519 over the job's fixed fields
// and the payout address of the session that asked for it.
//
// Written here from the wire layout, independently of the miner's verifier,
// so that the two check each other in the tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace aza::testpool {

inline constexpr std::string_view SIGNATURE_SCHEME = "ed25519-velk-qtc-job-v1";

// What goes into one signature.
struct SignedFields {
  std::array<uint8_t, 32> mining_hash{};
  std::array<uint8_t, 64> share_target{};
  std::array<uint8_t, 64> block_target{};
  std::array<uint8_t, 4> nonce_prefix{};
  std::string job_id;
  std::string address;
};

// domain "velk-qtc-job-v1\0" ‖ fields ‖ u16be(len job_id) ‖ job_id ‖
// u16be(len address) ‖ address.
std::vector<uint8_t> signing_message(const SignedFields& fields);

class JobSigner {
 public:
  // `seed_hex`: the 32-byte ed25519 seed as 64 hex digits.
  static Result<JobSigner> from_seed(std::string_view seed_hex);

  // 64-byte signature as 128 lower-case hex digits.
  [[nodiscard]] std::string sign_hex(const SignedFields& fields) const;
  // The public key the miner must be given, 64 lower-case hex digits.
  [[nodiscard]] const std::string& public_key_hex() const { return public_hex_; }

 private:
  struct KeyDeleter {
    void operator()(void* key) const;
  };
  std::shared_ptr<void> key_;  // EVP_PKEY, shared so the signer copies cheaply
  std::string public_hex_;
};

}  // namespace aza::testpool
