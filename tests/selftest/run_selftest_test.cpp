// run_selftest's stages, report lines and refusals, on host engines: a
// correct one must pass every variant family, and each planted fault must be
// caught by the stage meant for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "case_name.h"
#include "common/hex.h"
#include "host_engine.h"
#include "selftest/grid_checks.h"
#include "selftest/run_selftest.h"
#include "selftest_test_support.h"

namespace aza {
namespace {

using test::capture;
using test::host_engine_factory;
using test::HostEngineCalls;
using test::HostEngineFaults;
using testing::HasSubstr;

// Pairs run_selftest's status with everything it printed.
struct Outcome {
  Status status;
  test::Captured output;
};

// Runs the self-test on device 0 through the host factory, on a 2 × 32 × 2 grid (256 nonces)
// unless told otherwise.
Outcome run(const std::vector<SelftestVector>& vectors, KernelKind kind, HostEngineFaults faults = {},
            HostEngineCalls* calls = nullptr, uint32_t blocks = 2, uint32_t threads = 32, uint32_t iters = 2) {
  Status status;
  // The status is assigned inside the capture so that output printed before a failure is still
  // recorded.
  auto output = capture(
      [&] { status = run_selftest(0, vectors, blocks, threads, iters, kind, host_engine_factory(faults, calls)); });
  return {std::move(status), std::move(output)};
}

class EveryFamily : public testing::TestWithParam<KernelKind> {};

TEST_P(EveryFamily, ACorrectEnginePassesWithTheFullReport) {
  const KernelKind kind = GetParam();
  HostEngineCalls calls;
  // Prime runs use midrange vectors; the others use the built-in ones.
  const auto vectors = kind == KernelKind::prime ? test::midrange_vectors(6, 11) : test::builtin_vectors(6);
  const auto [status, out] = run(vectors, kind, {}, &calls);
  ASSERT_TRUE(status.ok()) << status.error().chain() << "\n" << out.out;
  // Report lines are compared with their column padding; only the stage-4 check count and the
  // timing are left free.
  EXPECT_THAT(out.out, HasSubstr("  [1] host qp-poseidon-core 3.1.0       : 6/6 OK\n"));
  EXPECT_THAT(out.out, HasSubstr("  [2] GPU full hash (5 permutations)   : 6/6 OK\n"));
  EXPECT_THAT(out.out, HasSubstr("  [3] GPU mining path (midstate+P3+P4): 6/6 OK\n"));
  // Prime reports three stage-4 grids and the other kinds two; the 2 × 32 × 2 grid passed to run
  // appears in both.
  if (kind == KernelKind::prime) {
    EXPECT_THAT(out.out, testing::ContainsRegex("  \\[4\\] real mining GPU kernel            : [0-9]+ checks OK "
                                                "\\(grids 4×32×2, 1×32×1 and 2×32×2, all host-rehashed\\)\n"));
  } else {
    EXPECT_THAT(out.out, testing::ContainsRegex("  \\[4\\] real mining GPU kernel            : [0-9]+ checks OK "
                                                "\\(grids 4×32×2 and 2×32×2, all host-rehashed < target\\)\n"));
  }
  EXPECT_THAT(out.out, testing::ContainsRegex("  selftest OK in [0-9]+\\.[0-9][0-9] s\n$"));
  // The engine must be destroyed even after a successful run.
  EXPECT_TRUE(calls.destroyed);
}

// Instances are named after kind_name, for example hb89.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryFamily, testing::Values(KernelKind::energy, KernelKind::hb89, KernelKind::prime),
                         [](const auto& info) { return std::string(kind_name(info.param)); });

// The number of checks stage 4 counts: counter family 4 per vector whose
// counter allows the production grid (3 otherwise); limb family 5.
TEST(Stage4Counts, CounterAndLimbFamilies) {
  const auto vectors = test::builtin_vectors(1);  // counter 0: no production grid
  // fast89 is counter family: with counter 0 the production grid is skipped, leaving 3 checks.
  const auto counter = run(vectors, KernelKind::fast89, {}, nullptr, 2, 32, 2);
  ASSERT_TRUE(counter.status.ok()) << counter.status.error().chain();
  EXPECT_THAT(counter.output.out, HasSubstr(": 3 checks OK (grids 4×32×2 and 2×32×2,"));

  // compact is limb family and yields 5 checks for the same vector.
  const auto limb = run(vectors, KernelKind::compact);
  ASSERT_TRUE(limb.status.ok()) << limb.status.error().chain();
  EXPECT_THAT(limb.output.out, HasSubstr(": 5 checks OK (grids 4×32×2 and 2×32×2,"));

  // Vector 1's counter is far above 5 × iters + 3: production grid too.
  const auto second = run({test::builtin_vectors(2)[1]}, KernelKind::fast120);
  ASSERT_TRUE(second.status.ok()) << second.status.error().chain();
  EXPECT_THAT(second.output.out, HasSubstr(": 4 checks OK (grids"));
}

TEST(Stage4Counts, AnAllOnesHashIsPassedOverByCounterAndLimbFamilies) {
  // No target lies above it; such a vector cannot come through stage 1, so
  // the procedures are called directly.
  auto vectors = test::builtin_vectors(1);
  vectors[0].hash.fill(0xff);
  const std::vector<size_t> selected{0};
  for (const KernelKind kind : {KernelKind::fast89, KernelKind::compact}) {
    HostEngineCalls calls;
    // The engine is made directly with capacity 256, bypassing run_selftest and its stage 1.
    auto engine = host_engine_factory({}, &calls)(0, 256, kind);
    ASSERT_TRUE(engine.ok());
    const GridShape shape{2, 32, 2};
    const auto checks = kind == KernelKind::compact ? grid_checks(**engine, vectors, selected, shape)
                                                    : counter_grid_checks(**engine, vectors, selected, shape);
    ASSERT_TRUE(checks.ok()) << checks.error().chain();
    // The vector is skipped before any launch, so zero checks are counted and the engine is never
    // launched.
    EXPECT_EQ(*checks, 0u);
    EXPECT_EQ(calls.launches, 0);
  }
}

TEST(Refusals, EmptyListNeverTouchesTheGpu) {
  bool created = false;
  // The vector list is checked before the factory, so an empty list never creates an engine.
  const auto status = run_selftest(0, {}, 1, 32, 1, KernelKind::energy,
                                   [&](int, uint32_t, KernelKind) -> Result<std::unique_ptr<SelftestEngine>> {
                                     created = true;
                                     return Error("unexpected");
                                   });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "no vector");
  EXPECT_FALSE(created);
}

TEST(Refusals, BatchBoundIsTwoToTheTwentyFour) {
  const auto vectors = test::builtin_vectors(1);
  uint32_t cap = 0;
  // The probe records the capacity it is given and stops the run at engine creation.
  auto probe = [&](int, uint32_t c, KernelKind) -> Result<std::unique_ptr<SelftestEngine>> {
    cap = c;
    return Error("engine creation stopped here");
  };
  // 4096 × 1024 × 4 = 2^24 exactly: accepted, and the engine gets one slot per nonce.
  const auto at_bound = run_selftest(0, vectors, 4096, 1024, 4, KernelKind::energy, probe);
  ASSERT_FALSE(at_bound.ok());
  EXPECT_EQ(at_bound.error().chain(), "engine creation stopped here");
  EXPECT_EQ(cap, 1u << 24);

  cap = 0;
  // 16777217 × 1 × 1 is 2^24 + 1 nonces, refused before the factory runs, so cap stays 0.
  const auto above = run_selftest(0, vectors, 16777217, 1, 1, KernelKind::energy, probe);
  ASSERT_FALSE(above.ok());
  EXPECT_EQ(above.error().chain(), "selftest : lot de 16777217 nonces trop grand (> 16 M) pour le buffer de candidats");
  EXPECT_EQ(cap, 0u);

  // Small batches still get 256 slots; the product is taken in 64 bits.
  run_selftest(0, vectors, 1, 32, 1, KernelKind::energy, probe).error();
  EXPECT_EQ(cap, 256u);
  // The message shows the product (2^32 − 1)² × 2 = 36893488130239234050.
  const auto huge = run_selftest(0, vectors, 0xffffffff, 0xffffffff, 2, KernelKind::energy, probe);
  EXPECT_THAT(huge.error().chain(), HasSubstr("lot de 36893488130239234050 nonces"));
}

TEST(Stage1, OneWrongVectorStopsBeforeTheGpu) {
  auto vectors = test::builtin_vectors(4096);
  // One flipped bit in vector 2777 fails stage 1; the GPU stages never run, yet the engine is
  // still destroyed.
  vectors[2777].hash[10] ^= 0x80;
  HostEngineCalls calls;
  const auto [status, out] = run(vectors, KernelKind::energy, {}, &calls);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "selftest 1: 1 vector(s) wrong host-side");
  EXPECT_EQ(out.out, "  [1] host qp-poseidon-core 3.1.0       : 4095/4096 OK  <<< FAILED\n");
  EXPECT_EQ(calls.hash_full, 0);
  EXPECT_TRUE(calls.destroyed);
}

TEST(Stage2, WrongLanesNameTheFirstMismatch) {
  const auto vectors = test::builtin_vectors(8);
  HostEngineFaults faults;
  // Outputs 6 and 3 get byte 40 flipped; the report names vector 3, the lowest wrong index, rather
  // than the first one listed.
  faults.bad_full_hash = {6, 3};
  faults.lane = 5;
  HostEngineCalls calls;
  const auto [status, out] = run(vectors, KernelKind::fast86, faults, &calls);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "selftest 2 : 2 hash(s) GPU faux");
  auto got = vectors[3].hash;
  got[40] ^= 0x01;
  EXPECT_THAT(out.out, HasSubstr("  [2] GPU full hash (5 permutations)   : 6/8 OK  <<< FAILED\n"
                                 "      first mismatch vector 3\n"
                                 "      got " +
                                 hex_encode(got) +
                                 "\n"
                                 "      exp " +
                                 hex_encode(vectors[3].hash) + "\n"));
  // A failed stage 2 stops the run before the mining-path check.
  EXPECT_EQ(calls.mine_check, 0);
}

TEST(Stage2, AnEngineErrorComesBackUnchangedWithoutTheStageLine) {
  HostEngineFaults faults;
  faults.full_hash_error = true;
  // The engine's error text comes back as it is, and no stage-2 report line is printed.
  const auto [status, out] = run(test::builtin_vectors(2), KernelKind::hb89, faults);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(),
            "GPU 0 [hb89]: qtc_hash_full: cudaStreamSynchronize(c->stream): unspecified launch failure");
  EXPECT_THAT(out.out, testing::Not(HasSubstr("[2]")));
}

TEST(Stage3, WrongFirstHalvesAreCounted) {
  HostEngineFaults faults;
  // Flipping byte 0 of the first output leaves 2 of 3 right, and stage 4 is never reached.
  faults.bad_first_half = {0};
  const auto [status, out] = run(test::builtin_vectors(3), KernelKind::compact, faults);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "selftest 3 : 1 h1 faux");
  EXPECT_THAT(out.out, HasSubstr("  [3] GPU mining path (midstate+P3+P4): 2/3 OK  <<< FAILED\n"));
  EXPECT_THAT(out.out, testing::Not(HasSubstr("[4]")));
}

TEST(Stage3, ARecurringJobMakesAGroupEachTime) {
  const auto a = test::midrange_vectors(2, 1);
  const auto b = test::midrange_vectors(1, 2);
  const std::vector<SelftestVector> vectors{a[0], a[1], b[0], a[0]};
  // Groups are half-open ranges of consecutive vectors sharing a job; a[0] returning after b[0]
  // opens a third group instead of joining the first.
  const auto groups = stage3_groups(vectors);
  EXPECT_EQ(groups, (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 3}, {3, 4}}));

  // Stage 3 uploads one job per group: stop the run in stage 3 to count them.
  HostEngineFaults faults;
  // Failing stage 3 ends the run there, so the job uploads and mine_check calls counted below come
  // only from stage 3: one each per group.
  faults.bad_first_half = {0};
  HostEngineCalls calls;
  run(vectors, KernelKind::energy, faults, &calls);
  EXPECT_EQ(calls.set_job, 3);
  EXPECT_EQ(calls.mine_check, 3);

  // The built-in set is one job: one group.
  EXPECT_EQ(stage3_groups(test::builtin_vectors(4096)).size(), 1u);
}

TEST(Stage4Selection, SmallestHashesFirstAndStable) {
  // Nine vectors yield five selected: the three planted small hashes, then the two smallest of the
  // rest.
  auto vectors = test::builtin_vectors(9);
  vectors[7].hash.fill(0x00);
  vectors[2].hash.fill(0x00);  // equal to vector 7: list order decides
  vectors[5].hash.fill(0x01);
  std::vector<size_t> expected{2, 7, 5};
  std::vector<size_t> rest{0, 1, 3, 4, 6, 8};
  // The remaining indices are ordered the same way to find which two follow.
  std::stable_sort(rest.begin(), rest.end(), [&](size_t x, size_t y) { return vectors[x].hash < vectors[y].hash; });
  expected.insert(expected.end(), rest.begin(), rest.begin() + 2);
  EXPECT_EQ(stage4_selection(vectors), expected);
  EXPECT_EQ(stage4_selection(test::builtin_vectors(1)), (std::vector<size_t>{0}));
  EXPECT_EQ(stage4_selection(test::builtin_vectors(4096)).size(), STAGE4_VECTORS);
}

// Faults that only the real mining kernel's grids can reveal. The vectors are
// the smallest hashes of a larger set, so that a target just above a hash is
// met by little else and a planted fault cannot hide among genuine hits.
std::vector<SelftestVector> quiet_vectors(KernelKind kind) {
  // Takes the three smallest hashes of each set.
  return kind == KernelKind::prime ? test::smallest(test::midrange_vectors(300, 5), 3)
                                   : test::smallest(test::builtin_vectors(4096), 3);
}

// Reads the counter from nonce bytes 56-63 big-endian.
uint64_t own_counter(const SelftestVector& v) {
  uint64_t n = 0;
  for (size_t i = 56; i < 64; ++i) n = n << 8 | v.nonce[i];
  return n;
}

// One planted-fault case: the family it targets, a builder that shapes the fault from the first
// vector stage 4 checks, the substrings the error must contain, and the block count of the
// 2-block-default grid.
struct GridFault {
  std::string name;
  KernelKind kind;
  // Built from the vector stage 4 checks first.
  std::function<HostEngineFaults(const SelftestVector&)> faults;
  std::vector<std::string> expected;  // substrings of the error
  uint32_t blocks = 2;
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const GridFault& fault, std::ostream* os) { *os << fault.name; }

class Stage4Faults : public testing::TestWithParam<GridFault> {};

TEST_P(Stage4Faults, AreCaught) {
  const GridFault& c = GetParam();
  const auto vectors = quiet_vectors(c.kind);
  const SelftestVector& first = vectors[stage4_selection(vectors)[0]];
  // Every case must pass stages 1 to 3 and fail inside stage 4, so no stage-4 report line is
  // printed.
  const auto [status, out] = run(vectors, c.kind, c.faults(first), nullptr, c.blocks, 32, 2);
  ASSERT_FALSE(status.ok()) << out.out;
  for (const auto& piece : c.expected) EXPECT_THAT(status.error().chain(), HasSubstr(piece));
  EXPECT_THAT(out.out, HasSubstr("[3] GPU mining path"));
  EXPECT_THAT(out.out, testing::Not(HasSubstr("[4]")));
}

HostEngineFaults lax(const SelftestVector&) {
  HostEngineFaults f;
  f.lax_compare = true;
  return f;
}
// With drop_min_batch left at 0, the vector's own counter is withheld on every launch, small grids
// included.
HostEngineFaults drop_own_counter(const SelftestVector& v) {
  HostEngineFaults f;
  f.drop_index = own_counter(v);
  return f;
}
HostEngineFaults drop_own_counter_in_production(const SelftestVector& v) {
  HostEngineFaults f = drop_own_counter(v);
  f.drop_min_batch = 512;  // spares the 256-nonce small grids
  return f;
}
// In the limb and prime families, index 0 is the vector's own nonce.
HostEngineFaults drop_index0(const SelftestVector&) {
  HostEngineFaults f;
  f.drop_index = 0;
  return f;
}
HostEngineFaults spurious(const SelftestVector& v) {
  HostEngineFaults f;
  // One above the own counter, whose hash is almost surely above the hash + 1 target.
  f.extra_index = own_counter(v) + 1;
  return f;
}
HostEngineFaults spurious77(const SelftestVector&) {
  HostEngineFaults f;
  f.extra_index = 77;
  return f;
}
HostEngineFaults short_by_one(const SelftestVector&) {
  HostEngineFaults f;
  f.short_count = 1;
  return f;
}

// Counter messages give counters in 0x hex, limb messages give decimal indices, and prime messages
// compare the kernel's list with the host's. The production-loss case uses 8 blocks so that 8 × 32
// × 2 = 512 nonces reach drop_min_batch.
INSTANTIATE_TEST_SUITE_P(
    Grids, Stage4Faults,
    testing::Values(
        GridFault{"counter_lax", KernelKind::hb89, lax, {": reported with target = hash (comparison must be strict)"}},
        GridFault{"limb_lax", KernelKind::energy, lax, {": reported with target = hash (comparison must be strict)"}},
        GridFault{"prime_lax", KernelKind::prime, lax, {": reported one step below its hash"}},
        GridFault{"counter_lost",
                  KernelKind::fast89,
                  drop_own_counter,
                  {"(petite grille, cible=hash+1): counter 0x", " NOT reported (candidates: [])"}},
        GridFault{"counter_lost_in_production",
                  KernelKind::fast89,
                  drop_own_counter_in_production,
                  {"(grille de production, cible=hash+1): counter 0x", " NOT reported (candidates: ["},
                  8},
        GridFault{"limb_lost",
                  KernelKind::compact,
                  drop_index0,
                  {"(petite grille, cible=hash+1): index 0 NOT reported (candidates: [])"}},
        GridFault{
            "prime_lost", KernelKind::prime, drop_index0, {"(vector target, 256 indices): kernel [", "] != host [0"}},
        GridFault{"counter_spurious",
                  KernelKind::fast120,
                  spurious,
                  {"(petite grille, cible=hash+1): candidate 0x", " reported but host hash ≥ target"}},
        GridFault{"limb_spurious",
                  KernelKind::energy,
                  spurious77,
                  {"vector ", ": candidate 77 reported but host hash ≥ target"}},
        GridFault{"prime_spurious",
                  KernelKind::prime,
                  spurious77,
                  {"(vector target, 256 indices): kernel [0", ", 77] != host [0"}},
        GridFault{"counter_short", KernelKind::hb89, short_by_one, {" : hash counter 255 != 256"}},
        GridFault{"limb_short", KernelKind::compact, short_by_one, {" : hash counter 255 != 256"}},
        GridFault{"prime_short", KernelKind::prime, short_by_one, {" : hash counter 255 != 256"}}),
    test::ByName());

TEST(Stage4Faults, ALimbKernelBlindOnProductionGridsDisagreesWithTheSample) {
  // 4096-nonce production grids: the sample covers every position, and the
  // five vectors' lots hold a few hits that the kernel keeps quiet about.
  HostEngineFaults faults;
  // 16 × 128 × 2 = 4096 nonces, so only the production grids go blind; the 256-nonce small grids
  // still report.
  faults.blind_from_batch = 4096;
  const auto [status, out] = run(test::midrange_vectors(5, 21), KernelKind::compact, faults, nullptr, 16, 128, 2);
  ASSERT_FALSE(status.ok()) << out.out;
  EXPECT_THAT(status.error().chain(),
              testing::MatchesRegex("vector [0-4] \\(production grid\\): index [0-9]+ host true / kernel false"));
}

TEST(Stage4Faults, APrimeKernelBlindOnProductionGridsHasNothingToMove) {
  HostEngineFaults faults;
  // 8 × 32 × 2 = 512 nonces per production launch, all of them blind, so no prime hit can be moved
  // and checked.
  faults.blind_from_batch = 512;
  const auto [status, out] = run(test::midrange_vectors(5, 4), KernelKind::prime, faults, nullptr, 8, 32, 2);
  ASSERT_FALSE(status.ok()) << out.out;
  EXPECT_EQ(status.error().chain(), "production grid: only 0 moved candidates checked");
}

// A correct kernel passes on any non-empty vector file. One vector's
// production batch holds about four prime hits, sometimes fewer: the check
// then draws further production batches until enough hits were moved. The
// built-in vectors (of the first 30) whose own batch holds too few hits at
// these geometries, each alone; they used to fail with "only 3 (or 0) moved
// candidates checked".
TEST(Stage4Prime, OneVectorFilesWithFewProductionHitsPass) {
  const auto vectors = test::builtin_vectors(30);
  // One engine with 256 slots is reused for every case.
  auto engine = host_engine_factory({}, nullptr)(0, 256, KernelKind::prime);
  ASSERT_TRUE(engine.ok());
  // Each geometry lists the built-in vectors whose own production batch holds too few prime hits.
  const std::pair<GridShape, std::vector<size_t>> cases[] = {{GridShape{4, 256, 2}, {7, 8, 23, 28}},
                                                             {GridShape{16, 256, 2}, {3, 5, 26, 28}}};
  for (const auto& [shape, few_hits] : cases) {
    for (const size_t v : few_hits) {
      const std::vector<size_t> selected{v};
      const auto checks = prime_grid_checks(**engine, vectors, selected, shape);
      EXPECT_TRUE(checks.ok()) << "vector " << v << " at " << shape.blocks << "×" << shape.threads << "×" << shape.iters
                               << ": " << checks.error().chain();
    }
  }
}

// The counter family starts its production batch a few nonces before the
// vector; a batch no larger than that lead still holds the vector.
TEST(Stage4Counter, ProductionBatchesSmallerThanTheLeadStillHoldTheVector) {
  const auto vectors = test::builtin_vectors(2);  // vector 1's counter is far from 0
  // Grids of 2, 1 and 12 nonces, each one smaller than the counter family's lead before the
  // vector.
  for (const auto& [blocks, threads, iters] :
       {std::array<uint32_t, 3>{1, 1, 2}, std::array<uint32_t, 3>{1, 1, 1}, std::array<uint32_t, 3>{1, 2, 6}}) {
    const auto [status, out] = run({vectors[1]}, KernelKind::fast89, {}, nullptr, blocks, threads, iters);
    ASSERT_TRUE(status.ok()) << blocks << "×" << threads << "×" << iters << ": " << status.error().chain();
    // Four checks mean the production grid was run and held the vector.
    EXPECT_THAT(out.out, HasSubstr(": 4 checks OK (grids")) << "the production grid was checked";
  }
}

}  // namespace
}  // namespace aza
