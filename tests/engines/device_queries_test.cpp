// The engine layer's device queries on simulated devices: each returns the
// runtime's status of its one call, writes its output only on success, and
// keeps no message of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine_test_support.h"
#include "qtc_cuda.h"
#include "qtc_engine.h"
#include "qtc_sim_config.h"

namespace aza::test {
namespace {

// Every test starts from two simulated devices given as {major, minor, SM count}: ordinal 0 is
// compute capability 8.6 with 2 SMs, ordinal 1 is 12.0 with 5 SMs.
class DeviceQueries : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    qtc_sim::SimConfig config;
    config.devices = {{8, 6, 2}, {12, 0, 5}};
    qtc_sim::configure(config);
  }

  // Reads the name straight from the runtime, giving the reference that each qtc_device_name
  // description must begin with.
  static std::string device_name_of(int device) {
    cudaDeviceProp prop;
    EXPECT_EQ(cudaGetDeviceProperties(&prop, device), cudaSuccess);
    return prop.name;
  }
};

TEST_F(DeviceQueries, CountsTheDevices) {
  int count = -1;
  EXPECT_EQ(qtc_device_count(&count), 0);
  EXPECT_EQ(count, 2);
}

TEST_F(DeviceQueries, NoDeviceIsTheRuntimesStatus) {
  qtc_sim::SimConfig none;
  none.devices.clear();
  qtc_sim::configure(none);
  int count = -1;
  // With no device, the count call passes through the runtime's status 100 and its text unchanged.
  const int rc = qtc_device_count(&count);
  EXPECT_EQ(rc, 100);
  EXPECT_STREQ(qtc_error_string(rc), "no CUDA-capable device is detected");
}

TEST_F(DeviceQueries, DescribesEachDevice) {
  std::array<char, 256> buf{};
  ASSERT_EQ(qtc_device_name(0, buf.data(), static_cast<int>(buf.size())), 0);
  // The description is the runtime name followed by " (SM count SM, cc major.minor)".
  EXPECT_EQ(std::string(buf.data()), device_name_of(0) + " (2 SM, cc 8.6)");
  ASSERT_EQ(qtc_device_name(1, buf.data(), static_cast<int>(buf.size())), 0);
  EXPECT_EQ(std::string(buf.data()), device_name_of(1) + " (5 SM, cc 12.0)");
}

TEST_F(DeviceQueries, DescriptionIsCutToTheBuffer) {
  std::array<char, 20> buf;
  buf.fill('#');
  // A size of 16 leaves room for 15 characters and the terminator, so buf[15] is the terminator
  // and buf[16] must keep its fill.
  ASSERT_EQ(qtc_device_name(0, buf.data(), 16), 0);
  EXPECT_EQ(std::strlen(buf.data()), 15u);
  EXPECT_EQ(std::string(buf.data()), (device_name_of(0) + " (2 SM, cc 8.6)").substr(0, 15));
  EXPECT_EQ(buf[16], '#') << "nothing written past the given size";
}

TEST_F(DeviceQueries, InvalidOrdinalLeavesTheBufferUntouched) {
  std::array<char, 32> buf;
  buf.fill('#');
  // Ordinal 2 is one past the last device; the query reports 101 and writes neither the buffer
  // nor, below, the SM count for ordinal -1.
  const int rc = qtc_device_name(2, buf.data(), static_cast<int>(buf.size()));
  EXPECT_EQ(rc, 101);
  EXPECT_STREQ(qtc_error_string(rc), "invalid device ordinal");
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](char ch) { return ch == '#'; }));
  int sms = -1;
  EXPECT_EQ(qtc_sm_count(-1, &sms), 101);
  EXPECT_EQ(sms, -1);
}

TEST_F(DeviceQueries, MultiprocessorCountAndBusId) {
  int sms = 0;
  ASSERT_EQ(qtc_sm_count(1, &sms), 0);
  EXPECT_EQ(sms, 5);

  std::array<char, 64> first{}, second{};
  ASSERT_EQ(qtc_pci_bus_id(0, first.data(), static_cast<int>(first.size())), 0);
  ASSERT_EQ(qtc_pci_bus_id(1, second.data(), static_cast<int>(second.size())), 0);
  EXPECT_GT(std::strlen(first.data()), 0u);
  // Each device reports its own bus id, so the two strings must differ and the first must be
  // non-empty.
  EXPECT_STRNE(first.data(), second.data()) << "one bus id per device";
}

TEST_F(DeviceQueries, InjectedFailureComesBackAsIs) {
  qtc_sim::SimConfig config = qtc_sim::current_config();
  // The first cudaGetDeviceProperties call fails with status 3; qtc_device_name returns that
  // status as is and leaves the buffer unwritten.
  config.faults = {{"cudaGetDeviceProperties", 1, 3}};
  qtc_sim::configure(config);
  std::array<char, 8> buf;
  buf.fill('#');
  EXPECT_EQ(qtc_device_name(0, buf.data(), static_cast<int>(buf.size())), 3);
  EXPECT_EQ(buf[0], '#');
  EXPECT_STREQ(qtc_error_string(3), "initialization error");
  EXPECT_STREQ(qtc_error_string(2), "out of memory");
}

}  // namespace
}  // namespace aza::test
