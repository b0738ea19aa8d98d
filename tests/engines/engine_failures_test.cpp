// Failure paths of the engine host layer, driven by the simulation's fault
// injection: every creation step cleans up completely, every runtime failure
// becomes its status and the exact "<call>: <runtime text>" message, and the
// two silent failures (device flags, kernel time) stay silent.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "../module_device.h"
#ifdef AZA_TEST_FAKE_MODULES
#include "fake_engines.h"
#endif
#include "qtc_cpu_spin.h"
#include "qtc_cuda.h"
#include "qtc_records.h"
#include "qtc_sim_config.h"

namespace aza::test {
namespace {

// The failure paths depend only on the engine's layout, so they run over the
// fake modules (engine_host_layer_test) and over every real module
// (engine_modules_test) alike.
std::vector<ModuleKind> layouts() {
  std::vector<ModuleKind> all;
#ifdef AZA_TEST_FAKE_MODULES
  all.push_back({.name = "fake_counter", .ops = &qtc_engine_ops_fake_counter, .limb = false, .single_stream = false});
  all.push_back({.name = "fake_limb", .ops = &qtc_engine_ops_fake_limb, .limb = true, .single_stream = false});
  all.push_back({.name = "fake_single", .ops = &qtc_engine_ops_fake_single, .limb = false, .single_stream = true});
#else
  for (const ModuleKind& kind : real_modules()) all.push_back(kind);
#endif
  return all;
}

constexpr int INVALID_VALUE = 1;  // "invalid argument"
constexpr int OUT_OF_MEMORY = 2;  // "out of memory"
constexpr int NO_DEVICE = 101;    // "invalid device ordinal"

class EngineFailures : public SimTest, public ::testing::WithParamInterface<ModuleKind> {
 protected:
  // On a device the module's CUDA build serves.
  void SetUp() override {
    SimTest::SetUp();
    use_device_for_module(GetParam().name);
  }

  const QtcEngineOps& ops() const { return *GetParam().ops; }
  bool single() const { return GetParam().single_stream; }

  EngineCtx make() {
    Created created = create_engine(ops());
    EXPECT_TRUE(created.ctx) << created.message;
    return std::move(created.ctx);
  }
  int set_job(EngineCtx& ctx) {
    std::array<uint8_t, 32> mining_hash{1}, nonce_hi{2}, base32{3};
    std::array<uint8_t, 64> target{5};
    return ops().set_job(ctx.get(), mining_hash.data(), nonce_hi.data(), base32.data(), target.data());
  }
  int launch(EngineCtx& ctx, uint32_t blocks = 2, uint32_t threads = 64, uint32_t buf = 0) {
    const qtc_sp sp{};
    return ops().mine_launch(ctx.get(), &sp, 0, blocks, threads, 1, buf);
  }
};

// ---------------------------------------------------------------------------
// Creation: a failure at each step, nothing left behind.

struct CreationStep {
  const char* function;
  uint64_t call;
  int code;
  const char* message_prefix;
};

std::vector<CreationStep> creation_steps(bool single) {
  std::vector<CreationStep> steps = {
      {"cudaSetDevice", 1, NO_DEVICE, "cudaSetDevice(0): "},
      {"cudaStreamCreateWithFlags", 1, INVALID_VALUE, "cudaStreamCreate: "},
  };
  if (!single) steps.push_back({"cudaStreamCreateWithFlags", 2, INVALID_VALUE, "cudaStreamCreate(1): "});
  for (uint64_t call = 1; call <= 4; ++call) steps.push_back({"cudaMalloc", call, OUT_OF_MEMORY, "cudaMalloc: "});
  // Per buffer: two device buffers, two page-locked ones, then the events.
  const uint64_t events_per_buffer = single ? 1 : 3;
  for (int b = 0; b < 2; ++b) {
    const char* prefix = b == 0 ? "alloc buffer 0: " : "alloc buffer 1: ";
    for (uint64_t k = 1; k <= 2; ++k) {
      steps.push_back({"cudaMalloc", 4 + 2 * b + k, OUT_OF_MEMORY, prefix});
      steps.push_back({"cudaHostAlloc", 2 * b + k, OUT_OF_MEMORY, prefix});
    }
    for (uint64_t k = 1; k <= events_per_buffer; ++k)
      steps.push_back({"cudaEventCreateWithFlags", events_per_buffer * b + k, INVALID_VALUE, prefix});
  }
  return steps;
}

TEST_P(EngineFailures, CreationFailsCleanlyAtEveryStep) {
  for (const CreationStep& step : creation_steps(single())) {
    SCOPED_TRACE(std::string(step.function) + "@" + std::to_string(step.call));
    inject({{step.function, step.call, step.code}});
    Created created = create_engine(ops(), 300);
    EXPECT_FALSE(created.ctx);
    EXPECT_EQ(created.message, step.message_prefix + runtime_text(step.code));
    expect_nothing_live("after the failed creation");
  }
}

TEST_P(EngineFailures, CreationMessageIsCutToTheCallersBuffer) {
  inject({{"cudaMalloc", 5, OUT_OF_MEMORY}});
  std::array<char, 12> small;
  small.fill('#');
  EXPECT_EQ(ops().mine_create(0, 0, small.data(), static_cast<int>(small.size())), nullptr);
  EXPECT_EQ(std::string(small.data()), "alloc buffe");
  // No buffer at all is fine too.
  inject({{"cudaMalloc", 5, OUT_OF_MEMORY}});
  EXPECT_EQ(ops().mine_create(0, 0, nullptr, 0), nullptr);
}

TEST_P(EngineFailures, CreationOnAMissingDeviceNamesTheOrdinal) {
  Created created = create_engine(ops(), 0, 3);
  EXPECT_FALSE(created.ctx);
  EXPECT_EQ(created.message, "cudaSetDevice(3): " + runtime_text(NO_DEVICE));
}

// ---------------------------------------------------------------------------
// Operations: each runtime call's failure, its status and its exact text.

enum class Op { SetJob, GetMid, Launch, Collect, HashFull, MineCheck };

struct OpFailure {
  Op op;
  const char* function;
  uint64_t call_two_streams;  // counted from creation on; 0: not in this layout
  uint64_t call_single;
  const char* call_text_two_streams;
  const char* call_text_single;  // nullptr: the same text
  bool scratch = false;          // status -1 instead of the runtime code
};

// Calls made before the operation under test: creation (1 cudaSetDevice,
// 8 cudaMalloc), then for every operation but set_job a job (1 cudaSetDevice,
// 3 or 1 cudaStreamSynchronize, 2 cudaMemcpyAsync, 2 symbol copies, 2
// launches), then for collect one launch (1 cudaSetDevice, 1 cudaMemsetAsync,
// 3 or 1 cudaEventRecord, 1 launch, 2 cudaMemcpyAsync).
const OpFailure OP_FAILURES[] = {
    {Op::SetJob, "cudaSetDevice", 2, 2, "cudaSetDevice(c->device)", nullptr},
    {Op::SetJob, "cudaStreamSynchronize", 1, 0, "cudaStreamSynchronize(c->streams[0])", nullptr},
    {Op::SetJob, "cudaStreamSynchronize", 2, 0, "cudaStreamSynchronize(c->streams[1])", nullptr},
    {Op::SetJob, "cudaMemcpyAsync", 1, 1, "cudaMemcpyAsync(c->d_hdr_nhi, hn, 64, cudaMemcpyHostToDevice, c->stream)",
     nullptr},
    {Op::SetJob, "cudaMemcpyAsync", 2, 2, "cudaMemcpyAsync(c->d_base, base32, 32, cudaMemcpyHostToDevice, c->stream)",
     nullptr},
    {Op::SetJob, "cudaMemcpyToSymbolAsync", 1, 1,
     "cudaMemcpyToSymbolAsync(c_tgt, tgt64, 64, 0, cudaMemcpyHostToDevice, c->stream)", nullptr},
    {Op::SetJob, "cudaLaunchKernel", 1, 1, "cudaGetLastError()", nullptr},
    {Op::SetJob, "cudaLaunchKernel", 2, 2, "cudaGetLastError()", nullptr},
    {Op::SetJob, "cudaMemcpyToSymbolAsync", 2, 2,
     "cudaMemcpyToSymbolAsync(c_mm, c->d_mm, 96, 0, cudaMemcpyDeviceToDevice, c->stream)", nullptr},
    {Op::SetJob, "cudaStreamSynchronize", 3, 1, "cudaStreamSynchronize(c->stream)", nullptr},

    {Op::GetMid, "cudaSetDevice", 3, 3, "cudaSetDevice(c->device)", nullptr},
    {Op::GetMid, "cudaMemcpy", 1, 1, "cudaMemcpy(out12, c->d_mid, 12 * 8, cudaMemcpyDeviceToHost)", nullptr},

    {Op::Launch, "cudaSetDevice", 3, 3, "cudaSetDevice(c->device)", nullptr},
    {Op::Launch, "cudaMemsetAsync", 1, 1, "cudaMemsetAsync(c->d_count[buf], 0, 4, st)",
     "cudaMemsetAsync(c->d_count[buf], 0, 4, c->stream)"},
    {Op::Launch, "cudaEventRecord", 1, 0, "cudaEventRecord(c->ev_k0[buf], st)", nullptr},
    {Op::Launch, "cudaLaunchKernel", 3, 3, "cudaGetLastError()", nullptr},
    {Op::Launch, "cudaEventRecord", 2, 0, "cudaEventRecord(c->ev_k1[buf], st)", nullptr},
    {Op::Launch, "cudaMemcpyAsync", 3, 3,
     "cudaMemcpyAsync(c->h_count[buf], c->d_count[buf], 4, cudaMemcpyDeviceToHost, st)",
     "cudaMemcpyAsync(c->h_count[buf], c->d_count[buf], 4, cudaMemcpyDeviceToHost, c->stream)"},
    {Op::Launch, "cudaMemcpyAsync", 4, 4,
     "cudaMemcpyAsync(c->h_cands[buf], c->d_cands[buf], 8ull * c->cap, cudaMemcpyDeviceToHost, st)",
     "cudaMemcpyAsync(c->h_cands[buf], c->d_cands[buf], 8ull * c->cap, cudaMemcpyDeviceToHost, c->stream)"},
    {Op::Launch, "cudaEventRecord", 3, 1, "cudaEventRecord(c->ev_done[buf], st)",
     "cudaEventRecord(c->ev_done[buf], c->stream)"},

    {Op::Collect, "cudaSetDevice", 4, 4, "cudaSetDevice(c->device)", nullptr},
    {Op::Collect, "cudaEventSynchronize", 1, 1, "cudaEventSynchronize(c->ev_done[buf])", nullptr},

    {Op::HashFull, "cudaSetDevice", 3, 3, "cudaSetDevice(c->device)", nullptr},
    {Op::HashFull, "cudaMalloc", 9, 9, "cudaMalloc((void**)p, need)", nullptr, true},
    {Op::HashFull, "cudaMalloc", 10, 10, "cudaMalloc((void**)p, need)", nullptr, true},
    {Op::HashFull, "cudaMemcpyAsync", 3, 3,
     "cudaMemcpyAsync(c->d_scratch, in96, 96ull * n, cudaMemcpyHostToDevice, c->stream)", nullptr},
    {Op::HashFull, "cudaLaunchKernel", 3, 3, "cudaGetLastError()", nullptr},
    {Op::HashFull, "cudaMemcpyAsync", 4, 4,
     "cudaMemcpyAsync(out64, c->d_scratch2, 64ull * n, cudaMemcpyDeviceToHost, c->stream)", nullptr},
    {Op::HashFull, "cudaStreamSynchronize", 4, 2, "cudaStreamSynchronize(c->stream)", nullptr},

    {Op::MineCheck, "cudaSetDevice", 3, 3, "cudaSetDevice(c->device)", nullptr},
    {Op::MineCheck, "cudaMalloc", 9, 9, "cudaMalloc((void**)p, need)", nullptr, true},
    {Op::MineCheck, "cudaMalloc", 10, 10, "cudaMalloc((void**)p, need)", nullptr, true},
    {Op::MineCheck, "cudaMemcpyAsync", 3, 3,
     "cudaMemcpyAsync(c->d_scratch, nlo32, 32ull * n, cudaMemcpyHostToDevice, c->stream)", nullptr},
    {Op::MineCheck, "cudaMemsetAsync", 1, 1, "cudaMemsetAsync(c->d_count[0], 0, 4, c->stream)", nullptr},
    {Op::MineCheck, "cudaLaunchKernel", 3, 3, "cudaGetLastError()", nullptr},
    {Op::MineCheck, "cudaMemcpyAsync", 4, 4,
     "cudaMemcpyAsync(h1_32, c->d_scratch2, 32ull * n, cudaMemcpyDeviceToHost, c->stream)", nullptr},
    {Op::MineCheck, "cudaStreamSynchronize", 4, 2, "cudaStreamSynchronize(c->stream)", nullptr},
};

TEST_P(EngineFailures, EveryRuntimeFailureBecomesItsStatusAndCallText) {
  int checked = 0;
  for (const OpFailure& f : OP_FAILURES) {
    const uint64_t call = single() ? f.call_single : f.call_two_streams;
    if (call == 0) continue;
    if (f.op == Op::GetMid && !ops().get_mid) continue;
    const std::string call_text = single() && f.call_text_single ? f.call_text_single : f.call_text_two_streams;
    SCOPED_TRACE(std::string(f.function) + "@" + std::to_string(call) + " -> " + call_text);

    const int code = f.scratch ? OUT_OF_MEMORY : INVALID_VALUE;
    inject({{f.function, call, code}});
    EngineCtx ctx = make();
    ASSERT_TRUE(ctx);
    if (f.op != Op::SetJob) {
      ASSERT_EQ(set_job(ctx), 0) << ctx.last_error();
    }
    if (f.op == Op::Collect) {
      ASSERT_EQ(launch(ctx), 0) << ctx.last_error();
    }

    std::vector<uint8_t> in(96 * 4), out(64 * 4);
    std::array<uint64_t, 12> mid{};
    std::vector<uint64_t> cands(256);
    uint32_t count = 0;
    uint64_t nonces = 0;
    int rc = 0;
    switch (f.op) {
      case Op::SetJob: rc = set_job(ctx); break;
      case Op::GetMid: rc = ops().get_mid(ctx.get(), mid.data()); break;
      case Op::Launch: rc = launch(ctx); break;
      case Op::Collect: rc = ops().mine_collect(ctx.get(), 0, cands.data(), &count, &nonces); break;
      case Op::HashFull: rc = ops().hash_full(ctx.get(), in.data(), out.data(), 4); break;
      case Op::MineCheck: rc = ops().mine_check(ctx.get(), in.data(), out.data(), 4); break;
    }
    EXPECT_EQ(rc, f.scratch ? -1 : code);
    EXPECT_EQ(ctx.last_error(), call_text + ": " + runtime_text(code));
    ++checked;
  }
  EXPECT_GE(checked, 25);
}

// Making the device current comes before everything but the buffer-index
// check, also for a buffer that has nothing to collect: a lost device is
// reported at the first call, not taken for an empty batch.
TEST_P(EngineFailures, CollectOfAnIdleBufferStillReportsALostDevice) {
  inject({{"cudaSetDevice", 2, NO_DEVICE}});  // creation makes call 1
  EngineCtx ctx = make();
  ASSERT_TRUE(ctx);
  std::vector<uint64_t> cands(256);
  uint32_t count = 7;
  uint64_t nonces = 7;
  EXPECT_EQ(ops().mine_collect(ctx.get(), 1, cands.data(), &count, &nonces), NO_DEVICE);
  EXPECT_EQ(ctx.last_error(), "cudaSetDevice(c->device): " + runtime_text(NO_DEVICE));
  EXPECT_EQ(ops().mine_collect(ctx.get(), 1, cands.data(), &count, &nonces), 0) << "the fault was one call";
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(nonces, 0u);
}

TEST_P(EngineFailures, FailedLaunchLeavesTheBufferIdle) {
  EngineCtx ctx = make();
  ASSERT_EQ(set_job(ctx), 0);
  // More threads per block than any kernel or device allows.
  const int rc = launch(ctx, 1, 2048, 1);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(ctx.last_error(), "cudaGetLastError(): " + runtime_text(rc));
  // An empty grid is a configuration error too.
  EXPECT_EQ(launch(ctx, 0, 64, 1), 9);
  EXPECT_EQ(ctx.last_error(), "cudaGetLastError(): " + runtime_text(9));

  std::vector<uint64_t> cands(256);
  uint32_t count = 7;
  uint64_t nonces = 7;
  EXPECT_EQ(ops().mine_collect(ctx.get(), 1, cands.data(), &count, &nonces), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(nonces, 0u);
  // The engine goes on working after a refused launch.
  ASSERT_EQ(launch(ctx, 2, 64, 1), 0) << ctx.last_error();
  EXPECT_EQ(ops().mine_collect(ctx.get(), 1, cands.data(), &count, &nonces), 0);
  EXPECT_EQ(nonces, 128u);
}

TEST_P(EngineFailures, FailedScratchAllocationIsRetriedAfresh) {
  // Creation made 8 allocations. The first call's input scratch (9th) fails;
  // the second call's input (10th) succeeds and its output (11th) fails.
  inject({{"cudaMalloc", 9, OUT_OF_MEMORY}, {"cudaMalloc", 11, OUT_OF_MEMORY}});
  EngineCtx ctx = make();
  ASSERT_EQ(set_job(ctx), 0);
  const size_t fixed_bytes = qtc_sim::live_counts().device_bytes;
  std::vector<uint8_t> in(96 * 10, 1), out(64 * 10, 0);

  EXPECT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), 10), -1);
  EXPECT_EQ(ctx.last_error(), "cudaMalloc((void**)p, need): " + runtime_text(OUT_OF_MEMORY));
  EXPECT_EQ(qtc_sim::live_counts().device_bytes, fixed_bytes);

  // 10th allocation (input) succeeds, 11th (output) fails: the input stays.
  EXPECT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), 10), -1);
  EXPECT_EQ(qtc_sim::live_counts().device_bytes, fixed_bytes + 960);

  // The next call reuses the input scratch and allocates the output afresh.
  ASSERT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), 10), 0) << ctx.last_error();
  EXPECT_EQ(qtc_sim::live_counts().device_bytes, fixed_bytes + 960 + 640);
}

TEST_P(EngineFailures, RefusedDeviceFlagsDoNotFailCreationNorTheNextCheck) {
  inject({{"cudaSetDeviceFlags", 1, 36}});
  EngineCtx ctx = make();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(set_job(ctx), 0) << ctx.last_error();
  EXPECT_EQ(launch(ctx), 0) << ctx.last_error();
  EXPECT_EQ(ctx.last_error(), "");
}

TEST_P(EngineFailures, LostKernelTimeIsSilent) {
  inject({{"cudaEventElapsedTime", 1, 600}});
  EngineCtx ctx = make();
  ASSERT_EQ(set_job(ctx), 0);
  ASSERT_EQ(launch(ctx, 2, 64, 0), 0);
  std::vector<uint64_t> cands(256);
  uint32_t count = 0;
  uint64_t nonces = 0;
  ASSERT_EQ(ops().mine_collect(ctx.get(), 0, cands.data(), &count, &nonces), 0) << ctx.last_error();
  EXPECT_EQ(nonces, 128u);
  if (ops().busy_time) {
    double busy = -1, wall = -1;
    ops().busy_time(ctx.get(), &busy, &wall);
    EXPECT_EQ(busy, 0.0);
  }
  // The lost measurement does not show up in the next launch's check.
  EXPECT_EQ(launch(ctx, 2, 64, 1), 0) << ctx.last_error();
  EXPECT_EQ(ctx.last_error(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineFailures, ::testing::ValuesIn(layouts()),
                         [](const auto& info) { return std::string(info.param.name); });
// A build with no module yet has nothing to run here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EngineFailures);

// ---------------------------------------------------------------------------
// RIZEZIREV_CPU_SPIN: present (whatever its value) means spin, so the device
// is not asked for blocking synchronisation. hb89's layout never asks.

struct SpinCase {
  ModuleKind kind;
  const char* spin;  // nullptr: unset
  std::string label;
};

std::vector<SpinCase> spin_cases() {
  std::vector<SpinCase> cases;
  for (const ModuleKind& kind : layouts()) {
    cases.push_back({kind, nullptr, std::string(kind.name) + "_unset"});
    cases.push_back({kind, "", std::string(kind.name) + "_empty"});
    cases.push_back({kind, "0", std::string(kind.name) + "_zero_still_present"});
  }
  return cases;
}

class CpuSpin : public SimTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(CpuSpin, DecidesTheDeviceSchedule) {
  const SpinCase& c = GetParam();
  std::optional<ScopedEnv> env;
  if (c.spin) env.emplace(QTC_CPU_SPIN_VARIABLE, std::string(c.spin));
  Created created = create_engine(*c.kind.ops);
  ASSERT_TRUE(created.ctx) << created.message;
  unsigned flags = 0;
  ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
  const bool expect_blocking_sync = !c.spin && !c.kind.single_stream;
  EXPECT_EQ((flags & cudaDeviceScheduleMask) == cudaDeviceScheduleBlockingSync, expect_blocking_sync);
}

INSTANTIATE_TEST_SUITE_P(Environment, CpuSpin, ::testing::ValuesIn(spin_cases()),
                         [](const auto& info) { return info.param.label; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CpuSpin);

}  // namespace
}  // namespace aza::test
