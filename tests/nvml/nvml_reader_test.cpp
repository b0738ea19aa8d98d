// The NVML power reader on the simulated platform.
//
// Whether NVML is usable is decided once per process, so every scenario runs
// in a fresh process of its own (a death test in the re-executing style):
// the verdict of one scenario can never leak into the next, however the
// tests are run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "qtc_nvml_table.h"
#include "qtc_nvml.h"
#include "qtc_cuda.h"
#include "qtc_sim_config.h"

namespace aza::test {
namespace {

struct Reading {
  int status = -7;
  uint32_t power = 11;
  uint32_t limit = 22;
  uint32_t clock = 33;
};

Reading read(int device) {
  Reading r;
  r.status = qtc_nvml_read(device, &r.power, &r.limit, &r.clock);
  return r;
}

// Outputs untouched by a failed read.
void expect_failed(const Reading& r, const char* what) {
  EXPECT_EQ(r.status, -1) << what;
  EXPECT_EQ(r.power, 11u) << what;
  EXPECT_EQ(r.limit, 22u) << what;
  EXPECT_EQ(r.clock, 33u) << what;
}

void expect_reading(const Reading& r, uint32_t power, uint32_t limit, uint32_t clock, const char* what) {
  EXPECT_EQ(r.status, 0) << what;
  EXPECT_EQ(r.power, power) << what;
  EXPECT_EQ(r.limit, limit) << what;
  EXPECT_EQ(r.clock, clock) << what;
}

// Configures the simulation from the environment the way the real binary
// would see it, with `faults` added.
void configure_from_environment(const char* nvml, const char* reading, const char* faults) {
  if (nvml) setenv("QTC_SIM_NVML", nvml, 1);
  if (reading) setenv("QTC_SIM_NVML_READING", reading, 1);
  if (faults) setenv("QTC_SIM_FAULTS", faults, 1);
  setenv("QTC_SIM_DEVICES", "8.6:2,12.0:4", 1);
  auto config = qtc_sim::config_from_environment();
  ASSERT_TRUE(config) << config.error().chain();
  qtc_sim::configure(*config);
}

void exit_with_verdict() { std::exit(::testing::Test::HasFailure() ? 1 : 0); }

class NvmlReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(NvmlReaderTest, ReadsTheDevicesThroughTheirBusIdsAndSurvivesPerCallFailures) {
  EXPECT_EXIT(
      {
        // Numbered calls fail on purpose: the 2nd limit, the 3rd clock, the
        // 4th power reading and the 5th bus-id lookup.
        configure_from_environment("1", "95000,250000,2100",
                                   "nvmlDeviceGetEnforcedPowerLimit@2=999,nvmlDeviceGetClockInfo@3=999,"
                                   "nvmlDeviceGetPowerUsage@4=999,nvmlDeviceGetHandleByPciBusId_v2@5=6");
        const uint64_t asked = qtc_nvml_table_requests();
        expect_reading(read(0), 95000, 250000, 2100, "first read");
        expect_reading(read(1), 95000, 0, 2100, "an unreadable limit reads as 0");
        expect_reading(read(0), 95000, 250000, 0, "an unreadable clock reads as 0");
        expect_failed(read(1), "a failed power reading");
        expect_failed(read(0), "a device NVML does not know");
        expect_failed(read(5), "a device the runtime does not know");
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "the failed bus-id lookup left a last error behind";
        expect_reading(read(1), 95000, 250000, 2100, "later calls try again");
        EXPECT_EQ(qtc_nvml_table_requests() - asked, 1u) << "the library is looked for once";
        exit_with_verdict();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(NvmlReaderTest, AZeroPowerDrawIsAReadingNotAFailure) {
  EXPECT_EXIT(
      {
        configure_from_environment("1", "0,180000,1500", "");
        expect_reading(read(1), 0, 180000, 1500, "zero draw");
        exit_with_verdict();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(NvmlReaderTest, WithoutNvmlEveryReadFailsAndTheLibraryIsLookedForOnce) {
  EXPECT_EXIT(
      {
        configure_from_environment("0", nullptr, "");
        const uint64_t asked = qtc_nvml_table_requests();
        expect_failed(read(0), "first read");
        expect_failed(read(1), "second read");
        // Final for the run, even if the library would now be found.
        configure_from_environment("1", nullptr, "");
        expect_failed(read(0), "after NVML appeared");
        EXPECT_EQ(qtc_nvml_table_requests() - asked, 1u);
        exit_with_verdict();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(NvmlReaderTest, AFailedInitialisationIsFinalAndNotRetried) {
  EXPECT_EXIT(
      {
        // Only the first initialisation fails: a second attempt would succeed
        // and turn the later reads into readings.
        configure_from_environment("1", nullptr, "nvmlInit_v2@1=999");
        const uint64_t asked = qtc_nvml_table_requests();
        expect_failed(read(0), "first read");
        expect_failed(read(0), "second read");
        expect_failed(read(1), "other device");
        EXPECT_EQ(qtc_nvml_table_requests() - asked, 1u);
        exit_with_verdict();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(NvmlReaderTest, MissingOutputsAreRefusedWithoutLookingForTheLibrary) {
  EXPECT_EXIT(
      {
        configure_from_environment("1", nullptr, "");
        const uint64_t asked = qtc_nvml_table_requests();
        uint32_t value = 5;
        EXPECT_EQ(qtc_nvml_read(0, nullptr, &value, &value), -1);
        EXPECT_EQ(value, 5u);
        EXPECT_EQ(qtc_nvml_table_requests() - asked, 0u);
        Reading r = read(0);
        EXPECT_EQ(r.status, 0);
        exit_with_verdict();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace aza::test
