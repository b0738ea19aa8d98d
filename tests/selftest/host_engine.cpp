/*
 * Implements a SelftestEngine on the host that rehashes every nonce with poseidon2. set_job stores
 * the header, nonce high half, fixed part and target. launch (counter family) or launch_limbs
 * (limb and prime families) then scans a batch, and the hits are queued in pending_. collect hands
 * pending_ over, truncated to the engine's capacity. hash_full and mine_check serve the full-hash
 * and mining-path stages directly. Each HostEngineFaults switch alters one of these steps, and
 * HostEngineCalls, when given, counts calls and records destruction. Launches and mine_check read
 * the stored job, so set_job must come first.
 */
#include "host_engine.h"

#include <algorithm>
#include <cstring>

#include "pow/poseidon2.h"
#include "pow/target.h"
#include "selftest/host_checks.h"

namespace aza::test {
namespace {

// collect keeps at most this many prime indices, even when the capacity is larger.
constexpr size_t PRIME_KEPT = 15;

// Per-kind thread limit; launches asking for more threads per block are refused.
uint32_t host_max_threads(KernelKind kind) {
  switch (kind) {
    case KernelKind::hb89: return 1024;
    case KernelKind::fast89: return 128;
    default: return 256;
  }
}

// Lays out the hash input as the header in bytes 0-31 followed by the 64-byte nonce in bytes
// 32-95.
Hash512 hash_input(std::span<const uint8_t, 32> header, std::span<const uint8_t, 64> nonce) {
  PowInput input;
  std::copy(header.begin(), header.end(), input.begin());
  std::copy(nonce.begin(), nonce.end(), input.begin() + 32);
  return poseidon2_hash(input);
}

}  // namespace

HostEngine::HostEngine(int device, uint32_t cap, KernelKind kind, HostEngineFaults faults, HostEngineCalls* calls)
    : device_(device), cap_(cap), kind_(kind), faults_(std::move(faults)), calls_(calls) {}

HostEngine::~HostEngine() {
  // Lets tests confirm that run_selftest released the engine; the counters must outlive the
  // engine.
  if (calls_ != nullptr) calls_->destroyed = true;
}

Status HostEngine::set_job(std::span<const uint8_t, 32> mining_hash, std::span<const uint8_t, 32> nonce_hi,
                           std::span<const uint8_t, 32> base32, std::span<const uint8_t, 64> target) {
  if (calls_ != nullptr) ++calls_->set_job;
  std::copy(mining_hash.begin(), mining_hash.end(), header_.begin());
  std::copy(nonce_hi.begin(), nonce_hi.end(), nonce_hi_.begin());
  std::copy(base32.begin(), base32.end(), base32_.begin());
  std::copy(target.begin(), target.end(), target_.begin());
  return {};
}

bool HostEngine::hit(const std::array<uint8_t, 64>& hash) const {
  if (kind_ == KernelKind::prime) {
    // For prime, only the target word is compared, and lax_compare raises the bound by one, so a
    // hash whose word is one above the target's word also counts.
    const uint64_t word = target_word(target_) + uint64_t{faults_.lax_compare};
    return target_word(hash) <= word;
  }
  // For the other kinds, lax_compare adds exact equality to the strict meets_target test.
  if (faults_.lax_compare && hash == target_) return true;
  return meets_target(hash, target_);
}

void HostEngine::consider(uint64_t index, const std::array<uint8_t, 64>& hash, uint64_t batch) {
  // drop_min_batch defaults to 0, so without it the index is dropped on every launch.
  if (faults_.drop_index == index && batch >= faults_.drop_min_batch) return;
  if (faults_.blind_from_batch && batch >= *faults_.blind_from_batch) return;
  if (!hit(hash)) return;
  // raw_count is incremented before collect truncates indices, so it can exceed the number of
  // indices handed back.
  ++pending_.raw_count;
  pending_.indices.push_back(index);
}

Status HostEngine::launch(uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters, uint32_t /*buffer*/) {
  // Counter-family entry only: limb kinds, empty geometry or too many threads give an error.
  if (is_limb_family(kind_) || blocks == 0 || threads == 0 || iters == 0 || threads > host_max_threads(kind_)) {
    return fail("invalid launch geometry for {}", kind_name(kind_));
  }
  if (calls_ != nullptr) ++calls_->launches;
  // Computed in 64 bits; for example 2 × 32 × 2 gives 256 nonces.
  const uint64_t batch = uint64_t{blocks} * threads * iters;
  // Discards any result left uncollected by an earlier launch.
  pending_ = BatchResult{};
  for (uint64_t k = 0; k < batch; ++k) {
    const uint64_t n = start + k;
    std::array<uint8_t, 64> nonce;
    std::copy(nonce_hi_.begin(), nonce_hi_.end(), nonce.begin());
    std::copy(base32_.begin(), base32_.begin() + 24, nonce.begin() + 32);
    // Nonce layout: bytes 0-31 are nonce_hi, bytes 32-55 are the first 24 bytes of base32, and
    // bytes 56-63 are the counter big-endian, so n = 0x0102 puts 0x01 in byte 62 and 0x02 in byte
    // 63.
    for (size_t i = 0; i < 8; ++i) nonce[56 + i] = static_cast<uint8_t>(n >> (56 - 8 * i));
    consider(n, hash_input(header_, nonce), batch);
  }
  // The extra index is appended without any hashing, so it can duplicate a genuine hit.
  if (faults_.extra_index) {
    ++pending_.raw_count;
    pending_.indices.push_back(*faults_.extra_index);
  }
  pending_.nonces_done = batch - faults_.short_count;
  return {};
}

Status HostEngine::launch_limbs(const LimbBase& limb_base, uint64_t start, uint32_t blocks, uint32_t threads,
                                uint32_t iters, uint32_t /*buffer*/) {
  const uint64_t batch = uint64_t{blocks} * threads * iters;
  if (!is_limb_family(kind_) || batch == 0 || threads > host_max_threads(kind_) || !limb_batch_fits(start, batch)) {
    return fail("invalid launch geometry for {}", kind_name(kind_));
  }
  if (calls_ != nullptr) ++calls_->launches;
  // Prime kinds step with the prime stride table and the other limb kinds with the limb table; the
  // table and base are stored so that checks can rebuild the same nonces.
  const StrideTable strides = kind_ == KernelKind::prime ? prime_strides() : limb_strides();
  pending_ = BatchResult{};
  pending_.strides = strides;
  pending_.limb_base = limb_base;
  pending_.is_prime = kind_ == KernelKind::prime;
  for (uint64_t i = start; i < start + batch; ++i) {
    const auto hashed = host_hash_at(header_, nonce_hi_, strides, limb_base, i);
    // Indices that cannot be rebuilt are passed over silently and never count as hits.
    if (hashed) consider(i, hashed->second, batch);
  }
  if (faults_.extra_index) {
    ++pending_.raw_count;
    pending_.indices.push_back(*faults_.extra_index);
  }
  pending_.nonces_done = batch - faults_.short_count;
  return {};
}

Result<BatchResult> HostEngine::collect(uint32_t /*buffer*/) {
  BatchResult result = std::move(pending_);
  pending_ = BatchResult{};
  // Prime reports are capped at min(15, cap); other kinds at cap.
  const size_t kept = kind_ == KernelKind::prime ? std::min<size_t>(PRIME_KEPT, cap_) : cap_;
  if (result.indices.size() > kept) result.indices.resize(kept);
  return result;
}

Status HostEngine::hash_full(std::span<const uint8_t> in96, std::span<uint8_t> out64, uint32_t n) {
  if (calls_ != nullptr) ++calls_->hash_full;
  // The error is returned before any output is written, and its text is passed through unchanged
  // by run_selftest.
  if (faults_.full_hash_error) {
    return fail("GPU {} [{}]: qtc_hash_full: cudaStreamSynchronize(c->stream): unspecified launch failure", device_,
                kind_name(kind_));
  }
  // Input k occupies bytes 96k to 96k+95 and its 64-byte hash is written at 64k.
  for (uint32_t k = 0; k < n; ++k) {
    PowInput input;
    std::memcpy(input.data(), &in96[96 * size_t{k}], 96);
    const Hash512 hash = poseidon2_hash(input);
    std::memcpy(&out64[64 * size_t{k}], hash.data(), 64);
  }
  // Flips the low bit of byte 8 × lane of each listed output; lane 5 touches byte 40. The listed
  // indices must be below n.
  for (size_t k : faults_.bad_full_hash) out64[64 * k + 8 * faults_.lane] ^= 0x01;
  return {};
}

Status HostEngine::mine_check(std::span<const uint8_t> nlo32, std::span<uint8_t> h1_32, uint32_t n) {
  if (calls_ != nullptr) ++calls_->mine_check;
  // Each 32-byte low part is combined with the stored nonce_hi and header, and only the first 32
  // bytes of the hash are returned.
  for (uint32_t k = 0; k < n; ++k) {
    std::array<uint8_t, 64> nonce;
    std::copy(nonce_hi_.begin(), nonce_hi_.end(), nonce.begin());
    std::memcpy(nonce.data() + 32, &nlo32[32 * size_t{k}], 32);
    const Hash512 hash = hash_input(header_, nonce);
    std::memcpy(&h1_32[32 * size_t{k}], hash.data(), 32);
  }
  for (size_t k : faults_.bad_first_half) h1_32[32 * k] ^= 0x01;
  return {};
}

SelftestEngineFactory host_engine_factory(const HostEngineFaults& faults, HostEngineCalls* calls) {
  // The faults are copied into the lambda, and every engine it makes shares the same counters
  // pointer.
  return [faults, calls](int device, uint32_t cap, KernelKind kind) -> Result<std::unique_ptr<SelftestEngine>> {
    return std::unique_ptr<SelftestEngine>(std::make_unique<HostEngine>(device, cap, kind, faults, calls));
  };
}

}  // namespace aza::test
