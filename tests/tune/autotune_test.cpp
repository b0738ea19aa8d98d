// The auto-tune's decisions with a scripted measurement on simulated
// devices: which variants are measured, with which windows, the
// confirmation rules for later variants and for prime, the stage-2 geometry
// search, and its failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "case_name.h"
#include "tune/autotune.h"
#include "scripted_measure.h"
#include "sim_device_fixture.h"

namespace aza {
namespace {

using test::MeasureCall;
using test::ScriptedMeasure;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Every case that scripts NaN or infinity expects the challenger to be refused.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Short, distinct windows: the rules must pass each stage its own.
const TuneWindows WINDOWS{{Seconds(0.8), Seconds(2.5)}, {Seconds(0.6), Seconds(1.8)}};

// Expected calls carry the same window values as WINDOWS, so a rule that passed one stage's
// windows to the other fails the call comparison.
MeasureCall stage1(KernelKind k, Geometry g) { return {k, g, 0.8, 2.5}; }
MeasureCall stage2(KernelKind k, Geometry g) { return {k, g, 0.6, 1.8}; }

// Stage-2 geometries on a 2-SM device: for 256-thread variants (compact,
// fast86, energy below 12.0) and for energy/prime on 12.0.
const std::vector<Geometry> STAGE2_T256 = {{128, 256, 2}, {256, 256, 4}, {512, 256, 2}, {128, 256, 4}, {512, 256, 4}};
// The Stage2Geometries table below checks stage2_geometries against these same lists.
const std::vector<Geometry> STAGE2_1024 = {{64, 1024, 4}, {128, 1024, 1}, {256, 256, 2}, {128, 256, 2}, {256, 256, 4}};

// Every stage-2 geometry of these variants measures `rate`, too slow to win.
void slow_stage2(ScriptedMeasure& m, std::initializer_list<KernelKind> kinds, const std::vector<Geometry>& list,
                 double rate = 1.0) {
  for (KernelKind k : kinds) {
    for (const Geometry& g : list) m.rates(k, g, {rate, rate});
  }
}

class AutotuneTest : public test::SimDeviceTest {
 protected:
  // Runs the tuner on device 0 with output captured, so lines holds exactly what this run printed;
  // the 2 matches the sm_count stage2_geometries is given in the table for the same lists.
  Result<Tuning> run(ScriptedMeasure& m, std::optional<KernelKind> choice = std::nullopt,
                     std::optional<Geometry> user = std::nullopt) {
    capture();
    auto tuned = autotune(0, "GPU under test", 2, choice, user, m.fn(), WINDOWS);
    lines = captured_lines();
    return tuned;
  }
  std::vector<std::string> lines;
};

// ---- stage 1 on a 8.6 device: energy, compact, then fast86 ------------

class AutotuneOn86 : public AutotuneTest {
 protected:
  // One simulated 8.6 device, whose candidates here are energy, compact and fast86.
  qtc_sim::SimConfig sim_config() const override { return test::sim_devices({test::SM86}); }
};

const Geometry G86{256, 256, 2};  // every candidate's default on a 2-SM 8.6

// One confirmation case: energy's and fast86's first runs, energy's re-run and fast86's second
// run, and whether fast86 must win; compact's 1.0 never matters.
struct ConfirmCase {
  const char* name;
  double energy, fast86, energy_again, fast86_again;
  bool taken;
};

class AutotuneConfirm : public AutotuneOn86, public ::testing::WithParamInterface<ConfirmCase> {};

// A later variant is taken only when both its runs exceed 1.02 times the larger of the best's
// recorded and fresh rates: 103 and 104 against 100 pass, 102 does not, and a fresh 105 lifts the
// bar to 107.1 so 106 fails. A zero or infinite re-run of the best, or a NaN second run, refuses
// as well.
TEST_P(AutotuneConfirm, LaterCounterVariantNeedsTwoRunsAboveTwoPercent) {
  const ConfirmCase& c = GetParam();
  ScriptedMeasure m;
  m.rates(KernelKind::energy, {c.energy, c.energy_again})
      .rates(KernelKind::compact, {1.0})
      .rates(KernelKind::fast86, {c.fast86, c.fast86_again});
  slow_stage2(m, {KernelKind::energy, KernelKind::fast86}, STAGE2_T256);

  auto tuned = run(m);
  ASSERT_TRUE(tuned.ok()) << tuned.error().chain();
  EXPECT_EQ(tuned->variant, c.taken ? "fast86" : "energy");
  // The winner's recorded rate is its first run.
  EXPECT_EQ(tuned->mhs, c.taken ? c.fast86 : c.energy);
  // Stage 2 found nothing faster, so the result keeps the stage-1 default geometry G86.
  EXPECT_EQ((Geometry{tuned->blocks, tuned->threads, tuned->iters}), G86);

  const auto winner = c.taken ? KernelKind::fast86 : KernelKind::energy;
  // Five stage-1 calls in every case, even when fast86's first run already fails: energy, compact,
  // fast86, then energy again and fast86 again; stage 2 then walks the winner's geometries.
  std::vector<MeasureCall> expected = {stage1(KernelKind::energy, G86), stage1(KernelKind::compact, G86),
                                       stage1(KernelKind::fast86, G86), stage1(KernelKind::energy, G86),
                                       stage1(KernelKind::fast86, G86)};
  for (const Geometry& g : STAGE2_T256) expected.push_back(stage2(winner, g));
  EXPECT_THAT(m.calls, ElementsAreArray(expected));

  // The refusal line is printed once when fast86 loses and never when it wins.
  const std::string refusal = "[tune] GPU0 fast86: repeatable +2% not confirmed; keeping energy";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), c.taken ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Rules, AutotuneConfirm,
                         ::testing::Values(ConfirmCase{"first_run_within_margin", 100, 101, 100, 103, false},
                                           ConfirmCase{"both_runs_above", 100, 103, 100, 104, true},
                                           ConfirmCase{"exactly_two_percent_is_not_enough", 100, 102, 100, 102, false},
                                           ConfirmCase{"fresh_run_of_best_raises_the_bar", 100, 106, 105, 106, false},
                                           ConfirmCase{"recorded_best_still_counts", 110, 111, 100, 111, false},
                                           ConfirmCase{"second_run_falls_back", 100, 110, 100, 101, false},
                                           ConfirmCase{"zero_rerun_of_best", 100, 110, 0, 110, false},
                                           ConfirmCase{"nan_second_run", 100, 110, 100, NaN, false},
                                           ConfirmCase{"infinite_rerun_of_best", 100, 110, INF, 110, false}),
                         test::ByName());

struct FirstComeCase {
  const char* name;
  double energy, compact;
  const char* winner;
};

class AutotuneFirstCome : public AutotuneOn86, public ::testing::WithParamInterface<FirstComeCase> {};

// compact, measured after energy, needs only to be strictly faster, with no margin and no second
// run, to become the best: 100.5 beats 100, a tie keeps energy.
TEST_P(AutotuneFirstCome, EnergyAndCompactNeedOnlyBeFaster) {
  const FirstComeCase& c = GetParam();
  ScriptedMeasure m;
  // Second runs are scripted for energy and compact because whichever wins is re-run when fast86
  // challenges; fast86's 1.0 makes sure it is refused.
  m.rates(KernelKind::energy, {c.energy, c.energy})
      .rates(KernelKind::compact, {c.compact, c.compact})
      .rates(KernelKind::fast86, {1.0, 1.0});
  slow_stage2(m, {KernelKind::energy, KernelKind::compact}, STAGE2_T256);
  auto tuned = run(m);
  ASSERT_TRUE(tuned.ok()) << tuned.error().chain();
  EXPECT_EQ(tuned->variant, c.winner);
  // fast86 is checked against a fresh run of whichever won.
  ASSERT_GE(m.calls.size(), 4u);
  // The fourth call is the fresh run of the best taken for fast86's confirmation, so its kind
  // names the energy/compact winner.
  EXPECT_EQ(kind_name(m.calls[3].kind), c.winner);
}

INSTANTIATE_TEST_SUITE_P(Rules, AutotuneFirstCome,
                         ::testing::Values(FirstComeCase{"tie_keeps_the_earlier", 100, 100, "energy"},
                                           FirstComeCase{"slightly_faster_wins", 100, 100.5, "compact"},
                                           FirstComeCase{"slower_loses", 100, 99, "energy"}),
                         test::ByName());

// ---- prime on a 12.0 device -------------------------------------------

const Geometry G120_1024{64, 1024, 2};  // energy and prime on a 2-SM 12.0
const Geometry G120_256{256, 256, 2};   // compact and fast120

// One prime case: energy's fresh run taken for prime, prime's two runs, whether prime is taken,
// and the rate recorded if so.
struct PrimeCase {
  const char* name;
  double energy_again, prime, prime_again;
  bool taken;
  double recorded;
};

class AutotunePrime : public AutotuneTest, public ::testing::WithParamInterface<PrimeCase> {};

// Prime is taken when the better of its two runs reaches 99 % of energy's fresh run alone: 99 of
// 100 passes, 98 does not, and with a fresh 50 a prime of 60 wins despite energy's recorded 100.
// Its recorded rate is the lower run, 98 from 98 and 99, 97 from 99 and 97; a zero run or a NaN
// re-run of energy refuses.
TEST_P(AutotunePrime, PrimeNeedsItsBetterRunAt99PercentOfTheFreshBest) {
  const PrimeCase& c = GetParam();
  ScriptedMeasure m;
  // energy 100 wins; fast120 is refused on its first run; then prime.
  m.rates(KernelKind::energy, {100, 100, c.energy_again})
      .rates(KernelKind::compact, {90})
      .rates(KernelKind::fast120, {101, 103})
      .rates(KernelKind::prime, {c.prime, c.prime_again});
  slow_stage2(m, {KernelKind::energy, KernelKind::prime}, STAGE2_1024);

  auto tuned = run(m);
  ASSERT_TRUE(tuned.ok()) << tuned.error().chain();
  EXPECT_EQ(tuned->variant, c.taken ? "prime" : "energy");
  // Refused, the result keeps energy's first-run 100.
  EXPECT_EQ(tuned->mhs, c.taken ? c.recorded : 100.0);

  // fast120 is confirmed as fast86 was, then prime runs, energy is re-run, and prime runs again;
  // prime is measured twice even when its first run is slower.
  std::vector<MeasureCall> expected = {stage1(KernelKind::energy, G120_1024), stage1(KernelKind::compact, G120_256),
                                       stage1(KernelKind::fast120, G120_256), stage1(KernelKind::energy, G120_1024),
                                       stage1(KernelKind::fast120, G120_256), stage1(KernelKind::prime, G120_1024),
                                       stage1(KernelKind::energy, G120_1024), stage1(KernelKind::prime, G120_1024)};
  for (const Geometry& g : STAGE2_1024) expected.push_back(stage2(c.taken ? KernelKind::prime : KernelKind::energy, g));
  EXPECT_THAT(m.calls, ElementsAreArray(expected));

  // The first six lines hold only first runs, fast120's refusal and prime's outcome, so energy's
  // re-runs and fast120's second run print nothing before them; when prime is taken the outcome
  // line shows its second run.
  std::vector<std::string> stage1_lines(lines.begin(), lines.begin() + 6);
  // Variant names are padded to seven characters plus a space, and rates print with one decimal.
  const std::string first = fmt::format("[tune] GPU0 prime   64×1024×2 : {:.1f} MH/s", c.prime);
  const std::string outcome = c.taken ? fmt::format("[tune] GPU0 prime   64×1024×2 : {:.1f} MH/s", c.prime_again)
                                      : "[tune] GPU0 prime: slower on this card; keeping energy";
  EXPECT_THAT(stage1_lines,
              ElementsAre("[tune] GPU0 energy  64×1024×2 : 100.0 MH/s", "[tune] GPU0 compact 256×256×2 : 90.0 MH/s",
                          "[tune] GPU0 fast120 256×256×2 : 101.0 MH/s",
                          "[tune] GPU0 fast120: repeatable +2% not confirmed; keeping energy", first, outcome));
}

INSTANTIATE_TEST_SUITE_P(Rules, AutotunePrime,
                         ::testing::Values(PrimeCase{"at_98_and_99_is_taken_at_98", 100, 98, 99, true, 98},
                                           PrimeCase{"at_97_and_98_is_not", 100, 97, 98, false, 0},
                                           PrimeCase{"better_run_may_be_the_first", 100, 99, 97, true, 97},
                                           PrimeCase{"faster_prime", 100, 120, 130, true, 120},
                                           PrimeCase{"only_the_fresh_best_counts", 50, 60, 60, true, 60},
                                           PrimeCase{"zero_second_run", 100, 200, 0, false, 0},
                                           PrimeCase{"nan_rerun_of_best", NaN, 200, 200, false, 0}),
                         test::ByName());

// ---- forced variant, user geometry, stage 2 ---------------------------

TEST_F(AutotuneTest, ForcedVariantIsMeasuredAloneThenItsGeometriesEachAgainstTheLatestBest) {
  // Forcing fast120 skips every other variant and any confirmation: one stage-1 run at its
  // default, then each stage-2 geometry must beat the latest best by more than 0.3 % to replace
  // it.
  ScriptedMeasure m;
  const std::vector<Geometry> fast120_stage2 = STAGE2_T256;
  m.rates(KernelKind::fast120, {100});
  const double stage2_rates[] = {100.2, 100.4, 100.7, 101.0, 50.0};
  // One run per geometry is scripted, as stage 2 measures each shape once.
  for (size_t i = 0; i < fast120_stage2.size(); ++i) m.rates(KernelKind::fast120, fast120_stage2[i], {stage2_rates[i]});

  auto tuned = run(m, KernelKind::fast120);
  ASSERT_TRUE(tuned.ok()) << tuned.error().chain();
  // 100.2 is within 0.3 %; 100.4 wins; 100.7 does not beat 100.4 by 0.3 %; 101 does.
  EXPECT_EQ(*tuned, (Tuning{"fast120", 128, 256, 4, 101.0, tuned->measured, std::string(PROGRAM_VERSION)}));

  std::vector<MeasureCall> expected = {stage1(KernelKind::fast120, G120_256)};
  for (const Geometry& g : fast120_stage2) expected.push_back(stage2(KernelKind::fast120, g));
  EXPECT_THAT(m.calls, ElementsAreArray(expected));
  // One stage-1 line and five stage-2 lines; lines[1] is the first stage-2 shape, 128×256×2, at
  // 100.2.
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "[tune] GPU0 fast120 128×256×2 : 100.2 MH/s");
}

// A forced prime keeps its single stage-1 run, 80, without the second run and energy comparison it
// needs under auto, then goes through stage 2.
TEST_F(AutotuneTest, ForcedPrimeIsNotReMeasured) {
  ScriptedMeasure m;
  m.rates(KernelKind::prime, {80});
  slow_stage2(m, {KernelKind::prime}, STAGE2_1024);
  auto tuned = run(m, KernelKind::prime);
  ASSERT_TRUE(tuned.ok()) << tuned.error().chain();
  EXPECT_EQ(tuned->variant, "prime");
  EXPECT_EQ(tuned->mhs, 80.0);
  EXPECT_EQ(m.calls.size(), 1u + STAGE2_1024.size());
}

// measured reads "unix <seconds> on <device name>"; the seconds must lie between clock readings
// taken before and after the run, and version must be PROGRAM_VERSION.
TEST_F(AutotuneTest, ResultRecordsWhenAndWhere) {
  ScriptedMeasure m;
  m.rates(KernelKind::energy, {100});
  slow_stage2(m, {KernelKind::energy}, STAGE2_1024);
  const auto before =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto tuned = run(m, KernelKind::energy);
  const auto after =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(tuned.ok());
  long long at = -1;
  char name[64] = {};
  // %63[^\n] stops one short of the 64-byte buffer, leaving room for the terminating zero; both
  // fields must be filled.
  ASSERT_EQ(std::sscanf(tuned->measured.c_str(), "unix %lld on %63[^\n]", &at, name), 2) << tuned->measured;
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  EXPECT_STREQ(name, "GPU under test");
  EXPECT_EQ(tuned->version, PROGRAM_VERSION);
}

class AutotuneOn89 : public AutotuneTest {
 protected:
  qtc_sim::SimConfig sim_config() const override { return test::sim_devices({test::SM89}); }
};

// With a user geometry there is no stage 2, and the result keeps the user's blocks, threads and
// iterations as given.
TEST_F(AutotuneOn89, UserGeometrySkipsVariantsThatCannotRunItAndStageTwo) {
  // --threads 512 under auto: energy (256), compact (256) and fast89 (128)
  // cannot launch it; hb89 is measured alone and needs no confirmation.
  ScriptedMeasure m;
  m.rates(KernelKind::hb89, {42});
  const Geometry user{256, 512, 2};
  auto tuned = run(m, std::nullopt, user);
  ASSERT_TRUE(tuned.ok()) << tuned.error().chain();
  EXPECT_EQ(*tuned, (Tuning{"hb89", 256, 512, 2, 42.0, tuned->measured, std::string(PROGRAM_VERSION)}));
  EXPECT_THAT(m.calls, ElementsAre(stage1(KernelKind::hb89, user)));
  EXPECT_THAT(lines, ElementsAre("[tune] GPU0 hb89    256×512×2 : 42.0 MH/s"));
}

TEST_F(AutotuneOn89, UserGeometryIsUsedForEveryCandidate) {
  // hb89 confirms against energy, then fast89 against hb89, all at the
  // given geometry; no stage 2.
  ScriptedMeasure m;
  const Geometry user{100, 128, 3};
  m.rates(KernelKind::energy, {10, 10}).rates(KernelKind::compact, {5});
  // hb89's third 11 is the fresh run of the best taken when fast89 challenges; fast89 beats 11
  // with 20 and 21 and records its first run, 20.
  m.rates(KernelKind::hb89, {11, 11, 11}).rates(KernelKind::fast89, {20, 21});
  auto tuned = run(m, std::nullopt, user);
  ASSERT_TRUE(tuned.ok()) << tuned.error().chain();
  EXPECT_EQ(*tuned, (Tuning{"fast89", 100, 128, 3, 20.0, tuned->measured, std::string(PROGRAM_VERSION)}));
  // Each later candidate is measured as: its first run, a fresh run of the current best, then its
  // second run.
  EXPECT_THAT(m.calls, ElementsAre(stage1(KernelKind::energy, user), stage1(KernelKind::compact, user),
                                   stage1(KernelKind::hb89, user), stage1(KernelKind::energy, user),
                                   stage1(KernelKind::hb89, user), stage1(KernelKind::fast89, user),
                                   stage1(KernelKind::hb89, user), stage1(KernelKind::fast89, user)));
}

// ---- failures ---------------------------------------------------------

TEST_F(AutotuneOn86, FirstRunFailureNamesTheVariant) {
  ScriptedMeasure m;
  // fail_call counts calls from one: call 3 is fast86's first run, and that failure is wrapped
  // with the variant's name.
  m.rates(KernelKind::energy, {100}).rates(KernelKind::compact, {90}).fail_call(3, "GPU 0 [fast86]: boom");
  auto tuned = run(m);
  ASSERT_FALSE(tuned.ok());
  EXPECT_EQ(tuned.error().chain(), "mesure du noyau fast86: GPU 0 [fast86]: boom");
}

TEST_F(AutotuneOn86, ReMeasurementFailureIsReturnedAsIs) {
  ScriptedMeasure m;
  m.rates(KernelKind::energy, {100}).rates(KernelKind::compact, {90}).rates(KernelKind::fast86, {120});
  // Call 4 is energy's re-run; failures in re-runs and in stage 2 come back unwrapped.
  m.fail_call(4, "boom");
  auto tuned = run(m);
  ASSERT_FALSE(tuned.ok());
  EXPECT_EQ(tuned.error().chain(), "boom");
}

TEST_F(AutotuneOn86, StageTwoFailureIsReturnedAsIs) {
  ScriptedMeasure m;
  m.rates(KernelKind::energy, {100});
  // With energy forced, call 2 is the first stage-2 geometry.
  m.fail_call(2, "boom");
  auto tuned = run(m, KernelKind::energy);
  ASSERT_FALSE(tuned.ok());
  EXPECT_EQ(tuned.error().chain(), "boom");
}

TEST_F(AutotuneOn86, NothingMeasurableFails) {
  ScriptedMeasure m;
  // No 8.6 candidate can launch 512 threads, so the tuner fails before measuring anything.
  auto tuned = run(m, std::nullopt, Geometry{256, 512, 2});
  ASSERT_FALSE(tuned.ok());
  EXPECT_EQ(tuned.error().chain(), "aucun noyau mesuré");
  EXPECT_TRUE(m.calls.empty());
}

TEST_F(AutotuneOn86, ForcedVariantBeyondItsBlockSizeFails) {
  ScriptedMeasure m;
  // compact cannot launch 1024 threads, and a forced variant that cannot run the user's geometry
  // fails with the same error.
  auto tuned = run(m, KernelKind::compact, Geometry{8, 1024, 1});
  ASSERT_FALSE(tuned.ok());
  EXPECT_EQ(tuned.error().chain(), "aucun noyau mesuré");
}

class AutotuneQueryFails : public AutotuneTest {
 protected:
  qtc_sim::SimConfig sim_config() const override {
    auto config = test::sim_devices({test::SM86});
    // The simulated device fails cudaDeviceGetAttribute with error 101, and the tuner returns that
    // code before measuring anything.
    config.faults = {{"cudaDeviceGetAttribute", 1, 101}};
    return config;
  }
};

TEST_F(AutotuneQueryFails, CandidateListFailureIsReturned) {
  ScriptedMeasure m;
  auto tuned = run(m);
  ASSERT_FALSE(tuned.ok());
  EXPECT_EQ(tuned.error().chain(), "CUDA capability query failed: 101");
  EXPECT_TRUE(m.calls.empty());
}

// ---- stage-2 geometry lists -------------------------------------------

struct Stage2Case {
  const char* name;
  qtc_sim::DeviceSpec device;
  KernelKind kind;
  int sm_count;
  std::vector<Geometry> expected;
};

// The simulated device comes from the case itself, so each row is checked against its own
// architecture.
class Stage2Geometries : public test::SimDeviceTest, public ::testing::WithParamInterface<Stage2Case> {
 protected:
  qtc_sim::SimConfig sim_config() const override { return test::sim_devices({GetParam().device}); }
};

// Block counts scale per SM by sm_count: on 2 SMs the T256 list gives 64, 128, 256, 64 and 256
// blocks per SM, so 1100 SMs give 70400, 140800 and 281600 blocks; fast89 starts at 84 per SM
// instead, and a zero count is treated as one.
TEST_P(Stage2Geometries, ListsTheVariantsShapes) {
  const Stage2Case& c = GetParam();
  EXPECT_THAT(stage2_geometries(c.kind, 0, c.sm_count), ElementsAreArray(c.expected));
}

// Rows over the limb limit drop shapes whose blocks × threads × iters exceed 2^26 = 67,108,864:
// 64000×1024×1 = 65,536,000 stays while 32000×1024×4 = 131,072,000 goes; compact on 1100 SMs keeps
// only 70400×256×2 = 36,044,800, while fast86 keeps all five.
INSTANTIATE_TEST_SUITE_P(
    Table, Stage2Geometries,
    ::testing::Values(
        Stage2Case{"energy_on_120", test::SM120, KernelKind::energy, 2, STAGE2_1024},
        // 1000 SMs: 32000×1024×4 and 128000×256×4 exceed 2^26 nonces.
        Stage2Case{"prime_on_120_over_the_limb_limit",
                   test::SM120,
                   KernelKind::prime,
                   1000,
                   {{64000, 1024, 1}, {128000, 256, 2}, {64000, 256, 2}}},
        Stage2Case{"energy_below_120", test::SM86, KernelKind::energy, 2, STAGE2_T256},
        Stage2Case{"compact", test::SM120, KernelKind::compact, 2, STAGE2_T256},
        Stage2Case{"compact_over_the_limb_limit", test::SM86, KernelKind::compact, 1100, {{70400, 256, 2}}},
        Stage2Case{"fast86_has_no_limb_limit",
                   test::SM86,
                   KernelKind::fast86,
                   1100,
                   {{70400, 256, 2}, {140800, 256, 4}, {281600, 256, 2}, {70400, 256, 4}, {281600, 256, 4}}},
        Stage2Case{"hb89", test::SM89, KernelKind::hb89, 3, {{96, 1024, 1}, {192, 1024, 2}, {384, 1024, 1}}},
        Stage2Case{"fast89_uses_84_per_sm",
                   test::SM89,
                   KernelKind::fast89,
                   2,
                   {{168, 128, 2}, {336, 128, 4}, {672, 128, 2}, {168, 128, 4}, {672, 128, 4}}},
        Stage2Case{"zero_sms_count_as_one",
                   test::SM120,
                   KernelKind::fast120,
                   0,
                   {{64, 256, 2}, {128, 256, 4}, {256, 256, 2}, {64, 256, 4}, {256, 256, 4}}}),
    test::ByName());

}  // namespace
}  // namespace aza
