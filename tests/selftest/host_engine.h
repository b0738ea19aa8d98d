// A self-test engine that computes on the host what a correct mining engine
// would report, with switches that make it misbehave the way a faulty kernel
// could. It proves that each check fails on the fault it is there to catch
// and passes on a correct engine; the real kernels are checked separately,
// on the simulated GPUs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "selftest/selftest_engine.h"

namespace aza::test {

struct HostEngineFaults {
  // Reports a nonce whose hash equals the target (a comparison with <=).
  bool lax_compare = false;
  // Never reports this index (counter, or limb index) on launches of at
  // least `drop_min_batch` nonces.
  std::optional<uint64_t> drop_index;
  uint64_t drop_min_batch = 0;
  // Reports nothing at all on launches of at least this many nonces.
  std::optional<uint64_t> blind_from_batch;
  // Adds this index to every report.
  std::optional<uint64_t> extra_index;
  // Flips lane `lane` of these outputs of the full-hash path.
  std::vector<size_t> bad_full_hash;
  size_t lane = 3;
  // Flips byte 0 of these outputs of the mining-path check.
  std::vector<size_t> bad_first_half;
  // Reports this many nonces fewer than the batch covered.
  uint64_t short_count = 0;
  // Fails the full-hash call like an engine error.
  bool full_hash_error = false;
};

struct HostEngineCalls {
  int set_job = 0;
  int launches = 0;
  int hash_full = 0;
  int mine_check = 0;
  bool destroyed = false;
};

class HostEngine final : public SelftestEngine {
 public:
  HostEngine(int device, uint32_t cap, KernelKind kind, HostEngineFaults faults, HostEngineCalls* calls);
  ~HostEngine() override;

  KernelKind kind() const override { return kind_; }
  Status set_job(std::span<const uint8_t, 32> mining_hash, std::span<const uint8_t, 32> nonce_hi,
                 std::span<const uint8_t, 32> base32, std::span<const uint8_t, 64> target) override;
  Status launch(uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters, uint32_t buffer) override;
  Status launch_limbs(const LimbBase& limb_base, uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters,
                      uint32_t buffer) override;
  Result<BatchResult> collect(uint32_t buffer) override;
  Status hash_full(std::span<const uint8_t> in96, std::span<uint8_t> out64, uint32_t n) override;
  Status mine_check(std::span<const uint8_t> nlo32, std::span<uint8_t> h1_32, uint32_t n) override;

 private:
  bool hit(const std::array<uint8_t, 64>& hash) const;
  void consider(uint64_t index, const std::array<uint8_t, 64>& hash, uint64_t batch);

  int device_;
  uint32_t cap_;
  KernelKind kind_;
  HostEngineFaults faults_;
  HostEngineCalls* calls_;
  std::array<uint8_t, 32> header_{};
  std::array<uint8_t, 32> nonce_hi_{};
  std::array<uint8_t, 32> base32_{};
  std::array<uint8_t, 64> target_{};
  BatchResult pending_;
};

// A factory for run_selftest and the start-up paths; `calls` may be null.
SelftestEngineFactory host_engine_factory(const HostEngineFaults& faults = {}, HostEngineCalls* calls = nullptr);

}  // namespace aza::test
