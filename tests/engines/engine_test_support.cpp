#include "engine_test_support.h"

#include <cstdlib>

#include "qtc_cpu_spin.h"
#include "qtc_cuda.h"

namespace aza::test {

Created create_engine(const QtcEngineOps& ops, uint32_t cap, int device) {
  std::array<char, 256> msg{};
  qtc_ctx* ctx = ops.mine_create(device, cap, msg.data(), static_cast<int>(msg.size()));
  return Created{EngineCtx(&ops, ctx), std::string(msg.data())};
}

std::string runtime_text(int code) { return cudaGetErrorString(static_cast<cudaError_t>(code)); }

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

void SimTest::SetUp() {
  qtc_sim::reset();
  no_spin_.emplace(QTC_CPU_SPIN_VARIABLE, std::nullopt);
  cudaGetLastError();
}

void SimTest::TearDown() {
  expect_nothing_live("after the test");
  no_spin_.reset();
  qtc_sim::reset();
}

void SimTest::inject(std::vector<qtc_sim::FaultSpec> faults) {
  // The devices stay as the test set them.
  qtc_sim::SimConfig config = qtc_sim::current_config();
  config.faults = std::move(faults);
  qtc_sim::configure(config);
}

void expect_nothing_live(const char* when) {
  const qtc_sim::LiveCounts live = qtc_sim::live_counts();
  EXPECT_EQ(live.device_allocations, 0u) << when;
  EXPECT_EQ(live.device_bytes, 0u) << when;
  EXPECT_EQ(live.pinned_allocations, 0u) << when;
  EXPECT_EQ(live.streams, 0u) << when;
  EXPECT_EQ(live.events, 0u) << when;
}

std::vector<ModuleKind> real_modules() {
  std::vector<ModuleKind> kinds;
#ifdef AZA_TEST_ENGINE_energy
  kinds.push_back({.name = "energy", .ops = &qtc_engine_ops_energy, .limb = true, .single_stream = false});
#endif
#ifdef AZA_TEST_ENGINE_compact
  kinds.push_back({.name = "compact", .ops = &qtc_engine_ops_compact, .limb = true, .single_stream = false});
#endif
#ifdef AZA_TEST_ENGINE_hb89
  kinds.push_back({.name = "hb89", .ops = &qtc_engine_ops_hb89, .limb = false, .single_stream = true});
#endif
#ifdef AZA_TEST_ENGINE_fast89
  kinds.push_back({.name = "fast89", .ops = &qtc_engine_ops_fast89, .limb = false, .single_stream = false});
#endif
#ifdef AZA_TEST_ENGINE_fast120
  kinds.push_back({.name = "fast120", .ops = &qtc_engine_ops_fast120, .limb = false, .single_stream = false});
#endif
#ifdef AZA_TEST_ENGINE_fast86
  kinds.push_back({.name = "fast86", .ops = &qtc_engine_ops_fast86, .limb = false, .single_stream = false});
#endif
  return kinds;
}

}  // namespace aza::test
