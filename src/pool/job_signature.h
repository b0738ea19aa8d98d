// The pool's ed25519 job signatures.
//
// A signed template binds the job to the payout address of the session that
// fetched it, so a job signed for the user cannot be mined for the developer
// fee and the reverse. A signed template is always verified, whatever the
// unsigned-jobs policy: accepting unsigned jobs never lets a badly signed one
// through.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "pool/job.h"

namespace aza {

// The pool service's public key, compiled in.
inline constexpr std::string_view POOL_JOB_KEY = "7d1e4a90c3b25f68e0a7d4c19b3f5e2a86c07d3e1f4b9a2c5d8e0f6a3b7c9d21";
// The only accepted "sig_alg", compared byte for byte.
inline constexpr std::string_view JOB_SIG_SCHEME = "ed25519-velk-qtc-job-v1";
// First 16 bytes of every signed message: the scheme's domain and a zero byte.
inline constexpr std::string_view JOB_SIG_DOMAIN{"velk-qtc-job-v1\0", 16};

// domain ‖ mining_hash ‖ share_target ‖ block_target ‖ nonce_prefix ‖
// u16be(len id) ‖ id ‖ u16be(len address) ‖ address. Lengths keep their low
// 16 bits only, as the signer writes them.
std::vector<uint8_t> job_signing_message(const Job& job, std::string_view address);

// Accepts the template or returns the refusal text:
// - unsigned (no string "sig") and !accept_unsigned:
//   "job not signed (no 'sig' field) and --require-signed-jobs is set";
// - string "sig_alg" other than JOB_SIG_SCHEME: "unknown signature scheme '{}'";
// - key, signature text or equation fails:
//   "signature does not verify with the DazoZive key".
// The program passes `accept_unsigned_jobs` and POOL_JOB_KEY; tests pass a key
// of their own (64 hex digits).
Status verify_job_signature(const nlohmann::json& result, const Job& job, std::string_view address,
                            bool accept_unsigned, std::string_view public_key_hex = POOL_JOB_KEY);

}  // namespace aza
