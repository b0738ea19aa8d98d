// What the self-test drives on one GPU: the mining calls of a `GpuEngine`
// plus the engine's two verification paths.
//
// The checks talk to this interface rather than to `GpuEngine` directly so
// that their verdicts can be proved against engines that misbehave on
// purpose (a wrong lane, a lax comparison, a lost report); the program itself
// only ever uses the adapter over a real `GpuEngine`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "common/error.h"
#include "gpu/gpu_engine.h"
#include "gpu/kernel_kind.h"
#include "pow/nonce_space.h"

namespace aza {

class SelftestEngine {
 public:
  virtual ~SelftestEngine() = default;

  virtual KernelKind kind() const = 0;

  virtual Status set_job(std::span<const uint8_t, 32> mining_hash, std::span<const uint8_t, 32> nonce_hi,
                         std::span<const uint8_t, 32> base32, std::span<const uint8_t, 64> target) = 0;
  virtual Status launch(uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters, uint32_t buffer) = 0;
  virtual Status launch_limbs(const LimbBase& limb_base, uint64_t start, uint32_t blocks, uint32_t threads,
                              uint32_t iters, uint32_t buffer) = 0;
  virtual Result<BatchResult> collect(uint32_t buffer) = 0;

  // n inputs of 96 bytes -> n hashes of 64 bytes, on the full-hash kernel.
  // A failing status comes back labelled "qtc_hash_full".
  virtual Status hash_full(std::span<const uint8_t> in96, std::span<uint8_t> out64, uint32_t n) = 0;
  // n nonce_lo values of 32 bytes -> the first 32 bytes of each hash, on the
  // search kernel's explicit-list mode for the job last set. A failing
  // status comes back labelled "qtc_mine_check".
  virtual Status mine_check(std::span<const uint8_t> nlo32, std::span<uint8_t> h1_32, uint32_t n) = 0;
};

// Creates the engine one self-test run works on: device, candidate capacity,
// variant.
using SelftestEngineFactory =
    std::function<Result<std::unique_ptr<SelftestEngine>>(int device, uint32_t cap, KernelKind kind)>;

// The real thing: `GpuEngine::create`, and the variant's own verification
// calls (prime: those of the energy context every prime engine holds).
Result<std::unique_ptr<SelftestEngine>> make_gpu_selftest_engine(int device, uint32_t cap, KernelKind kind);

}  // namespace aza
