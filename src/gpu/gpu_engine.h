// One GPU's mining engine, whatever the variant.
//
// Hides the seven kernel variants behind one record: create (after the
// capability check), upload a job, launch on one of two result buffers,
// collect, release. Every non-zero engine status becomes an error naming the
// GPU, the variant and the failing step. Owned by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "gpu/device_info.h"
#include "gpu/kernel_kind.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"

// The engines' C interface stays inside gpu/: the layers above see these
// records only by name.
struct QtcEngineOps;
struct qtc_ctx;
struct qtc_prime_ctx;

namespace aza {

// What one collect hands back.
struct BatchResult {
  std::vector<uint64_t> indices;  // as the kernel stored them; at most cap (15 for prime)
  StrideTable strides = limb_strides();
  uint64_t nonces_done = 0;           // the batch size the engine reports
  std::optional<LimbBase> limb_base;  // limb family: the base the batch ran with
  uint32_t raw_count = 0;             // the kernel's counter, which counts past cap
  bool is_prime = false;              // the GPU test covered only 32 bits of the hash
};

class GpuEngine {
 public:
  static Result<GpuEngine> create(int device, uint32_t cap, KernelKind kind);

  GpuEngine(GpuEngine&& other) noexcept;
  GpuEngine& operator=(GpuEngine&& other) noexcept;
  GpuEngine(const GpuEngine&) = delete;
  GpuEngine& operator=(const GpuEngine&) = delete;
  ~GpuEngine() { destroy(); }

  Status set_job(std::span<const uint8_t, 32> mining_hash, std::span<const uint8_t, 32> nonce_hi,
                 std::span<const uint8_t, 32> base32, std::span<const uint8_t, 64> share_target);

  // Counter family: indices start.. of the batch. Limb family: a fresh limb
  // base from the launch counter, indices from 0 (start is not used).
  Status launch(uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters, uint32_t buffer);
  Status launch_limbs(const LimbBase& limb_base, uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters,
                      uint32_t buffer);

  Result<BatchResult> collect(uint32_t buffer);

  // The self-test's verification paths, on the runtime engine's context
  // (prime: the energy one). hash_full: n inputs of 96 bytes -> n hashes of
  // 64 bytes; mine_check: n nonce_lo values of 32 bytes -> the first 32 bytes
  // of each hash for the job last set. A failure is labelled
  // "qtc_hash_full" or "qtc_mine_check".
  Status hash_full(std::span<const uint8_t> in96, std::span<uint8_t> out64, uint32_t n);
  Status mine_check(std::span<const uint8_t> nlo32, std::span<uint8_t> h1_32, uint32_t n);

  // The runtime engine's text of its last failure.
  std::string last_error() const;

  // Releases both contexts; safe to call twice.
  void destroy();

  // Kernel-busy and wall time in ms since creation, for the busy share;
  // false for hb89, which keeps no timing.
  bool busy_time(double& busy_ms, double& wall_ms) const;

  KernelKind kind() const { return kind_; }
  int device() const { return device_; }
  uint32_t cap() const { return cap_; }
  uint64_t launch_counter() const { return launch_counter_; }
  const Poseidon2State& midstate() const { return midstate_; }
  uint32_t target_word() const { return target_word_; }

 private:
  GpuEngine(const QtcEngineOps* ops, qtc_ctx* ctx, qtc_prime_ctx* prime_ctx, int device, uint32_t cap, KernelKind kind);
  Status refuse_geometry() const;
  Status check_rc(int rc, std::string_view label) const;
  Status check_prime_rc(int rc, std::string_view label) const;

  const QtcEngineOps* ops_ = nullptr;
  qtc_ctx* ctx_ = nullptr;
  Poseidon2State midstate_{};
  std::array<uint8_t, 32> base32_{};
  std::array<LimbBase, 2> limb_base_{};
  uint64_t launch_counter_ = 0;
  qtc_prime_ctx* prime_ctx_ = nullptr;
  int device_ = 0;
  uint32_t cap_ = 0;
  uint32_t target_word_ = 0;
  KernelKind kind_ = KernelKind::energy;
};

}  // namespace aza
