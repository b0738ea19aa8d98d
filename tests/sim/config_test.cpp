// Parsing of the QTC_SIM_* variables.
#include <gtest/gtest.h>

#include <map>

#include "case_name.h"
#include "qtc_sim_config.h"

namespace {

using qtc_sim::DeviceSpec;
using qtc_sim::FaultSpec;

// Devices are MAJOR.MINOR:SMS entries separated by commas, and they keep their order. The empty
// string is a valid, empty list, unlike the empty entry after a trailing comma, which the reject
// cases refuse.
TEST(SimConfigParse, DevicesInOrder) {
  auto devices = qtc_sim::parse_devices("8.6:2,8.9:3,12.0:16");
  ASSERT_TRUE(devices) << devices.error().chain();
  EXPECT_EQ(*devices, (std::vector<DeviceSpec>{{8, 6, 2}, {8, 9, 3}, {12, 0, 16}}));
  auto none = qtc_sim::parse_devices("");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// One fault per comma-separated FUNCTION@N=CODE. N counts calls from 1, and the names may be
// runtime, driver or NVML functions.
TEST(SimConfigParse, FaultsOfEveryForm) {
  auto faults = qtc_sim::parse_faults("cudaEventCreateWithFlags@3=2,cuLaunchKernel@1=719,nvmlInit_v2@2=999");
  ASSERT_TRUE(faults) << faults.error().chain();
  EXPECT_EQ(*faults, (std::vector<FaultSpec>{
                         {"cudaEventCreateWithFlags", 3, 2}, {"cuLaunchKernel", 1, 719}, {"nvmlInit_v2", 2, 999}}));
}

// A reading is three non-negative numbers, POWER_MW,LIMIT_MW,CLOCK_MHZ, in that order. A switch
// accepts exactly 0 or 1.
TEST(SimConfigParse, NvmlReadingAndSwitches) {
  auto reading = qtc_sim::parse_nvml_reading("150000,250000,1995");
  ASSERT_TRUE(reading);
  EXPECT_EQ(*reading, (qtc_sim::NvmlReading{150000, 250000, 1995}));
  EXPECT_EQ(*qtc_sim::parse_switch("0"), false);
  EXPECT_EQ(*qtc_sim::parse_switch("1"), true);
}

// One malformed variable: name labels the case, and message is the whole error chain that
// config_from must return.
struct BadValue {
  const char* name;
  const char* variable;
  const char* value;
  const char* message;
};

class SimConfigRejects : public ::testing::TestWithParam<BadValue> {};

// A malformed value is an error naming the variable, never a default.
TEST_P(SimConfigRejects, MalformedValues) {
  const BadValue& bad = GetParam();
  // The lookup lambda captures nothing, so it reaches the map through static storage. Reassigning
  // the map for each case leaves only this case's variable set.
  static std::map<std::string, std::string> env;
  env = {{bad.variable, bad.value}};
  // Every other name reads as unset, so the error can only come from the one bad variable.
  auto config = qtc_sim::config_from([](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().chain(), bad.message);
}

// Values are not trimmed, so a leading space fails. A minor of 10 is refused as a capability, not
// as a format error. The multiprocessor count must be 1 to 1024. An empty value is malformed
// rather than unset. A fault's function must be one the simulation provides.
INSTANTIATE_TEST_SUITE_P(
    Values, SimConfigRejects,
    ::testing::Values(
        BadValue{"devices_without_sms", "QTC_SIM_DEVICES", "8.6",
                 "QTC_SIM_DEVICES: invalid device \"8.6\" (expected MAJOR.MINOR:SMS)"},
        BadValue{"devices_trailing_comma", "QTC_SIM_DEVICES", "8.6:2,",
                 "QTC_SIM_DEVICES: invalid device \"\" (expected MAJOR.MINOR:SMS)"},
        BadValue{"devices_bad_minor", "QTC_SIM_DEVICES", "8.x:2",
                 "QTC_SIM_DEVICES: invalid device \"8.x:2\" (expected MAJOR.MINOR:SMS)"},
        BadValue{"devices_leading_space", "QTC_SIM_DEVICES", " 8.6:2",
                 "QTC_SIM_DEVICES: invalid device \" 8.6:2\" (expected MAJOR.MINOR:SMS)"},
        BadValue{"devices_zero_sms", "QTC_SIM_DEVICES", "8.6:0",
                 "QTC_SIM_DEVICES: invalid multiprocessor count in \"8.6:0\" (1 to 1024)"},
        BadValue{"devices_minor_10", "QTC_SIM_DEVICES", "8.10:2",
                 "QTC_SIM_DEVICES: invalid compute capability in \"8.10:2\""},
        BadValue{"driver_word", "QTC_SIM_DRIVER", "no", "QTC_SIM_DRIVER: invalid value \"no\" (expected 0 or 1)"},
        BadValue{"nvml_empty", "QTC_SIM_NVML", "", "QTC_SIM_NVML: invalid value \"\" (expected 0 or 1)"},
        BadValue{"nvml_reading_two_values", "QTC_SIM_NVML_READING", "1,2",
                 "QTC_SIM_NVML_READING: invalid reading \"1,2\" (expected POWER_MW,LIMIT_MW,CLOCK_MHZ)"},
        BadValue{"nvml_reading_negative", "QTC_SIM_NVML_READING", "1,2,-3",
                 "QTC_SIM_NVML_READING: invalid reading \"1,2,-3\" (expected POWER_MW,LIMIT_MW,CLOCK_MHZ)"},
        BadValue{"faults_without_call", "QTC_SIM_FAULTS", "cudaMalloc=2",
                 "QTC_SIM_FAULTS: invalid fault \"cudaMalloc=2\" (expected FUNCTION@N=CODE)"},
        BadValue{"faults_call_0", "QTC_SIM_FAULTS", "cudaMalloc@0=2",
                 "QTC_SIM_FAULTS: invalid fault \"cudaMalloc@0=2\": calls are counted from 1"},
        BadValue{"faults_code_0", "QTC_SIM_FAULTS", "cudaMalloc@1=0",
                 "QTC_SIM_FAULTS: invalid fault \"cudaMalloc@1=0\": the code must be a CUDA error code"},
        BadValue{"faults_without_function", "QTC_SIM_FAULTS", "@1=2",
                 "QTC_SIM_FAULTS: invalid fault \"@1=2\" (expected FUNCTION@N=CODE)"},
        BadValue{"faults_unknown_function", "QTC_SIM_FAULTS", "cudaMaloc@1=2",
                 "QTC_SIM_FAULTS: invalid fault \"cudaMaloc@1=2\": no simulated function \"cudaMaloc\""}),
    aza::test::ByName());

// With nothing set, the defaults are one 8.6 GPU with 2 multiprocessors, driver and NVML present,
// and no faults.
TEST(SimConfigParse, UnsetVariablesKeepTheDefaults) {
  auto config = qtc_sim::config_from([](const char*) -> std::optional<std::string> { return std::nullopt; });
  ASSERT_TRUE(config);
  EXPECT_EQ(config->devices, (std::vector<DeviceSpec>{{8, 6, 2}}));
  EXPECT_TRUE(config->driver);
  EXPECT_TRUE(config->nvml);
  EXPECT_TRUE(config->faults.empty());
}

}  // namespace
