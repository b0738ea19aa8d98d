// The real GPU worker thread on simulated GPUs, with the real kernel modules
// behind the engine wrapper and in-process pool records. Every share it
// queues is checked against the host hash; for both nonce families the test
// also rebuilds every nonce the worker's batches covered and proves that the
// queued shares are exactly the ones meeting the target, which pins down the
// nonce counter, the launches and which job each batch was checked against.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "common/gpu_counter_array.h"
#include "common/run_flags.h"
#include "common/stats.h"
#include "gpu/gpu_engine.h"
#include "gpu/gpu_worker.h"
#include "pause_probe.h"
#include "qtc_sim_config.h"
#include "sim_platform_test.h"
#include "ui/color.h"
#include "worker_test_support.h"

namespace aza::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr Geometry GEOMETRY{2, 32, 2};  // 128 nonces per batch
constexpr uint64_t BATCH = uint64_t{GEOMETRY.blocks} * GEOMETRY.threads * GEOMETRY.iters;

qtc_sim::DeviceSpec device_of(int capability) { return {capability / 10, capability % 10, 2}; }

size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The shared records of one run, as the main thread builds them.
struct Rig {
  explicit Rig(size_t gpus)
      : gpu_hashes(std::make_shared<GpuCounterArray>(gpus)), gpu_busy(std::make_shared<GpuCounterArray>(gpus)) {}

  std::shared_ptr<JobSlot> slot = std::make_shared<JobSlot>();
  std::shared_ptr<Stats> stats = std::make_shared<Stats>();
  std::shared_ptr<StopFlag> stop_flag = make_stop_flag();
  std::shared_ptr<GpuCounterArray> gpu_hashes;
  std::shared_ptr<ShareQueue> queue = std::make_shared<ShareQueue>(stats, 1'000'000);
  std::shared_ptr<GpuCounterArray> gpu_busy;
};

class GpuWorkerSim : public SimPlatformTest {
 protected:
  void SetUp() override {
    store_color(false);
    shutdown_requested.store(false);
    SimPlatformTest::SetUp();
  }

  // Every worker ends first, so the check of the platform also proves that
  // each released its engine.
  void TearDown() override {
    raise_stop(*rig.stop_flag);
    pauses.release();
    join_all();
    SimPlatformTest::TearDown();
    shutdown_requested.store(false);
  }

  void platform(const std::vector<int>& capabilities, std::vector<qtc_sim::FaultSpec> faults = {}) {
    qtc_sim::SimConfig config;
    config.devices.clear();
    for (int cc : capabilities) config.devices.push_back(device_of(cc));
    config.faults = std::move(faults);
    qtc_sim::configure(config);
  }

  void start(KernelKind kind, size_t position = 0, int device = 0, uint64_t throttle_ms = 0) {
    Result<GpuEngine> engine = GpuEngine::create(device, 0, kind);
    ASSERT_TRUE(engine) << engine.error().chain();
    GpuWorkerArgs args{.position = position,
                       .throttle_ms = throttle_ms,
                       .slot = rig.slot,
                       .stats = rig.stats,
                       .stop_flag = rig.stop_flag,
                       .gpu_hashes = rig.gpu_hashes,
                       .queue = rig.queue,
                       .gpu_busy = rig.gpu_busy,
                       .engine = std::move(*engine),
                       .geometry = GEOMETRY,
                       .sleep = pauses.sleep()};
    const size_t slot = threads.size();
    ASSERT_LT(slot, outcomes.size());
    threads.emplace_back([this, slot, args = std::move(args)]() mutable {
      outcomes[slot] = gpu_worker(std::move(args));
      ended.fetch_add(1);
    });
  }

  // Whether every started worker ended by itself within a minute; the stop
  // flag raised by TearDown ends a worker that did not.
  bool all_end_on_their_own() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ended.load() < threads.size()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    join_all();
    return true;
  }

  // Blocks until this GPU has counted `batches` more batches than now.
  void wait_batches(uint64_t batches, size_t position = 0) {
    const uint64_t goal = rig.gpu_hashes->load(position) + batches * BATCH;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (rig.gpu_hashes->load(position) < goal) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker stopped mining";
      std::this_thread::sleep_for(1ms);
    }
  }

  void join_all() {
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }

  void stop_and_join() {
    raise_stop(*rig.stop_flag);
    join_all();
  }

  // Queued candidates by job id, after checking what holds for every one.
  // `device` none: candidates of several GPUs.
  std::map<std::string, std::vector<ShareCandidate>> shares(std::optional<int> device = 0) {
    std::map<std::string, std::vector<ShareCandidate>> by_job;
    std::set<Nonce512> seen;
    for (ShareCandidate& c : drain_queue(*rig.queue, *rig.slot)) {
      if (device) {
        EXPECT_EQ(c.gpu, *device);
      }
      EXPECT_TRUE(std::equal(c.job->nonce_prefix.begin(), c.job->nonce_prefix.end(), c.nonce.begin()));
      EXPECT_EQ(c.hash, host_hash(*c.job, c.nonce)) << c.job->job_id;
      EXPECT_TRUE(meets_target(c.hash, c.job->share_target));
      EXPECT_EQ(c.is_block, meets_target(c.hash, c.job->block_target));
      EXPECT_TRUE(seen.insert(c.nonce).second) << "a nonce was queued twice";
      by_job[c.job->job_id].push_back(std::move(c));
    }
    return by_job;
  }

  Rig rig{1};
  PauseProbe pauses;
  std::vector<std::thread> threads;
  std::atomic<size_t> ended{0};
  // What each started worker returned, in start order; read after the joins.
  std::array<Status, 4> outcomes;
  std::mt19937_64 rng{21080};
};

// What the worker's batches covered, rebuilt on the host from one sample
// nonce of the run (the worker's random bytes are in every nonce).
class Coverage {
 public:
  Coverage(KernelKind kind, const Nonce512& sample) : kind_(kind), sample_(sample) {
    if (!is_limb_family(kind)) return;
    // Limbs 2-7 are the same in every launch; limb 1 tells the index, since
    // the launch counter stays far below 2^30 here.
    const StrideTable strides = kind == KernelKind::prime ? prime_strides() : limb_strides();
    const LimbBase zero = base_for(0, {});
    const int64_t limb1 = limb_at(1);
    const int64_t n = (limb1 - int64_t{zero[1]}) / strides[1];
    for (size_t k = 2; k < 8; ++k) fixed_[k] = static_cast<uint32_t>(limb_at(k) - n * strides[k]);
  }

  // Nonces of batch `batch` that meet `job`'s share target: for the counter
  // family `batch` counts from the template's counter 0; for the limb
  // family it is the engine's launch number.
  std::set<Nonce512> meeting(const Job& job, uint64_t batch) const {
    std::set<Nonce512> out;
    std::array<uint8_t, 32> hi{};
    std::copy(job.nonce_prefix.begin(), job.nonce_prefix.end(), hi.begin());
    std::copy(sample_.begin() + 4, sample_.begin() + 32, hi.begin() + 4);
    std::array<uint8_t, 24> lo{};
    std::copy(sample_.begin() + 32, sample_.begin() + 56, lo.begin());
    std::optional<LimbBase> base;
    if (is_limb_family(kind_)) base = base_for(batch, fixed_);
    const StrideTable strides = kind_ == KernelKind::prime ? prime_strides() : limb_strides();
    const uint64_t first = base ? 0 : batch * BATCH;
    for (uint64_t n = first; n < first + BATCH; ++n) {
      const Nonce512 nonce = *rebuild_nonce(hi, lo, base, strides, static_cast<int64_t>(n));
      if (meets_target(host_hash(job, nonce), job.share_target)) out.insert(nonce);
    }
    return out;
  }

  std::set<Nonce512> meeting(const Job& job, uint64_t first_batch, uint64_t end_batch) const {
    std::set<Nonce512> out;
    for (uint64_t b = first_batch; b < end_batch; ++b) out.merge(meeting(job, b));
    return out;
  }

 private:
  int64_t limb_at(size_t k) const {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t{sample_[32 + 4 * k + i]} << (8 * i);
    return v;
  }

  LimbBase base_for(uint64_t launch, const LimbBase& fixed) const {
    LimbBase base = kind_ == KernelKind::prime ? limb_base_prime(launch, std::array<uint8_t, 32>{})
                                               : limb_base_energy(launch, std::array<uint8_t, 32>{});
    for (size_t k = 2; k < 8; ++k) base[k] = fixed[k];
    return base;
  }

  KernelKind kind_;
  Nonce512 sample_;
  LimbBase fixed_{};
};

std::set<Nonce512> nonces_of(const std::vector<ShareCandidate>& candidates) {
  std::set<Nonce512> out;
  for (const ShareCandidate& c : candidates) out.insert(c.nonce);
  return out;
}

// Equality of nonce sets, reported as counts rather than as 64-byte dumps.
::testing::AssertionResult same_nonces(const std::set<Nonce512>& got, const std::set<Nonce512>& want) {
  size_t missing = 0;
  size_t extra = 0;
  for (const Nonce512& n : want) missing += !got.contains(n);
  for (const Nonce512& n : got) extra += !want.contains(n);
  if (missing == 0 && extra == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << want.size() << " expected, " << got.size() << " queued: " << missing
                                       << " missing, " << extra << " unexpected";
}

struct KindOnDevice {
  KernelKind kind;
  int capability;
};

void PrintTo(const KindOnDevice& v, std::ostream* out) {
  *out << kind_name(v.kind) << " on " << v.capability / 10 << "." << v.capability % 10;
}

std::string kind_label(const ::testing::TestParamInfo<KindOnDevice>& info) {
  return std::string(kind_name(info.param.kind));
}

class GpuWorkerKinds : public GpuWorkerSim, public ::testing::WithParamInterface<KindOnDevice> {};

TEST_P(GpuWorkerKinds, QueuesExactlyTheSharesOfEveryBatchItCounted) {
  const KernelKind kind = GetParam().kind;
  platform({GetParam().capability});
  // The prime engine reports at most 15 indices a batch: about 3 here.
  auto job = random_job(rng, "j1", kind == KernelKind::prime ? 0x06 : 0x10, 0x02);
  rig.slot->publish(job);
  start(kind);
  wait_batches(6);
  stop_and_join();

  const uint64_t hashes = rig.gpu_hashes->load(0);
  ASSERT_EQ(hashes % BATCH, 0u) << "hashes are counted per whole batch";
  EXPECT_EQ(read(rig.stats->gpu_host_mismatch), 0u);
  auto by_job = shares();
  ASSERT_EQ(by_job.size(), 1u);
  const std::vector<ShareCandidate>& found = by_job["j1"];
  ASSERT_FALSE(found.empty());
  const Coverage coverage(kind, found.front().nonce);
  EXPECT_TRUE(same_nonces(nonces_of(found), coverage.meeting(*job, 0, hashes / BATCH)));
}

INSTANTIATE_TEST_SUITE_P(Variants, GpuWorkerKinds,
                         ::testing::Values(KindOnDevice{KernelKind::energy, 86}, KindOnDevice{KernelKind::fast86, 86},
                                           KindOnDevice{KernelKind::hb89, 89}, KindOnDevice{KernelKind::prime, 120}),
                         kind_label);

class GpuWorkerFamilies : public GpuWorkerKinds {};

// Template A, then template B: the batch in flight at the change was
// launched with A's nonce_hi and is checked against A. Some split of the
// counted batches into A's and B's must explain the shares exactly.
TEST_P(GpuWorkerFamilies, BatchInFlightAtAJobChangeIsCheckedAgainstTheOldJob) {
  const KernelKind kind = GetParam().kind;
  platform({GetParam().capability});
  auto a = random_job(rng, "a", 0x40, 0x01);
  auto b = random_job(rng, "b", 0x40, 0x01);
  rig.slot->publish(a);
  start(kind);
  wait_batches(3);
  rig.slot->publish(b);
  wait_batches(3);
  stop_and_join();

  EXPECT_EQ(read(rig.stats->gpu_host_mismatch), 0u) << "a batch was checked against the wrong job";
  const uint64_t batches = rig.gpu_hashes->load(0) / BATCH;
  auto by_job = shares();
  ASSERT_FALSE(by_job["a"].empty());
  ASSERT_FALSE(by_job["b"].empty());
  const Coverage coverage(kind, by_job["a"].front().nonce);
  const std::set<Nonce512> got_a = nonces_of(by_job["a"]);
  const std::set<Nonce512> got_b = nonces_of(by_job["b"]);
  bool explained = false;
  for (uint64_t split = 1; split < batches && !explained; ++split) {
    const bool limb = is_limb_family(kind);  // launch numbers run on; B's counter restarts
    explained = coverage.meeting(*a, 0, split) == got_a &&
                coverage.meeting(*b, limb ? split : 0, limb ? batches : batches - split) == got_b;
  }
  EXPECT_TRUE(explained) << "no split of " << batches << " batches gives exactly the queued shares";
}

INSTANTIATE_TEST_SUITE_P(Families, GpuWorkerFamilies,
                         ::testing::Values(KindOnDevice{KernelKind::energy, 86}, KindOnDevice{KernelKind::fast86, 86}),
                         kind_label);

// The kept counter printed in the grey line, and the job id that follows
// "job ".
std::vector<std::pair<std::string, uint64_t>> kept_counters(const std::string& log) {
  static const std::regex line(
      R"(\[GPU0\] job (\S+) : same template, target updated — nonce counter kept \((0x[0-9a-f]+)\))");
  std::vector<std::pair<std::string, uint64_t>> out;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    out.emplace_back((*it)[1].str(), std::stoull((*it)[2].str(), nullptr, 16));
  }
  return out;
}

TEST_F(GpuWorkerSim, SameTemplateWithANewTargetKeepsTheCounter) {
  platform({86});
  auto first = random_job(rng, "t#1", 0x30, 0x01);
  auto second = variant_of(*first, "t#2", 0x50);
  rig.slot->publish(first);
  ::testing::internal::CaptureStdout();
  start(KernelKind::fast86);
  wait_batches(3);
  rig.slot->publish(second);
  wait_batches(3);
  stop_and_join();
  const std::string log = ::testing::internal::GetCapturedStdout();

  const auto kept = kept_counters(log);
  ASSERT_EQ(kept.size(), 1u) << log;
  EXPECT_EQ(kept[0].first, "t#2");
  const uint64_t x = kept[0].second;
  ASSERT_EQ(x % BATCH, 0u);
  ASSERT_GE(x, 3 * BATCH) << "the counter went on, it did not restart";

  auto by_job = shares();
  ASSERT_FALSE(by_job["t#1"].empty());
  const Coverage coverage(KernelKind::fast86, by_job["t#1"].front().nonce);
  const uint64_t batches = rig.gpu_hashes->load(0) / BATCH;
  EXPECT_TRUE(same_nonces(nonces_of(by_job["t#1"]), coverage.meeting(*first, 0, x / BATCH)));
  EXPECT_TRUE(same_nonces(nonces_of(by_job["t#2"]), coverage.meeting(*second, x / BATCH, batches)));
  for (const ShareCandidate& c : by_job["t#2"]) EXPECT_GE(counter_index(c.nonce), x);
}

TEST_F(GpuWorkerSim, ReturnToATemplateResumesWhereItStopped) {
  platform({86});
  auto a1 = random_job(rng, "a#1", 0x30, 0x01);
  auto b = random_job(rng, "b#1", 0x30, 0x01);
  auto a2 = variant_of(*a1, "a#2", 0x30);
  rig.slot->publish(a1);
  ::testing::internal::CaptureStdout();
  start(KernelKind::fast86);
  wait_batches(3);
  rig.slot->publish(b);
  wait_batches(3);
  rig.slot->publish(a2);
  wait_batches(3);
  stop_and_join();
  const std::string log = ::testing::internal::GetCapturedStdout();

  const auto kept = kept_counters(log);
  ASSERT_EQ(kept.size(), 1u) << "only the return to A is a known template\n" << log;
  EXPECT_EQ(kept[0].first, "a#2");
  const uint64_t x = kept[0].second / BATCH;  // A's batches before B
  ASSERT_GE(x, 3u);

  auto by_job = shares();
  ASSERT_FALSE(by_job["a#1"].empty());
  const Coverage coverage(KernelKind::fast86, by_job["a#1"].front().nonce);
  const uint64_t batches = rig.gpu_hashes->load(0) / BATCH;
  EXPECT_TRUE(same_nonces(nonces_of(by_job["a#1"]), coverage.meeting(*a1, 0, x)));
  bool explained = false;
  for (uint64_t nb = 1; x + nb < batches && !explained; ++nb) {
    explained = coverage.meeting(*b, 0, nb) == nonces_of(by_job["b#1"]) &&
                coverage.meeting(*a2, x, batches - nb) == nonces_of(by_job["a#2"]);
  }
  EXPECT_TRUE(explained) << "A's second stint does not continue from " << x << " batches";
}

// A cleared slot: the batch in flight is collected and counted before the
// GPU pauses, the waiting line comes once per period without a job, and the
// same template coming back shows a counter equal to every hash counted.
TEST_F(GpuWorkerSim, ClearedSlotPausesTheGpuAfterItsLastBatch) {
  platform({86});
  auto job = random_job(rng, "c#1", 0x30, 0x01);
  ::testing::internal::CaptureStdout();
  start(KernelKind::fast86);
  ASSERT_TRUE(pauses.wait_for(WAITING_POLL, 1)) << "waits with no job at all first";
  rig.slot->publish(job);
  wait_batches(3);
  // With a job the worker never polls, so the next poll comes after the
  // clear, once the batch in flight is collected.
  const size_t polls = pauses.begun(WAITING_POLL);
  rig.slot->clear();
  ASSERT_TRUE(pauses.wait_for(WAITING_POLL, polls + 1));
  const uint64_t paused_at = rig.gpu_hashes->load(0);
  ASSERT_TRUE(pauses.wait_for(WAITING_POLL, polls + 4));
  EXPECT_EQ(rig.gpu_hashes->load(0), paused_at) << "no batch runs without a job";

  rig.slot->publish(variant_of(*job, "c#2", 0x30));
  wait_batches(1);
  stop_and_join();
  const std::string log = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(count_of(log, "[GPU0] waiting for a job\n"), 2u) << log;
  const auto kept = kept_counters(log);
  ASSERT_EQ(kept.size(), 1u) << log;
  EXPECT_EQ(kept[0].second, paused_at) << "the batch in flight at the clear was counted";
  auto by_job = shares();
  ASSERT_FALSE(by_job["c#1"].empty());
  const Coverage coverage(KernelKind::fast86, by_job["c#1"].front().nonce);
  EXPECT_TRUE(same_nonces(nonces_of(by_job["c#1"]), coverage.meeting(*job, 0, paused_at / BATCH)))
      << "its shares were queued with the old job";
}

// shutdown_requested at the top of a pass: the batch in flight is still
// collected, counted and checked, nothing is logged, the stop flag is left
// to the main thread. The worker is held inside its throttle pause after
// the first steady pass while the test looks and asks for the shutdown.
TEST_F(GpuWorkerSim, ShutdownDrainsTheBatchInFlight) {
  constexpr std::chrono::milliseconds THROTTLE{1000};
  platform({86});
  auto job = random_job(rng, "d", 0x30, 0x01);
  rig.slot->publish(job);
  ::testing::internal::CaptureStdout();
  pauses.hold(THROTTLE);
  start(KernelKind::energy, 0, 0, THROTTLE.count());
  ASSERT_TRUE(pauses.wait_for(THROTTLE, 1));
  const uint64_t before = rig.gpu_hashes->load(0);
  shutdown_requested.store(true);
  pauses.release();
  ASSERT_TRUE(all_end_on_their_own());
  const std::string log = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(before, BATCH);
  EXPECT_EQ(rig.gpu_hashes->load(0), 2 * BATCH) << "the drained batch counts";
  EXPECT_EQ(log, "");
  EXPECT_FALSE(stop_raised(*rig.stop_flag));
  EXPECT_TRUE(outcomes[0]) << "a shutdown asked by others is no failure";
  auto by_job = shares();
  ASSERT_FALSE(by_job["d"].empty());
  const Coverage coverage(KernelKind::energy, by_job["d"].front().nonce);
  EXPECT_TRUE(same_nonces(nonces_of(by_job["d"]), coverage.meeting(*job, 0, 2)));
}

TEST_F(GpuWorkerSim, StopFlagBeforeTheStartReleasesTheEngineAtOnce) {
  platform({86});
  rig.slot->publish(random_job(rng, "s", 0x30, 0x01));
  raise_stop(*rig.stop_flag);
  start(KernelKind::energy);
  ASSERT_TRUE(all_end_on_their_own());
  EXPECT_EQ(rig.gpu_hashes->load(0), 0u);
  EXPECT_EQ(rig.queue->length(), 0u);
}

struct BusyCase {
  KernelKind kind;
  int capability;
  bool refreshed;
};

class GpuWorkerBusy : public GpuWorkerSim, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(GpuWorkerBusy, BusyShareRefreshesEvery32BatchesExceptOnHb89) {
  constexpr uint64_t SENTINEL = 4242;
  platform({GetParam().capability});
  rig.gpu_busy->store(0, SENTINEL);
  rig.slot->publish(random_job(rng, "busy", 0x01, 0x00));
  start(GetParam().kind);
  wait_batches(34);
  stop_and_join();
  const uint64_t busy = rig.gpu_busy->load(0);
  if (GetParam().refreshed) {
    EXPECT_LE(busy, 1000u);
  } else {
    EXPECT_EQ(busy, SENTINEL);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GpuWorkerBusy,
                         ::testing::Values(BusyCase{KernelKind::energy, 86, true},
                                           BusyCase{KernelKind::fast86, 86, true},
                                           BusyCase{KernelKind::hb89, 89, false}),
                         [](const auto& info) { return std::string(kind_name(info.param.kind)); });

// An engine failure anywhere but in the drain: one line on standard error
// with the whole chain, the engine released, the whole run asked to stop;
// every batch collected before the failure was counted.
struct FaultCase {
  const char* name;
  const char* function;  // fails at its call-th call with code
  uint64_t call;
  int code;
  const char* step;  // the wrapper's label in the message
  uint64_t batches_counted;
};

class GpuWorkerFault : public GpuWorkerSim, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(GpuWorkerFault, EngineErrorStopsTheWholeRun) {
  const FaultCase& c = GetParam();
  platform({86}, {qtc_sim::FaultSpec{c.function, c.call, c.code}});
  rig.slot->publish(random_job(rng, "f", 0x30, 0x01));
  ::testing::internal::CaptureStderr();
  start(KernelKind::energy);
  ASSERT_TRUE(all_end_on_their_own());
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(err, StartsWith(std::string("[GPU] worker thread stopped on error: GPU 0 [energy]: ") + c.step + ": "));
  EXPECT_THAT(err, HasSubstr(c.function));
  EXPECT_EQ(count_of(err, "\n"), 1u) << err;
  EXPECT_TRUE(stop_raised(*rig.stop_flag));
  EXPECT_TRUE(shutdown_requested.load());
  ASSERT_FALSE(outcomes[0]) << "the run must learn that this worker failed";
  EXPECT_EQ("[GPU] worker thread stopped on error: " + outcomes[0].error().chain() + "\n", err);
  EXPECT_EQ(rig.gpu_hashes->load(0), c.batches_counted * BATCH);
}

INSTANTIATE_TEST_SUITE_P(Steps, GpuWorkerFault,
                         ::testing::Values(
                             // set_job waits for both streams after its uploads.
                             FaultCase{"JobUpload", "cudaStreamSynchronize", 1, 2, "qtc_set_job", 0},
                             // Launches 1 (job change) and 2 succeed, the third fails after batch 1 was collected.
                             FaultCase{"Launch", "cudaMemsetAsync", 3, 2, "qtc_mine_launch", 1},
                             // Collects 1 and 2 succeed, the third fails.
                             FaultCase{"Collect", "cudaEventSynchronize", 3, 2, "qtc_mine_collect", 2}),
                         test::ByName());

// Two GPUs: the one whose engine fails stops the run, the other drains its
// batch in flight and ends; both engines are released.
TEST_F(GpuWorkerSim, OneFailingGpuStopsTheOthers) {
  rig = Rig(2);
  platform({86, 86}, {{"cudaEventSynchronize", 6, 2}});
  rig.slot->publish(random_job(rng, "two", 0x30, 0x01));
  ::testing::internal::CaptureStderr();
  start(KernelKind::energy, 0, 0);
  start(KernelKind::fast86, 1, 1);
  ASSERT_TRUE(all_end_on_their_own()) << "a worker went on after the error";
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[GPU] worker thread stopped on error: "), 1u) << err;
  EXPECT_TRUE(stop_raised(*rig.stop_flag));
  EXPECT_TRUE(shutdown_requested.load());
  EXPECT_EQ(!outcomes[0] + !outcomes[1], 1) << "only the failing worker reports a failure";
  EXPECT_EQ(read(rig.stats->gpu_host_mismatch), 0u);
  for (const auto& [id, found] : shares(std::nullopt)) EXPECT_EQ(id, "two");
}

}  // namespace
}  // namespace aza::test
