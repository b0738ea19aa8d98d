// Start-up refusals through the real program: one "error: ..." line on
// standard error, exit status 1, and nothing mined.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"
#include "e2e_support.h"

namespace aza::e2e {
namespace {

// One refusal scenario, built positionally: the case name, options appended after the fixed pool
// options, environment entries that override the simulated-device default, and the expected
// message without its "error: " prefix or newline.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string error_line;
  bool before_gpu_lines = false;  // refused before any "GPU{} : {}" line
};

// Valid user and developer addresses, so that a case carrying them is refused only for its own bad
// option.
const std::vector<std::string> ADDRESSES = {"--address", "qzUser", "--dev-address", "qzDev"};

// Takes the list by value and appends the addresses after the case's own options, e.g.
// {"--blocks", "0"} becomes {"--blocks", "0", "--address", "qzUser", "--dev-address", "qzDev"}.
std::vector<std::string> with_addresses(std::vector<std::string> args) {
  args.insert(args.end(), ADDRESSES.begin(), ADDRESSES.end());
  return args;
}

class StartupFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, OneErrorLineAndStatusOne) {
  const auto& c = GetParam();
  // The expected message for a blank developer address assumes AZA_DEV_ADDRESS_BUILT is empty;
  // with an address built in, such a case is skipped rather than failed.
  if (c.error_line.starts_with("dev address") && !std::string_view(AZA_DEV_ADDRESS_BUILT).empty()) {
    GTEST_SKIP() << "this build has a developer address compiled in";
  }
  TempDir work("startup");
  // No pool is needed: every refusal comes before the first request. The URL
  // points at a closed port anyway, so a run that got this far would fail
  // loudly rather than mine.
  std::vector<std::string> args = {"--pool", "http://127.0.0.1:9/", "--no-autotune"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // Two 8.9 GPUs: no fast86 validation before the later refusals, which keeps
  // each case to a fraction of a second.
  std::map<std::string, std::string> env = {{"QTC_SIM_DEVICES", "8.9:2,8.9:2"}};
  // Case entries replace the default by key: capability_mismatch makes device 1 an 8.6 part and
  // lists it first, and no_gpu sets an empty list so the runtime reports no device.
  for (const auto& [k, v] : c.env) env[k] = v;

  // Runs the simulated binary in the temporary directory until it exits, collecting its exit
  // status, standard output and standard error.
  const Finished run = run_to_end(AZA_SIM_BINARY, args, env, work.path());
  EXPECT_TRUE(run.status.exited);
  EXPECT_EQ(run.status.code, 1);
  // Standard error must be exactly that one line: no warning before it and no second line after
  // it.
  EXPECT_EQ(run.err, "error: " + c.error_line + "\n");
  EXPECT_EQ(run.out.find("submission:"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("DaveDavoz-AZA"), std::string::npos) << "no banner before a refusal\n" << run.out;
  // Flagged cases must print nothing at all on standard output; the others may list GPUs first,
  // but the two checks above still forbid any submission or banner.
  if (c.before_gpu_lines) {
    EXPECT_EQ(run.out, "");
  }
}

// Cases are named through test::ByName(); the range case relies on the two default devices, so
// ordinal 5 is out of range, and the capitals case shows that kernel names match case-sensitively.
INSTANTIATE_TEST_SUITE_P(
    Refusals, StartupFailure,
    testing::Values(
        FailureCase{"no_address", {"--dev-address", "qzDev"}, {}, "--address required (Quantus SS58 address)"},
        FailureCase{"bad_kernel",
                    with_addresses({"--kernel", "turbo"}),
                    {},
                    "--kernel turbo: expected auto, energy, compact, hb89, fast89, fast120, fast86 or prime",
                    true},
        FailureCase{"kernel_auto_in_capitals",
                    with_addresses({"--kernel", "AUTO"}),
                    {},
                    "--kernel AUTO: expected auto, energy, compact, hb89, fast89, fast120, fast86 or prime",
                    true},
        FailureCase{"threads_above_1024",
                    with_addresses({"--threads", "1025"}),
                    {},
                    "--blocks/--threads (≤1024)/--iters must be > 0",
                    true},
        FailureCase{"zero_blocks",
                    with_addresses({"--blocks", "0"}),
                    {},
                    "--blocks/--threads (≤1024)/--iters must be > 0",
                    true},
        FailureCase{
            "gpu_index_out_of_range", with_addresses({"--gpu-list", "0,5"}), {}, "GPU 5 inexistant (2 GPU CUDA)", true},
        FailureCase{"capability_mismatch",
                    with_addresses({"--kernel", "hb89", "--gpu-list", "1,0"}),
                    {{"QTC_SIM_DEVICES", "8.9:2,8.6:2"}},
                    "this kernel requires an SM89 / RTX 40 GPU"},
        FailureCase{"fast120_on_sm89", with_addresses({"--kernel", "fast120"}), {}, "fast120 requires an SM120 GPU"},
        // The runtime itself refuses to count when there is no device at all.
        FailureCase{"no_gpu",
                    with_addresses({}),
                    {{"QTC_SIM_DEVICES", ""}},
                    "cudaGetDeviceCount: no CUDA-capable device is detected",
                    true},
        FailureCase{"fee_period_150",
                    with_addresses({"--dev-fee-period-s", "150"}),
                    {},
                    "--dev-fee-period-s 150: the period must be a multiple of 100 s (dev window = period × 1/100 = "
                    "1% exactly)"},
        FailureCase{"fee_period_zero",
                    with_addresses({"--dev-fee-period-s", "0"}),
                    {},
                    "--dev-fee-period-s 0: the period must be a multiple of 100 s (dev window = period × 1/100 = "
                    "1% exactly)"},
        FailureCase{"dev_address_blank_and_not_built_in",
                    {"--address", "qzUser", "--dev-address", "   "},
                    {},
                    "dev address not configured (DEV_ADDRESS = « REPLACE_WITH_DEV_ADDRESS »): rebuild with the final "
                    "Quantus address in src/devfee, or pass it with --dev-address <SS58>"}),
    test::ByName());

}  // namespace
}  // namespace aza::e2e
