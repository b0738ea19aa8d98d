/*
 * Implements the engine-test helpers: contexts created with the module's message kept as text,
 * environment variables changed for one scope and restored after it, a fixture that starts without
 * the spin variable or a stale runtime error, and a leak check over the simulator's live counts.
 */
#include "engine_test_support.h"

#include <cstdlib>

#include "qtc_cpu_spin.h"
#include "qtc_cuda.h"

namespace aza::test {

Created create_engine(const QtcEngineOps& ops, uint32_t cap, int device) {
  std::array<char, 256> msg{};
  // The zeroed buffer reads as empty text if creation writes nothing; a null context still gives a
  // Created, whose EngineCtx tests false.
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
  SimPlatformTest::SetUp();
  no_spin_.emplace(QTC_CPU_SPIN_VARIABLE, std::nullopt);
  // Reading the last error also clears it, so a status left by an earlier test cannot surface in
  // this one.
  cudaGetLastError();
}

void SimTest::TearDown() {
  SimPlatformTest::TearDown();
  no_spin_.reset();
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

}  // namespace aza::test
