// run_selftest on the real kernel modules, running on simulated GPUs of the
// three generations: every variant must pass against the host hash, and a
// kernel gone wrong (a corrupted lane, a crashed or refused launch, a block
// size beyond the module's bounds) must be reported by the right stage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "case_name.h"
#include "common/hex.h"
#include "selftest/run_selftest.h"
#include "selftest_test_support.h"
#include "sim_devices.h"

namespace aza {
namespace {

using test::capture;
using testing::HasSubstr;

// Mixed jobs (several stage-3 groups), counter-layout vectors from the
// built-in set and limb-friendly ones.
std::vector<SelftestVector> mixed_vectors() {
  // Seven vectors in all: the three smallest hashes among the first 512 built-in ones, three
  // limb-style vectors from seed 77, and built-in vector 0 again. That count is why the stage
  // lines expect 7/7.
  auto vectors = test::smallest(test::builtin_vectors(512), 3);
  for (const auto& v : test::midrange_vectors(3, 77)) vectors.push_back(v);
  vectors.push_back(test::builtin_vectors(1)[0]);
  return vectors;
}

// One parameter: a single simulated device and the kernel variant run on it.
struct VariantCase {
  qtc_sim::DeviceSpec device;
  KernelKind kind;
};

// Prints the variant name and the device's major.minor, so gtest's failure messages name the case.
void PrintTo(const VariantCase& c, std::ostream* os) {
  *os << kind_name(c.kind) << " on " << c.device.major << "." << c.device.minor;
}

class RealVariants : public test::SimMachine, public testing::WithParamInterface<VariantCase> {};

// The simulator holds only this case's device, so GPU 0 is that device. The grid 4, 32, 2
// reappears as 4×32×2 in the output, and the live-count check after the run proves the engine
// released every simulated object it made.
TEST_P(RealVariants, PassEveryStageOnSmallGrids) {
  use({GetParam().device});
  const auto vectors = mixed_vectors();
  Status status;
  const auto out = capture([&] { status = run_selftest(0, vectors, 4, 32, 2, GetParam().kind); });
  ASSERT_TRUE(status.ok()) << status.error().chain() << "\n" << out.out;
  EXPECT_THAT(out.out, HasSubstr("[2] GPU full hash (5 permutations)   : 7/7 OK\n"));
  EXPECT_THAT(out.out, HasSubstr("[3] GPU mining path (midstate+P3+P4): 7/7 OK\n"));
  EXPECT_THAT(out.out, HasSubstr(" checks OK (grids 4×32×2"));
  EXPECT_EQ(qtc_sim::live_counts(), qtc_sim::LiveCounts{}) << "the self-test left its engine behind";
}

// Each generation runs with its candidates, plus fast86 on 8.9. Test names join the kind name and
// test::sm_name of the device.
INSTANTIATE_TEST_SUITE_P(
    Modules, RealVariants,
    testing::Values(VariantCase{{8, 6, 1}, KernelKind::energy}, VariantCase{{8, 6, 1}, KernelKind::compact},
                    VariantCase{{8, 6, 1}, KernelKind::fast86}, VariantCase{{8, 9, 1}, KernelKind::hb89},
                    VariantCase{{8, 9, 1}, KernelKind::fast89}, VariantCase{{8, 9, 1}, KernelKind::fast86},
                    VariantCase{{12, 0, 1}, KernelKind::energy}, VariantCase{{12, 0, 1}, KernelKind::fast120},
                    VariantCase{{12, 0, 1}, KernelKind::prime}),
    [](const auto& info) { return std::string(kind_name(info.param.kind)) + "_" + test::sm_name(info.param.device); });

// A real engine whose full-hash output has one lane of some vectors wrong.
class WrongLane final : public SelftestEngine {
 public:
  // Takes ownership of the real engine. bad holds indices of the 64-byte output records to corrupt
  // after each full hash.
  WrongLane(std::unique_ptr<SelftestEngine> inner, std::vector<size_t> bad)
      : inner_(std::move(inner)), bad_(std::move(bad)) {}
  // Every member but hash_full forwards to the real engine unchanged, so only stage 2's full-hash
  // results differ.
  KernelKind kind() const override { return inner_->kind(); }
  Status set_job(std::span<const uint8_t, 32> h, std::span<const uint8_t, 32> hi, std::span<const uint8_t, 32> b,
                 std::span<const uint8_t, 64> t) override {
    return inner_->set_job(h, hi, b, t);
  }
  Status launch(uint64_t s, uint32_t b, uint32_t t, uint32_t i, uint32_t buf) override {
    return inner_->launch(s, b, t, i, buf);
  }
  Status launch_limbs(const LimbBase& l, uint64_t s, uint32_t b, uint32_t t, uint32_t i, uint32_t buf) override {
    return inner_->launch_limbs(l, s, b, t, i, buf);
  }
  Result<BatchResult> collect(uint32_t buf) override { return inner_->collect(buf); }
  Status hash_full(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t n) override {
    auto s = inner_->hash_full(in, out, n);
    // Byte 64*k + 48 + 2 is the third byte of the 8-byte lane 6 of record k. For k = 2 that is
    // byte 178. The bit is flipped after the call, and the inner status is still returned.
    for (size_t k : bad_) out[64 * k + 8 * 6 + 2] ^= 0x40;  // lane 6
    return s;
  }
  Status mine_check(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t n) override {
    return inner_->mine_check(in, out, n);
  }

 private:
  std::unique_ptr<SelftestEngine> inner_;
  std::vector<size_t> bad_;
};

class RealFaults : public test::SimMachine {};

// Vectors 5 and 2 are corrupted, so stage 2 counts 5/7 and reports vector 2, the lowest index, as
// the first mismatch, even though 5 is listed first.
TEST_F(RealFaults, AWrongLaneFailsStageTwoWithTheFirstMismatch) {
  const auto vectors = mixed_vectors();
  Status status;
  const auto out = capture([&] {
    status = run_selftest(0, vectors, 4, 32, 2, KernelKind::energy,
                          [](int d, uint32_t cap, KernelKind k) -> Result<std::unique_ptr<SelftestEngine>> {
                            // The real engine is still built by make_gpu_selftest_engine. If
                            // building it fails, that error is returned as is instead of being
                            // wrapped.
                            auto real = make_gpu_selftest_engine(d, cap, k);
                            if (!real) return std::move(real).error();
                            return std::unique_ptr<SelftestEngine>(
                                std::make_unique<WrongLane>(std::move(real).value(), std::vector<size_t>{5, 2}));
                          });
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "selftest 2 : 2 hash(s) GPU faux");
  // The expected got line is the true hash with the same bit flipped at byte 50, which is lane 6's
  // third byte within the 64-byte hash.
  auto got = vectors[2].hash;
  got[50] ^= 0x40;
  EXPECT_THAT(out.out, HasSubstr("  [2] GPU full hash (5 permutations)   : 5/7 OK  <<< FAILED\n"
                                 "      first mismatch vector 2\n"
                                 "      got " +
                                 hex_encode(got) +
                                 "\n"
                                 "      exp " +
                                 hex_encode(vectors[2].hash) + "\n"));
  EXPECT_EQ(qtc_sim::live_counts(), qtc_sim::LiveCounts{});
}

// One launch fault: its case name, the variant, the error code the simulator injects at the kernel
// launch, and the error chains that are accepted.
struct LaunchFault {
  std::string name;
  KernelKind kind;
  int code;
  std::vector<std::string> messages;  // the error is one of these
};

void PrintTo(const LaunchFault& c, std::ostream* os) { *os << c.name; }

class RealLaunchFaults : public test::SimMachine, public testing::WithParamInterface<LaunchFault> {};

// The first kernel launch of a self-test is stage 2's full hash. A crashed
// kernel surfaces at whichever call after the launch first sees the fault.
TEST_P(RealLaunchFaults, EndStageTwoWithTheEngineError) {
  const LaunchFault& c = GetParam();
  // Only an 8.9 device is configured, with the fault on cudaLaunchKernel carrying this case's
  // code.
  use({{8, 9, 1}}, {{"cudaLaunchKernel", 1, c.code}});
  Status status;
  const auto out = capture([&] { status = run_selftest(0, test::builtin_vectors(4), 4, 32, 2, c.kind); });
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.error().chain(), testing::AnyOfArray(c.messages));
  // The stage-2 tally line is not printed at all when its engine call fails; the error ends the
  // run instead.
  EXPECT_THAT(out.out, testing::Not(HasSubstr("[2]")));
}

// Code 9 shows up as a refused launch with invalid configuration argument at cudaGetLastError.
// Code 719 shows up as an unspecified launch failure that any of three later calls may be first to
// report.
INSTANTIATE_TEST_SUITE_P(
    Sim, RealLaunchFaults,
    testing::Values(LaunchFault{"refused",
                                KernelKind::fast89,
                                9,
                                {"GPU 0 [fast89]: qtc_hash_full: cudaGetLastError(): invalid configuration argument"}},
                    LaunchFault{"crashed", KernelKind::compact, 719,
                                test::crashed_hash_full_errors("GPU 0 [compact]")}),
    test::ByName());

// Grid 1×512×1 with compact: stages 2 and 3 still pass both vectors, and only the launch-geometry
// check in stage 4 rejects the 512-thread blocks.
TEST_F(RealFaults, ABlockSizeBeyondTheModuleFailsStageFour) {
  Status status;
  const auto out = capture([&] { status = run_selftest(0, test::builtin_vectors(2), 1, 512, 1, KernelKind::compact); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "invalid launch geometry for compact");
  EXPECT_THAT(out.out, HasSubstr("[3] GPU mining path (midstate+P3+P4): 2/2 OK\n"));
}

}  // namespace
}  // namespace aza
