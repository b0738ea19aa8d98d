/*
 * Adapts a real GpuEngine to the SelftestEngine interface. Each override passes its arguments
 * straight to the engine it holds and returns that engine's result. make_gpu_selftest_engine
 * creates the engine and wraps it. The adapter adds no checks of its own, so a self-test verdict
 * reflects the GpuEngine's own behaviour.
 */
#include "selftest/selftest_engine.h"

#include <utility>

namespace aza {
namespace {

class GpuSelftestEngine final : public SelftestEngine {
 public:
  // The engine is moved in and lives as long as the adapter does.
  explicit GpuSelftestEngine(GpuEngine engine) : engine_(std::move(engine)) {}

  KernelKind kind() const override { return engine_.kind(); }

  Status set_job(std::span<const uint8_t, 32> mining_hash, std::span<const uint8_t, 32> nonce_hi,
                 std::span<const uint8_t, 32> base32, std::span<const uint8_t, 64> target) override {
    return engine_.set_job(mining_hash, nonce_hi, base32, target);
  }
  Status launch(uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters, uint32_t buffer) override {
    return engine_.launch(start, blocks, threads, iters, buffer);
  }
  Status launch_limbs(const LimbBase& limb_base, uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters,
                      uint32_t buffer) override {
    return engine_.launch_limbs(limb_base, start, blocks, threads, iters, buffer);
  }
  Result<BatchResult> collect(uint32_t buffer) override { return engine_.collect(buffer); }

  Status hash_full(std::span<const uint8_t> in96, std::span<uint8_t> out64, uint32_t n) override {
    return engine_.hash_full(in96, out64, n);
  }
  Status mine_check(std::span<const uint8_t> nlo32, std::span<uint8_t> h1_32, uint32_t n) override {
    return engine_.mine_check(nlo32, h1_32, n);
  }

 private:
  GpuEngine engine_;
};

}  // namespace

Result<std::unique_ptr<SelftestEngine>> make_gpu_selftest_engine(int device, uint32_t cap, KernelKind kind) {
  auto engine = GpuEngine::create(device, cap, kind);
  // A creation failure is returned as is, and no adapter is built.
  if (!engine) return std::move(engine).error();
  // The result is converted to the base-class pointer because the factory signature returns the
  // interface type.
  return std::unique_ptr<SelftestEngine>(std::make_unique<GpuSelftestEngine>(std::move(engine).value()));
}

}  // namespace aza
