// The device steps of start-up: option checks, device count, GPU list, the
// per-GPU lines and capability checks, then the self-test mode or the fast86
// validation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/startup_devices.h"
#include "case_name.h"
#include "host_engine.h"
#include "selftest_test_support.h"
#include "sim_devices.h"

namespace aza {
namespace {

using test::capture;
using test::host_engine_factory;
using testing::HasSubstr;

// The smallest option set that passes every check. Each refusal case changes one field of it, so
// the error seen comes from that change alone. 32 threads lies inside the 1 to 1024 range that the
// option check allows.
Cli base_cli() {
  Cli cli;
  cli.kernel = "auto";
  cli.blocks = 1;
  cli.threads = 32;
  cli.iters = 2;
  return cli;
}

// One refused start-up. edit is applied to base_cli, and message is the whole error chain
// expected. logs_gpu_lines says whether the per-GPU lines were printed before the refusal; that
// happens only for the capability checks, which run after those lines.
struct Refusal {
  std::string name;
  std::function<void(Cli&)> edit;
  std::string message;
  bool logs_gpu_lines = false;
};

// Lets googletest print a case by its name alone, since the std::function member has no readable
// form.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class StartupRefusals : public test::SimMachine, public testing::WithParamInterface<Refusal> {};

// Every refusal stops before any hashing, so the host engine's hash_full count must stay at zero.
TEST_P(StartupRefusals, FailWithTheirMessage) {
  const Refusal& c = GetParam();
  Cli cli = base_cli();
  c.edit(cli);
  // Starts as a success, so the assertion below passes only if prepare_devices itself returns an
  // error.
  Result<DeviceSetup> setup = DeviceSetup{};
  test::HostEngineCalls calls;
  const auto out = capture([&] { setup = prepare_devices(cli, host_engine_factory({}, &calls)); });
  ASSERT_FALSE(setup.ok());
  EXPECT_EQ(setup.error().chain(), c.message);
  EXPECT_EQ(out.out.find("GPU0 : ") != std::string::npos, c.logs_gpu_lines) << out.out;
  EXPECT_EQ(calls.hash_full, 0);
}

// Cases without a gpu_list check every GPU, and GPU 0 (8.6) is the first to fail. Named kernels
// are matched ignoring case and surrounding space, as " PRIME " shows, but auto must be exact.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartupRefusals,
    testing::Values(
        Refusal{"blocks_0", [](Cli& c) { c.blocks = 0; }, "--blocks/--threads (≤1024)/--iters must be > 0"},
        Refusal{"threads_0", [](Cli& c) { c.threads = 0; }, "--blocks/--threads (≤1024)/--iters must be > 0"},
        Refusal{"threads_1025", [](Cli& c) { c.threads = 1025; }, "--blocks/--threads (≤1024)/--iters must be > 0"},
        Refusal{"iters_0", [](Cli& c) { c.iters = 0; }, "--blocks/--threads (≤1024)/--iters must be > 0"},
        // 1024 threads pass the option check; the list check comes next.
        Refusal{"threads_1024",
                [](Cli& c) {
                  // 1024 is the top of the allowed range, so the failure has to come from GPU 7,
                  // which is past the three simulated GPUs.
                  c.threads = 1024;
                  c.gpu_list = {{7}};
                },
                "GPU 7 inexistant (3 GPU CUDA)"},
        Refusal{"kernel_upper_auto", [](Cli& c) { c.kernel = "AUTO"; },
                "--kernel AUTO: expected auto, energy, compact, hb89, fast89, fast120, fast86 or prime"},
        Refusal{"kernel_spaced_auto", [](Cli& c) { c.kernel = " auto"; },
                "--kernel  auto: expected auto, energy, compact, hb89, fast89, fast120, fast86 or prime"},
        Refusal{"kernel_unknown", [](Cli& c) { c.kernel = "fast 86"; },
                "--kernel fast 86: expected auto, energy, compact, hb89, fast89, fast120, fast86 or prime"},
        Refusal{"list_out_of_range",
                [](Cli& c) {
                  // GPU 2 exists, so the error names 9, the listed index past the three GPUs.
                  c.gpu_list = {{2, 9}};
                },
                "GPU 9 inexistant (3 GPU CUDA)"},
        Refusal{"list_negative", [](Cli& c) { c.gpu_list = {{-1}}; }, "GPU -1 inexistant (3 GPU CUDA)"},
        Refusal{"hb89_on_86", [](Cli& c) { c.kernel = "hb89"; }, "this kernel requires an SM89 / RTX 40 GPU", true},
        Refusal{"fast89_on_120",
                [](Cli& c) {
                  // GPU 1 is 8.9 and passes, while GPU 2 is 12.0 and fails, so every listed GPU is
                  // checked, not only the first.
                  c.kernel = "fast89";
                  c.gpu_list = {{1, 2}};
                },
                "this kernel requires an SM89 / RTX 40 GPU"},
        Refusal{"fast120_on_89",
                [](Cli& c) {
                  // Reversed order: GPU 2 (12.0) passes and GPU 1 (8.9) fails, again as the second
                  // one listed.
                  c.kernel = "fast120";
                  c.gpu_list = {{2, 1}};
                },
                "fast120 requires an SM120 GPU"},
        Refusal{"fast86_on_120",
                [](Cli& c) {
                  c.kernel = "fast86";
                  c.gpu_list = {{2}};
                },
                "fast86 requires SM86 (SM89 allowed for compatibility tests)"},
        Refusal{"prime_on_86", [](Cli& c) { c.kernel = " PRIME "; }, "prime requires an SM120 GPU", true}),
    test::ByName());

class Startup : public test::SimMachine {};

TEST_F(Startup, NoDeviceAndAFailingCount) {
  use(std::vector<qtc_sim::DeviceSpec>{});
  Cli cli = base_cli();
  // Like the real runtime, the simulation reports an empty machine as an error.
  EXPECT_EQ(prepare_devices(cli, host_engine_factory()).error().chain(),
            "cudaGetDeviceCount: no CUDA-capable device is detected");
  // Three GPUs again, but the first cudaGetDeviceCount call returns 35,
  // cudaErrorInsufficientDriver, and the runtime's text for that code becomes the error.
  use(three_generations(), {{"cudaGetDeviceCount", 1, 35}});
  EXPECT_EQ(prepare_devices(cli, host_engine_factory()).error().chain(),
            "cudaGetDeviceCount: CUDA driver version is insufficient for CUDA runtime version");
}

TEST_F(Startup, ACapabilityQueryFailureForAForcedKernel) {
  // The first cudaDeviceGetAttribute call returns 101. A forced kernel needs the compute
  // capability, so start-up stops and reports the raw code rather than its text.
  use(three_generations(), {{"cudaDeviceGetAttribute", 1, 101}});
  Cli cli = base_cli();
  cli.kernel = "fast89";
  EXPECT_EQ(prepare_devices(cli, host_engine_factory()).error().chain(), "CUDA capability query failed: 101");
}

TEST_F(Startup, SelftestRunsWithoutAddressAndEndsTheRun) {
  test::TempDir dir;
  Cli cli = base_cli();
  // Two built-in vectors in the file format, so the selftest line reports 2 vectors.
  cli.selftest = dir.write("v.txt", test::vector_text(test::builtin_vectors(2)));
  // This file is never created, so the run succeeds only if self-test mode leaves --vectors
  // unread.
  cli.vectors = (dir.path() / "never-read.txt").string();
  // Case and a trailing space are tolerated for a named kernel, which still resolves to energy.
  cli.kernel = "Energy ";
  ASSERT_FALSE(cli.address);
  Result<DeviceSetup> setup = DeviceSetup{};
  const auto out = capture([&] { setup = prepare_devices(cli, host_engine_factory()); });
  ASSERT_TRUE(setup.ok()) << setup.error().chain();
  EXPECT_TRUE(setup->selftest_done);
  EXPECT_EQ(setup->kernel, KernelKind::energy);
  // The per-GPU lines come in device order, each with its SM count and capability, directly before
  // the selftest line.
  EXPECT_THAT(out.out, testing::ContainsRegex("^GPU0 : .* \\(1 SM, cc 8\\.6\\)\nGPU1 : .* \\(1 SM, cc 8\\.9\\)\n"
                                              "GPU2 : .* \\(1 SM, cc 12\\.0\\)\nselftest: 2 vectors"));
  // Self-test mode replaces the fast86 validation rather than adding to it.
  EXPECT_THAT(out.out, testing::Not(HasSubstr("validating fast86")));
  EXPECT_THAT(out.out, testing::EndsWith("SELFTEST OK on 3 GPUs\n"));
}

TEST_F(Startup, WithoutSelftestFast86IsValidatedWhereItWouldRun) {
  Cli cli = base_cli();
  cli.gpu_list = {{0, 0, 2}};
  Result<DeviceSetup> setup = DeviceSetup{};
  const auto out = capture([&] { setup = prepare_devices(cli, host_engine_factory()); });
  ASSERT_TRUE(setup.ok()) << setup.error().chain();
  EXPECT_FALSE(setup->selftest_done);
  // The auto choice leaves no kernel fixed at this stage.
  EXPECT_FALSE(setup->kernel);
  // Duplicates in the list are kept, in the order given.
  EXPECT_EQ(setup->gpus, (std::vector<int>{0, 0, 2}));
  EXPECT_EQ(setup->geometry.threads, 32u);
  EXPECT_EQ(out.err, "");
  // Twice on device 0, listed twice; never on the 12.0 GPU.
  size_t validations = 0;
  // Counts each occurrence. Searching from at + 1 moves past the match just found.
  for (size_t at = out.out.find("GPU0: validating fast86 before mining"); at != std::string::npos;
       at = out.out.find("GPU0: validating fast86 before mining", at + 1)) {
    ++validations;
  }
  EXPECT_EQ(validations, 2u);
  EXPECT_THAT(out.out, testing::Not(HasSubstr("GPU2: validating")));
}

TEST_F(Startup, AnEmptyGpuListMeansEveryGpu) {
  Cli cli = base_cli();
  cli.kernel = "compact";
  // An explicitly empty list, as opposed to an unset one, selects all three GPUs.
  cli.gpu_list = std::vector<int32_t>{};
  Result<DeviceSetup> setup = DeviceSetup{};
  capture([&] { setup = prepare_devices(cli, host_engine_factory()); });
  ASSERT_TRUE(setup.ok()) << setup.error().chain();
  EXPECT_EQ(setup->gpus, (std::vector<int>{0, 1, 2}));
}

TEST(KernelChoice, AutoOnlyExactlyVariantsLeniently) {
  // Only the exact word auto gives the empty choice. Other names are trimmed and matched ignoring
  // case, and e alone resolves to energy. Auto and the empty string are errors.
  EXPECT_EQ(*settle_kernel_choice("auto"), KernelChoice{});
  EXPECT_EQ(*settle_kernel_choice(" FAST120\t"), KernelChoice{KernelKind::fast120});
  EXPECT_EQ(*settle_kernel_choice("e"), KernelChoice{KernelKind::energy});
  EXPECT_FALSE(settle_kernel_choice("Auto").ok());
  EXPECT_FALSE(settle_kernel_choice("").ok());
}

}  // namespace
}  // namespace aza
