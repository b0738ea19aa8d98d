// The engine host layer over the fake modules: double-buffered launches and
// collections, job changes, time accounting, verification scratch, and the
// engine's own refusals. The fake kernels follow rules simple enough for the
// test to predict every result (fake_module.inc); the real kernels are
// checked against the host hash in engine_modules_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "fake_engines.h"
#include "qtc_cuda.h"
#include "qtc_records.h"
#include "qtc_sim_config.h"

namespace aza::test {
namespace {

// One parameter set per fake module: the ops table under test plus the traits the tests expect it
// to show. limb means the module takes a qtc_sp record and exposes get_mid, single_stream means
// one stream and no busy_time, and threads_per_block is checked against what the table reports.
struct FakeKind {
  const char* label;
  const QtcEngineOps* ops;
  bool limb;
  bool single_stream;
  int threads_per_block;
};

// Three instantiations. label becomes the test-name suffix and, with "fake_" in front, the module
// name the table must report.
const FakeKind FAKE_KINDS[] = {
    {.label = "counter",
     .ops = &qtc_engine_ops_fake_counter,
     .limb = false,
     .single_stream = false,
     .threads_per_block = 256},
    {.label = "limb", .ops = &qtc_engine_ops_fake_limb, .limb = true, .single_stream = false, .threads_per_block = 256},
    {.label = "single",
     .ops = &qtc_engine_ops_fake_single,
     .limb = false,
     .single_stream = true,
     .threads_per_block = 1024},
};

// Reads eight bytes little-endian: the loop starts at p[7] and shifts each earlier byte in below
// it, so p[0] lands in the low byte; bytes 01 00 00 00 00 00 00 00 give 1.
uint64_t load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

// Little-endian four-byte read. The cast on p[3] keeps the shift by 24 unsigned, because p[3] <<
// 24 as int would overflow for bytes of 0x80 and above.
uint32_t load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// One job for the fake kernels: a candidate is every index n with
// (n + mm0 + shift) % divisor == 0.
struct FakeJob {
  std::array<uint8_t, 32> mining_hash{};
  std::array<uint8_t, 32> nonce_hi{};
  std::array<uint8_t, 32> base32{};
  std::array<uint8_t, 64> target{};

  // Fills the three 32-byte fields with seed-dependent linear patterns so different seeds give
  // different jobs. Only target[0..7] is written, with divisor stored little-endian; the other 56
  // target bytes stay zero.
  FakeJob(uint8_t seed, uint64_t divisor) {
    for (int i = 0; i < 32; ++i) {
      mining_hash[i] = static_cast<uint8_t>(seed * 7 + i);
      nonce_hi[i] = static_cast<uint8_t>(seed * 13 + 3 * i);
      base32[i] = static_cast<uint8_t>(seed + 5 * i);
    }
    for (int k = 0; k < 8; ++k) target[k] = static_cast<uint8_t>(divisor >> (8 * k));
  }

  // Reads back what the constructor stored, so FakeJob(s, 1) has divisor 1 and every index is a
  // candidate.
  uint64_t divisor() const { return load64(target.data()); }
  // Lane 0 of the fake per-job state: header word 0 plus base word 0.
  uint64_t mm0() const { return load64(mining_hash.data()) + load32(base32.data()); }
  // Mirrors the fake module's 12-word state: words 0–3 come from mining_hash, words 4–7 from
  // nonce_hi, and words 8–11 hold the constants 8 to 11. The mine_check and get_mid tests compare
  // against it.
  std::array<uint64_t, 12> midstate() const {
    std::array<uint64_t, 12> mid{};
    for (int i = 0; i < 4; ++i) mid[i] = load64(mining_hash.data() + 8 * i);
    for (int i = 4; i < 8; ++i) mid[i] = load64(nonce_hi.data() + 8 * (i - 4));
    for (int i = 8; i < 12; ++i) mid[i] = static_cast<uint64_t>(i);
    return mid;
  }
  // Brute-forces the fake rule over [start, start + size). With divisor 7 and shift 5, index n is
  // kept when (n + mm0() + 5) % 7 == 0, which is roughly one index in seven. Every job built here
  // has a nonzero divisor, so the modulo is defined.
  std::set<uint64_t> candidates(uint64_t start, uint64_t size, uint64_t shift) const {
    std::set<uint64_t> out;
    for (uint64_t n = start; n < start + size; ++n)
      if ((n + mm0() + shift) % divisor() == 0) out.insert(n);
    return out;
  }
};

class EngineHostLayer : public SimTest, public ::testing::WithParamInterface<FakeKind> {
 protected:
  const QtcEngineOps& ops() const { return *GetParam().ops; }

  // Creates an engine with the given candidate cap. A missing context or a non-empty message fails
  // the test without stopping it, and the possibly empty context is returned either way.
  EngineCtx make(uint32_t cap = 256) {
    Created created = create_engine(ops(), cap);
    EXPECT_TRUE(created.ctx) << created.message;
    EXPECT_EQ(created.message, "");
    return std::move(created.ctx);
  }

  // Passes the four job arrays in set_job's order and returns the engine's status, which is 0 on
  // success.
  int set_job(EngineCtx& ctx, const FakeJob& job) {
    return ops().set_job(ctx.get(), job.mining_hash.data(), job.nonce_hi.data(), job.base32.data(), job.target.data());
  }

  // The limb family's record: only v4 matters to the fake kernel.
  qtc_sp record(uint64_t v4) const {
    qtc_sp sp{};
    sp.v4 = v4;
    return sp;
  }
  // Only the limb family's fake kernel adds v4 to the index; the other families ignore the record,
  // so their predictions use a shift of 0.
  uint64_t shift(uint64_t v4) const { return GetParam().limb ? v4 : 0; }

  // Launches blocks × threads × iters indices starting at start on buffer buf, with a record whose
  // only set field is v4.
  int launch(EngineCtx& ctx, uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters, uint32_t buf,
             uint64_t v4 = 0) {
    const qtc_sp sp = record(v4);
    return ops().mine_launch(ctx.get(), &sp, start, blocks, threads, iters, buf);
  }

  struct Collected {
    int status;
    uint32_t count;
    uint64_t nonces;
    std::vector<uint64_t> cands;
  };
  // Pre-fills every output with a sentinel: count and nonces get 0xdead, and the candidate slots
  // get all-ones, with 8 extra slots past cap. A test can then tell exactly what the engine wrote.
  Collected collect(EngineCtx& ctx, uint32_t buf, uint32_t cap = 256) {
    Collected c{0, 0xdead, 0xdead, std::vector<uint64_t>(cap + 8, ~0ull)};
    c.status = ops().mine_collect(ctx.get(), buf, c.cands.data(), &c.count, &c.nonces);
    return c;
  }
  // count reports every candidate found, even past cap, but only cap slots are filled, so only the
  // first min(count, cap) entries are read; count 300 with cap 256 yields 256 entries.
  static std::set<uint64_t> stored(const Collected& c, uint32_t cap = 256) {
    const uint32_t n = std::min(c.count, cap);
    return std::set<uint64_t>(c.cands.begin(), c.cands.begin() + n);
  }
};

TEST_P(EngineHostLayer, TableDescribesItsModule) {
  EXPECT_EQ(ops().threads_per_block(), GetParam().threads_per_block);
  // get_mid is present exactly for the limb family, and busy_time is absent exactly for the
  // single-stream layout.
  EXPECT_EQ(ops().get_mid != nullptr, GetParam().limb);
  EXPECT_EQ(ops().busy_time != nullptr, !GetParam().single_stream);
  EXPECT_STREQ(ops().name, (std::string("fake_") + GetParam().label).c_str());
}

TEST_P(EngineHostLayer, CapZeroMeansTwoBuffersOf256Candidates) {
  EngineCtx ctx = make(0);
  const qtc_sim::LiveCounts live = qtc_sim::live_counts();
  // One buffer is a 4-byte count plus 256 eight-byte slots, 2052 bytes in all.
  const size_t per_buffer = 4 + 8 * 256;
  EXPECT_EQ(live.device_bytes, 96u + 96u + 64u + 32u + 2 * per_buffer);
  // Four fixed device allocations, plus two device and two pinned allocations per buffer that
  // together hold each buffer's 2052 bytes.
  EXPECT_EQ(live.device_allocations, 4u + 2 * 2);
  EXPECT_EQ(live.pinned_bytes, 2 * per_buffer);
  EXPECT_EQ(live.pinned_allocations, 2u * 2);
  EXPECT_EQ(live.streams, GetParam().single_stream ? 1u : 2u);
  // The single-stream layout uses 1 stream and 2 events; the others use 2 streams and 6 events.
  EXPECT_EQ(live.events, GetParam().single_stream ? 2u : 6u);

  // Every index is a candidate: 300 found, the 256 a zero cap stands for kept.
  const FakeJob job(1, 1);
  ASSERT_EQ(set_job(ctx, job), 0) << ctx.last_error();
  // 3 blocks × 100 threads × 1 iteration covers indices 0–299, and with divisor 1 all 300 are
  // candidates, overflowing the cap.
  ASSERT_EQ(launch(ctx, 0, 3, 100, 1, 0), 0) << ctx.last_error();
  const Collected got = collect(ctx, 0);
  ASSERT_EQ(got.status, 0);
  EXPECT_EQ(got.count, 300u);
  EXPECT_EQ(got.nonces, 300u);
  const std::set<uint64_t> kept = stored(got);
  EXPECT_EQ(kept.size(), 256u);  // distinct
  // Which 256 of the 300 are kept is not asserted, only that they are distinct indices from this
  // batch.
  EXPECT_LT(*kept.rbegin(), 300u);
  // Slot 256 is the first sentinel slot past the cap.
  EXPECT_EQ(got.cands[256], ~0ull) << "nothing written past cap";
}

TEST_P(EngineHostLayer, BothBuffersReportTheirOwnBatch) {
  EngineCtx ctx = make();
  const FakeJob job(2, 7);
  ASSERT_EQ(set_job(ctx, job), 0) << ctx.last_error();
  // Buffer 0 covers 4·64·3 = 768 indices from 1000 with v4 5, and buffer 1 covers 2·32·5 = 320
  // from 5000 with v4 9. They are collected in reverse order to show each buffer keeps its own
  // batch and record.
  ASSERT_EQ(launch(ctx, 1000, 4, 64, 3, 0, 5), 0) << ctx.last_error();
  ASSERT_EQ(launch(ctx, 5000, 2, 32, 5, 1, 9), 0) << ctx.last_error();

  const Collected second = collect(ctx, 1);
  ASSERT_EQ(second.status, 0) << ctx.last_error();
  EXPECT_EQ(second.nonces, 2u * 32 * 5);
  EXPECT_EQ(stored(second), job.candidates(5000, 320, shift(9)));
  EXPECT_EQ(second.count, job.candidates(5000, 320, shift(9)).size());

  const Collected first = collect(ctx, 0);
  ASSERT_EQ(first.status, 0) << ctx.last_error();
  EXPECT_EQ(first.nonces, 4u * 64 * 3);
  EXPECT_EQ(stored(first), job.candidates(1000, 768, shift(5)));
  EXPECT_EQ(first.count, job.candidates(1000, 768, shift(5)).size());
}

TEST_P(EngineHostLayer, ZeroItersCoversNothing) {
  EngineCtx ctx = make();
  ASSERT_EQ(set_job(ctx, FakeJob(3, 1)), 0);
  // 4 × 64 × 0 = 0 indices: the launch succeeds but covers nothing.
  ASSERT_EQ(launch(ctx, 0, 4, 64, 0, 1), 0) << ctx.last_error();
  const Collected got = collect(ctx, 1);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.count, 0u);
  EXPECT_EQ(got.nonces, 0u);
}

TEST_P(EngineHostLayer, IdleBufferCollectsEmptyAtOnce) {
  EngineCtx ctx = make();
  // Collecting a buffer that has no pending launch succeeds at once with zeros and copies nothing.
  for (uint32_t buf : {0u, 1u}) {
    const Collected never = collect(ctx, buf);
    EXPECT_EQ(never.status, 0);
    EXPECT_EQ(never.count, 0u);
    EXPECT_EQ(never.nonces, 0u);
    EXPECT_EQ(never.cands[0], ~0ull) << "nothing copied";
  }
  ASSERT_EQ(set_job(ctx, FakeJob(4, 1)), 0);
  ASSERT_EQ(launch(ctx, 0, 1, 16, 1, 0), 0);
  EXPECT_EQ(collect(ctx, 0).count, 16u);
  // A collect consumes its batch, so collecting the same buffer again behaves like an idle buffer.
  const Collected twice = collect(ctx, 0);
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(twice.count, 0u);
  EXPECT_EQ(twice.nonces, 0u);
  EXPECT_EQ(twice.cands[0], ~0ull);
}

TEST_P(EngineHostLayer, BufferIndexAboveOneIsRefusedUntouched) {
  EngineCtx ctx = make();
  ASSERT_EQ(set_job(ctx, FakeJob(5, 1)), 0);
  // A batch is left pending on buffer 1 so the test can show the refusals below do not disturb it.
  ASSERT_EQ(launch(ctx, 0, 1, 8, 1, 1), 0);
  for (uint32_t buf : {2u, 7u, 0xffffffffu}) {
    EXPECT_EQ(launch(ctx, 0, 1, 8, 1, buf), -1);
    // The message carries buf in decimal, so 0xffffffff appears as 4294967295.
    EXPECT_EQ(ctx.last_error(), "qtc_mine_launch: buf " + std::to_string(buf) + " > 1");
    const Collected refused = collect(ctx, buf);
    EXPECT_EQ(refused.status, -1);
    EXPECT_EQ(ctx.last_error(), "qtc_mine_collect: buf " + std::to_string(buf) + " > 1");
    EXPECT_EQ(refused.count, 0xdeadu) << "outputs untouched";
  }
  // The pending batch on buffer 1 is still there.
  const Collected got = collect(ctx, 1);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.count, 8u);
  EXPECT_EQ(got.nonces, 8u);
}

TEST_P(EngineHostLayer, BatchFromBeforeAJobChangeIsCollectedAfterIt) {
  EngineCtx ctx = make();
  const FakeJob old_job(6, 37);
  const FakeJob new_job(9, 41);
  // Divisors 37 and 41 give different candidate sets over the 4096 indices, so the result shows
  // which job the batch ran under.
  ASSERT_NE(old_job.candidates(0, 4096, 0), new_job.candidates(0, 4096, 0));
  ASSERT_EQ(set_job(ctx, old_job), 0);
  // 16 × 64 × 4 = 4096 indices.
  ASSERT_EQ(launch(ctx, 0, 16, 64, 4, 0), 0);
  ASSERT_EQ(set_job(ctx, new_job), 0) << ctx.last_error();

  const Collected before = collect(ctx, 0);
  ASSERT_EQ(before.status, 0);
  EXPECT_EQ(before.nonces, 4096u);
  EXPECT_EQ(before.count, old_job.candidates(0, 4096, 0).size());
  EXPECT_EQ(stored(before), old_job.candidates(0, 4096, 0));

  // A launch made after the change uses the new job: 1 × 64 × 2 = 128 indices.
  ASSERT_EQ(launch(ctx, 0, 1, 64, 2, 0), 0);
  EXPECT_EQ(stored(collect(ctx, 0)), new_job.candidates(0, 128, 0));
}

TEST_P(EngineHostLayer, BusyTimeCountsCollectedKernelsFromTheFirstLaunch) {
  if (GetParam().single_stream) GTEST_SKIP() << "the single-stream layout keeps no time";
  EngineCtx ctx = make();
  // Starting at -1 proves busy_time overwrites both outputs.
  double busy = -1, wall = -1;
  ops().busy_time(ctx.get(), &busy, &wall);
  EXPECT_EQ(busy, 0.0);
  EXPECT_EQ(wall, 0.0);

  // Divisor 2^30 leaves at most one candidate among the 32·256·64 = 524,288 indices, so the batch
  // stays well under the cap.
  ASSERT_EQ(set_job(ctx, FakeJob(7, 1u << 30)), 0);
  ASSERT_EQ(launch(ctx, 0, 32, 256, 64, 0), 0);
  // The engine opened its window inside the launch, so no later than this.
  const auto launched = std::chrono::steady_clock::now();
  // The kernel has ended: only the collection may count it.
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ops().busy_time(ctx.get(), &busy, &wall);
  EXPECT_EQ(busy, 0.0) << "nothing collected yet";
  EXPECT_EQ(wall, 0.0);

  ASSERT_EQ(collect(ctx, 0).status, 0);
  const auto asked = std::chrono::steady_clock::now();
  ops().busy_time(ctx.get(), &busy, &wall);
  EXPECT_GT(busy, 0.0);
  // The same steady clock as the engine's: the window holds at least the
  // kernel and the collection, which a window opened at the collection would
  // not.
  const double since_launch_ms = std::chrono::duration<double, std::milli>(asked - launched).count();
  EXPECT_GE(wall, since_launch_ms) << "measured from the launch, not the collection";
  EXPECT_GE(wall, busy);

  // A later batch adds its kernel time; the window does not restart.
  const double first_busy = busy;
  ASSERT_EQ(launch(ctx, 0, 32, 256, 64, 1), 0);
  ASSERT_EQ(collect(ctx, 1).status, 0);
  double wall2 = 0;
  // wall2 must not shrink, because the window still runs from the first launch.
  ops().busy_time(ctx.get(), &busy, &wall2);
  EXPECT_GT(busy, first_busy);
  EXPECT_GE(wall2, wall);
}

TEST_P(EngineHostLayer, ScratchGrowsToTheLargestRequestAndIsShared) {
  EngineCtx ctx = make();
  ASSERT_EQ(set_job(ctx, FakeJob(8, 1)), 0);
  const qtc_sim::LiveCounts fresh = qtc_sim::live_counts();

  std::vector<uint8_t> in(96 * 1000), out(64 * 1000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 31 + 7);
  // Ten items take 96·10 = 960 input and 64·10 = 640 output bytes of scratch.
  ASSERT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), 10), 0) << ctx.last_error();
  EXPECT_EQ(qtc_sim::live_counts().device_bytes, fresh.device_bytes + 960 + 640);
  EXPECT_EQ(qtc_sim::live_counts().device_allocations, fresh.device_allocations + 2);

  ASSERT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), 1000), 0) << ctx.last_error();
  // At 1000 items the scratch grows to 96,000 + 64,000 bytes. The allocation count stays at +2, so
  // the smaller pair was freed rather than kept.
  EXPECT_EQ(qtc_sim::live_counts().device_bytes, fresh.device_bytes + 96000 + 64000);
  EXPECT_EQ(qtc_sim::live_counts().device_allocations, fresh.device_allocations + 2);
  for (size_t t = 0; t < 1000; ++t)
    for (size_t j = 0; j < 64; ++j)
      ASSERT_EQ(out[64 * t + j], static_cast<uint8_t>(in[96 * t + j] + in[96 * t + j + 32])) << t << "/" << j;

  // 32,000 bytes each way fit in what is there: no new allocation. A fault
  // on the next cudaMalloc would show it.
  const qtc_sim::LiveCounts grown = qtc_sim::live_counts();
  std::vector<uint8_t> nlo(32 * 1000), h1(32 * 1000);
  for (size_t i = 0; i < nlo.size(); ++i) nlo[i] = static_cast<uint8_t>(i * 17 + 1);
  // mine_check needs 32 bytes per item each way, so 1000 items fit in the scratch that hash_full
  // already grew.
  ASSERT_EQ(ops().mine_check(ctx.get(), nlo.data(), h1.data(), 1000), 0) << ctx.last_error();
  EXPECT_EQ(qtc_sim::live_counts(), grown);
}

TEST_P(EngineHostLayer, VerificationWritesExactlyNResults) {
  EngineCtx ctx = make();
  const FakeJob job(10, 1);
  ASSERT_EQ(set_job(ctx, job), 0);
  // 129 items: two blocks of 128, the threads past the end do nothing.
  constexpr uint32_t N = 129;
  // Each output is sized one item past N and filled with 0xEE, so any write beyond N items would
  // show.
  std::vector<uint8_t> in(96 * N), out(64 * (N + 1), 0xEE);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i ^ (i >> 8));
  ASSERT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), N), 0) << ctx.last_error();
  EXPECT_EQ(out[64 * (N - 1)], static_cast<uint8_t>(in[96 * (N - 1)] + in[96 * (N - 1) + 32]));
  EXPECT_TRUE(std::all_of(out.begin() + 64 * N, out.end(), [](uint8_t b) { return b == 0xEE; }));

  std::vector<uint8_t> nlo(32 * N), h1(32 * (N + 1), 0xEE);
  for (size_t i = 0; i < nlo.size(); ++i) nlo[i] = static_cast<uint8_t>(3 * i);
  ASSERT_EQ(ops().mine_check(ctx.get(), nlo.data(), h1.data(), N), 0) << ctx.last_error();
  const auto mid = job.midstate();
  for (size_t t = 0; t < N; ++t)
    for (size_t j = 0; j < 32; ++j)
      ASSERT_EQ(h1[32 * t + j],
                static_cast<uint8_t>(nlo[32 * t + j] ^ static_cast<uint8_t>(mid[j / 8] >> (8 * (j % 8)))));
  EXPECT_TRUE(std::all_of(h1.begin() + 32 * N, h1.end(), [](uint8_t b) { return b == 0xEE; }));

  // n = 0 is a successful no-op that allocates nothing.
  const qtc_sim::LiveCounts before = qtc_sim::live_counts();
  EXPECT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), 0), 0);
  EXPECT_EQ(ops().mine_check(ctx.get(), nlo.data(), h1.data(), 0), 0);
  EXPECT_EQ(qtc_sim::live_counts(), before);
}

TEST_P(EngineHostLayer, MineCheckFollowsTheLatestJob) {
  EngineCtx ctx = make();
  // nlo is all zero, so h1 must equal the midstate bytes themselves.
  std::array<uint8_t, 32> nlo{}, h1{};
  // Two jobs in turn show that the check state and get_mid follow each set_job.
  for (const FakeJob& job : {FakeJob(11, 1), FakeJob(12, 1)}) {
    ASSERT_EQ(set_job(ctx, job), 0);
    ASSERT_EQ(ops().mine_check(ctx.get(), nlo.data(), h1.data(), 1), 0) << ctx.last_error();
    const auto mid = job.midstate();
    for (size_t j = 0; j < 32; ++j) EXPECT_EQ(h1[j], static_cast<uint8_t>(mid[j / 8] >> (8 * (j % 8))));
    if (ops().get_mid) {
      std::array<uint64_t, 12> got{};
      ASSERT_EQ(ops().get_mid(ctx.get(), got.data()), 0) << ctx.last_error();
      EXPECT_EQ(got, mid);
    }
  }
}

TEST_P(EngineHostLayer, LastErrorOfNoContextAndOfAFreshOne) {
  // last_error takes a null context and returns a fixed text, and mine_destroy must accept null as
  // a no-op.
  EXPECT_STREQ(ops().last_error(nullptr), "null ctx");
  ops().mine_destroy(nullptr);
  EngineCtx ctx = make();
  EXPECT_EQ(ctx.last_error(), "");
}

TEST_P(EngineHostLayer, FirstRoundRecordIsRequiredOnlyByTheLimbFamily) {
  EngineCtx ctx = make();
  ASSERT_EQ(set_job(ctx, FakeJob(13, 2)), 0);
  // A null record with 1 block × 32 threads × 1 iteration on buffer 0.
  const int rc = ops().mine_launch(ctx.get(), nullptr, 0, 1, 32, 1, 0);
  if (GetParam().limb) {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ctx.last_error(), "qtc_mine_launch: missing qtc_sp");
    // The refused launch leaves buffer 0 idle, so its collect reports zero nonces.
    EXPECT_EQ(collect(ctx, 0).nonces, 0u) << "nothing launched";
  } else {
    EXPECT_EQ(rc, 0) << ctx.last_error();
    // Non-limb families ignore the record and cover all 32 indices.
    EXPECT_EQ(collect(ctx, 0).nonces, 32u);
  }
}

TEST_P(EngineHostLayer, DestroyWaitsForBatchesInFlightOnBothBuffers) {
  // Large batches still running on both streams when the context goes: the
  // release must drain both before freeing what they write into (the fixture
  // then checks nothing is left).
  EngineCtx ctx = make();
  ASSERT_EQ(set_job(ctx, FakeJob(14, 3)), 0);
  // Each launch covers 64·256·64 = 1,048,576 indices, large enough to still be running at reset.
  ASSERT_EQ(launch(ctx, 0, 64, 256, 64, 0), 0);
  ASSERT_EQ(launch(ctx, 0, 64, 256, 64, 1), 0);
  // Destroys the engine while both buffers are pending.
  ctx.reset();
  expect_nothing_live("right after the destruction");
}

INSTANTIATE_TEST_SUITE_P(FakeModules, EngineHostLayer, ::testing::ValuesIn(FAKE_KINDS),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace aza::test
