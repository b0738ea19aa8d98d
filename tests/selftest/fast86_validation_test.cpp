// The fast86 validation before mining. It leaves process-wide traces
// (`fast86_disabled`), so it has an executable of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gpu/device_info.h"
#include "host_engine.h"
#include "selftest/selftest_paths.h"
#include "selftest_test_support.h"
#include "sim_devices.h"

namespace aza {
namespace {

using test::capture;
using test::host_engine_factory;
using test::HostEngineFaults;
using testing::HasSubstr;

// Every validation below uses this geometry, except the default-geometry case, which passes {}.
const GeometryOptions SMALL{1, 32, 2};

class Fast86Validation : public test::SimMachine {};

// With no forced kernel, only GPU0 prints a validation line, so GPUs 1 and 2 are passed over. The
// result is a success with nothing on stderr and fast86 left enabled.
TEST_F(Fast86Validation, AutoValidatesOnlyTheGpusThatWouldRunIt) {
  const std::vector<int> gpus{1, 0, 2};
  Status status;
  const auto out = capture([&] { status = validate_fast86(gpus, std::nullopt, SMALL, host_engine_factory()); });
  ASSERT_TRUE(status.ok()) << status.error().chain();
  EXPECT_THAT(out.out, testing::StartsWith("GPU0: validating fast86 before mining\n"
                                           "  [1] host qp-poseidon-core 3.1.0       : 4096/4096 OK\n"));
  EXPECT_THAT(out.out, testing::Not(HasSubstr("GPU1:")));
  EXPECT_THAT(out.out, testing::Not(HasSubstr("GPU2:")));
  EXPECT_EQ(out.err, "");
  EXPECT_FALSE(fast86_disabled(0));
}

// Forcing fast86 validates GPU1, which the automatic choice above skipped.
TEST_F(Fast86Validation, ForcedFast86IsValidatedOnAnSm89Gpu) {
  const std::vector<int> gpus{1};
  Status status;
  const auto out = capture([&] { status = validate_fast86(gpus, KernelKind::fast86, SMALL, host_engine_factory()); });
  ASSERT_TRUE(status.ok()) << status.error().chain();
  EXPECT_THAT(out.out, testing::StartsWith("GPU1: validating fast86 before mining\n"));
}

// Forcing a kernel other than fast86 succeeds and prints nothing.
TEST_F(Fast86Validation, OtherForcedKernelsValidateNothing) {
  const std::vector<int> gpus{0};
  const auto out =
      capture([&] { EXPECT_TRUE(validate_fast86(gpus, KernelKind::energy, SMALL, host_engine_factory()).ok()); });
  EXPECT_EQ(out.out, "");
}

// The factory records the capacity and kind it is given, then fails with "probe". Validation
// therefore stops at its first engine, and the error gains the "fast86 validation failed: "
// prefix.
TEST_F(Fast86Validation, DefaultGeometryIs128BlocksOf256ThreadsPerMultiprocessor) {
  use({{8, 6, 3}});
  const std::vector<int> gpus{0};
  uint32_t cap = 0;
  KernelKind kind = KernelKind::energy;
  Status status;
  capture([&] {
    status = validate_fast86(gpus, KernelKind::fast86, {},
                             [&](int, uint32_t c, KernelKind k) -> Result<std::unique_ptr<SelftestEngine>> {
                               cap = c;
                               kind = k;
                               return Error("probe");
                             });
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "fast86 validation failed: probe");
  // With the device given to use(), the default geometry gives a capacity of 3*128*256*2 = 196608.
  EXPECT_EQ(cap, 3u * 128 * 256 * 2);
  EXPECT_EQ(kind, KernelKind::fast86);
}

// A forced fast86 that fails ends start-up with an error. It neither disables fast86 nor writes to
// stderr.
TEST_F(Fast86Validation, AForcedFailureEndsStartUp) {
  HostEngineFaults faults;
  faults.bad_full_hash = {17};
  const std::vector<int> gpus{0};
  Status status;
  const auto out =
      capture([&] { status = validate_fast86(gpus, KernelKind::fast86, SMALL, host_engine_factory(faults)); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "fast86 validation failed: selftest 2 : 1 hash(s) GPU faux");
  EXPECT_EQ(out.err, "");
  EXPECT_FALSE(fast86_disabled(0));
}

// The simulated attribute query returns 101. The error is reported as is, without the validation
// prefix.
TEST_F(Fast86Validation, ACapabilityQueryFailureEndsStartUp) {
  use(three_generations(), {{"cudaDeviceGetAttribute", 1, 101}});
  const std::vector<int> gpus{0};
  const auto status = validate_fast86(gpus, std::nullopt, SMALL, host_engine_factory());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "CUDA capability query failed: 101");
}

// Last: it disables fast86 on device 0 for the rest of the process.
TEST_F(Fast86Validation, UnderAutoAFailureDisablesFast86AndStartUpGoesOn) {
  // Device 0 is listed twice, so it is validated twice, and stderr gets the same line twice.
  use({{8, 6, 1}, {8, 6, 1}});
  HostEngineFaults faults;
  faults.full_hash_error = true;
  const std::vector<int> gpus{0, 0};
  Status status;
  const auto out = capture([&] { status = validate_fast86(gpus, std::nullopt, SMALL, host_engine_factory(faults)); });
  ASSERT_TRUE(status.ok()) << status.error().chain();
  // Only the outermost message, once per failed validation.
  const std::string line =
      "GPU0: fast86 disabled after failed validation: GPU 0 [fast86]: qtc_hash_full: "
      "cudaStreamSynchronize(c->stream): unspecified launch failure\n";
  EXPECT_EQ(out.err, line + line);
  EXPECT_TRUE(fast86_disabled(0));
  EXPECT_FALSE(fast86_disabled(1));

  // Mining goes on without it: the candidates, hence the preflight and the
  // tuning, leave fast86 out on that GPU only.
  EXPECT_EQ(*candidate_kinds(0), (std::vector<KernelKind>{KernelKind::energy, KernelKind::compact}));
  EXPECT_EQ(*candidate_kinds(1),
            (std::vector<KernelKind>{KernelKind::energy, KernelKind::compact, KernelKind::fast86}));
  Status preflight;
  // The preflight on device 0 now runs compact and never names fast86.
  const auto replay =
      capture([&] { preflight = vector_preflight(0, test::builtin_vectors(2), SMALL, host_engine_factory()); });
  ASSERT_TRUE(preflight.ok()) << preflight.error().chain();
  EXPECT_THAT(replay.out, HasSubstr("GPU0: selftest 2 vectors [compact]"));
  EXPECT_THAT(replay.out, testing::Not(HasSubstr("[fast86]")));
}

}  // namespace
}  // namespace aza
