// The driver-interface and NVML subsets, and their absence.
#include "demo/demo_kernels.h"
#include "qtc_driver.h"
#include "qtc_nvml_table.h"
#include "qtc_sim_image.h"
#include "sim_test_support.h"

namespace {

using sim_test::DeviceBuffer;
using sim_test::SimTest;
using sim_test::Stream;

// Only the address matters to the simulation: it identifies the image.
const unsigned char IMAGE_120[32] = {0x7f, 'E', 'L', 'F'};
// A distinct address that is never registered, so loading from it must fail as an invalid image.
const unsigned char UNKNOWN_IMAGE[32] = {0};

// Driver-level result codes the tests compare against; only the success code comes from the
// header.
constexpr QtcCuResult CU_INVALID_VALUE = 1;
constexpr QtcCuResult CU_INVALID_IMAGE = 200;
constexpr QtcCuResult CU_NO_BINARY_FOR_GPU = 209;
constexpr QtcCuResult CU_INVALID_HANDLE = 400;
constexpr QtcCuResult CU_NOT_FOUND = 500;
constexpr QtcCuResult CU_LAUNCH_OUT_OF_RESOURCES = 701;

// Device 0 is 8.6 and device 1 is 12.0, while the image is registered for 12.0, so only device 1
// can load it.
class Driver : public SimTest {
 protected:
  // Runs once per suite: "fill" is registered with a bound of 256 threads per block, and "set"
  // without one.
  static void SetUpTestSuite() {
    qtc_sim::register_image(IMAGE_120, 12, 0,
                            {qtc_sim::image_entry("fill", qtc_demo::k_fill, 256),
                             qtc_sim::image_entry("set", qtc_demo::k_set_flag)});
  }
  qtc_sim::SimConfig sim_config() const override { return sim_test::devices({{8, 6, 2}, {12, 0, 2}}); }
  // Dereferences the table unchecked, so every caller relies on a configuration that keeps the
  // driver enabled.
  const QtcDriverTable& cu() { return *qtc_driver_table(); }
};

TEST_F(Driver, LoadsTheImageAndLaunchesItsEntryOnARuntimeStream) {
  ASSERT_NE(qtc_driver_table(), nullptr);
  ASSERT_CUDA(cudaSetDevice(1));
  Stream s;
  DeviceBuffer<uint32_t> words(1000);
  QtcCuModule module = nullptr;
  QtcCuFunction fill = nullptr;
  ASSERT_EQ(cu().cuModuleLoadData(&module, IMAGE_120), QTC_CU_SUCCESS);
  EXPECT_EQ(qtc_sim::live_counts().modules, 1u);
  ASSERT_EQ(cu().cuModuleGetFunction(&fill, module, "fill"), QTC_CU_SUCCESS);
  QtcCuFunction missing = nullptr;
  // An unknown entry name yields not-found and leaves the module loaded and usable.
  EXPECT_EQ(cu().cuModuleGetFunction(&missing, module, "qtc_nothing"), CU_NOT_FOUND);

  uint32_t* out = words.ptr;
  uint32_t n = 1000;
  uint32_t base = 7;
  // Parameters go in as an array of pointers to each argument, in the kernel's order: out, n,
  // base.
  void* params[] = {&out, &n, &base};
  // 4 blocks of 256 threads give 1024 threads for the 1000 words.
  ASSERT_EQ(cu().cuLaunchKernel(fill, 4, 1, 1, 256, 1, 1, 0, s, params, nullptr), QTC_CU_SUCCESS);
  base = 0;  // the launch took its values when it was queued
  // 512 threads per block exceeds the registered bound of 256, so the launch is out of resources;
  // a zero grid and a null parameter array are invalid values.
  EXPECT_EQ(cu().cuLaunchKernel(fill, 1, 1, 1, 512, 1, 1, 0, s, params, nullptr), CU_LAUNCH_OUT_OF_RESOURCES);
  EXPECT_EQ(cu().cuLaunchKernel(fill, 0, 1, 1, 256, 1, 1, 0, s, params, nullptr), CU_INVALID_VALUE);
  EXPECT_EQ(cu().cuLaunchKernel(fill, 1, 1, 1, 256, 1, 1, 0, s, nullptr, nullptr), CU_INVALID_VALUE);
  ASSERT_CUDA(cudaStreamSynchronize(s));
  std::vector<uint32_t> host(1000);
  ASSERT_CUDA(cudaMemcpy(host.data(), words.ptr, 4000, cudaMemcpyDeviceToHost));
  EXPECT_EQ(host[0], 7u);
  // With base 7, word i holds 7+i, so the last of 1000 is 1006; host[0] still being 7 shows that
  // the refused launches wrote nothing.
  EXPECT_EQ(host[999], 1006u);

  ASSERT_EQ(cu().cuModuleUnload(module), QTC_CU_SUCCESS);
  // Unloading the same module twice is an invalid handle, and so is launching a function taken
  // from it.
  EXPECT_EQ(cu().cuModuleUnload(module), CU_INVALID_HANDLE);
  EXPECT_EQ(cu().cuLaunchKernel(fill, 1, 1, 1, 1, 1, 1, 0, s, params, nullptr), CU_INVALID_HANDLE);
  // The driver's failures are not the runtime's last error.
  EXPECT_CUDA(cudaGetLastError());
}

TEST_F(Driver, RefusesImagesItCannotRun) {
  QtcCuModule module = nullptr;
  ASSERT_CUDA(cudaSetDevice(0));
  // Device 0 is 8.6, so an image built for 12.0 has no binary for it.
  EXPECT_EQ(cu().cuModuleLoadData(&module, IMAGE_120), CU_NO_BINARY_FOR_GPU);
  ASSERT_CUDA(cudaSetDevice(1));
  EXPECT_EQ(cu().cuModuleLoadData(&module, UNKNOWN_IMAGE), CU_INVALID_IMAGE);
  EXPECT_EQ(cu().cuModuleLoadData(&module, nullptr), CU_INVALID_VALUE);
}

TEST_F(Driver, AStickyLaunchFaultFailsTheDeviceAtTheNextWait) {
  qtc_sim::SimConfig config = this->sim_config();
  // The first cuLaunchKernel call is made to fail on the device with code 719.
  config.faults = {{"cuLaunchKernel", 1, 719}};
  // Reconfiguring replaces the fixture's setup, so starting from sim_config() keeps the two
  // devices.
  qtc_sim::configure(config);
  ASSERT_CUDA(cudaSetDevice(1));
  QtcCuModule module = nullptr;
  {
    Stream s;
    DeviceBuffer<uint32_t> flag(1);
    QtcCuFunction set = nullptr;
    ASSERT_EQ(cu().cuModuleLoadData(&module, IMAGE_120), QTC_CU_SUCCESS);
    ASSERT_EQ(cu().cuModuleGetFunction(&set, module, "set"), QTC_CU_SUCCESS);
    uint32_t* p = flag.ptr;
    void* params[] = {&p};
    // Accepted: the kernel fails on the device, seen at the next wait.
    EXPECT_EQ(cu().cuLaunchKernel(set, 1, 1, 1, 1, 1, 1, 0, s, params, nullptr), QTC_CU_SUCCESS);
    // The runtime sees the driver launch's fault as a launch failure at the next wait on the
    // stream.
    EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorLaunchFailure);
    // While the device is failed, the unload returns the fault's code instead of unloading.
    EXPECT_EQ(cu().cuModuleUnload(module), 719);
  }
  // Resetting clears the failed state, and the module handle taken before it can then be unloaded.
  ASSERT_CUDA(cudaDeviceReset());
  EXPECT_EQ(cu().cuModuleUnload(module), QTC_CU_SUCCESS);
}

// Not a fixture, so the test configures and resets the simulation itself; after the reset the
// driver table is present again.
TEST(DriverAbsent, TableIsNullWhenConfiguredAbsent) {
  qtc_sim::SimConfig config;
  config.driver = false;
  qtc_sim::configure(config);
  EXPECT_EQ(qtc_driver_table(), nullptr);
  qtc_sim::reset();
  EXPECT_NE(qtc_driver_table(), nullptr);
}

class Nvml : public SimTest {
 protected:
  qtc_sim::SimConfig sim_config() const override {
    qtc_sim::SimConfig c = sim_test::devices({{8, 6, 2}, {8, 9, 2}});
    // Power, enforced limit and SM clock, in the order the test reads them back.
    c.nvml_reading = {215000, 300000, 2505};
    return c;
  }
};

TEST_F(Nvml, ReadsTheConfiguredValuesByPciBusId) {
  const QtcNvmlTable* nvml = qtc_nvml_table();
  ASSERT_NE(nvml, nullptr);
  QtcNvmlDevice dev = nullptr;
  // An NVML call made before nvmlInit_v2 reports uninitialised.
  EXPECT_EQ(nvml->nvmlDeviceGetHandleByPciBusId_v2("0000:02:00.0", &dev), QTC_NVML_ERROR_UNINITIALIZED);
  ASSERT_EQ(nvml->nvmlInit_v2(), QTC_NVML_SUCCESS);
  char bus[64];
  // The handle is found by the bus id the runtime reports for device 1, so the two interfaces
  // agree on identity.
  ASSERT_CUDA(cudaDeviceGetPCIBusId(bus, sizeof bus, 1));
  ASSERT_EQ(nvml->nvmlDeviceGetHandleByPciBusId_v2(bus, &dev), QTC_NVML_SUCCESS);
  unsigned power = 0, limit = 0, clock = 0;
  ASSERT_EQ(nvml->nvmlDeviceGetPowerUsage(dev, &power), QTC_NVML_SUCCESS);
  ASSERT_EQ(nvml->nvmlDeviceGetEnforcedPowerLimit(dev, &limit), QTC_NVML_SUCCESS);
  ASSERT_EQ(nvml->nvmlDeviceGetClockInfo(dev, QTC_NVML_CLOCK_SM, &clock), QTC_NVML_SUCCESS);
  EXPECT_EQ(power, 215000u);
  EXPECT_EQ(limit, 300000u);
  EXPECT_EQ(clock, 2505u);
  // Bus 09 belongs to no configured device.
  EXPECT_EQ(nvml->nvmlDeviceGetHandleByPciBusId_v2("0000:09:00.0", &dev), QTC_NVML_ERROR_NOT_FOUND);
  EXPECT_EQ(nvml->nvmlDeviceGetPowerUsage(nullptr, &power), QTC_NVML_ERROR_INVALID_ARGUMENT);
}

TEST_F(Nvml, TableRequestsAreCountedAndAbsenceIsNull) {
  const uint64_t before = qtc_nvml_table_requests();
  EXPECT_NE(qtc_nvml_table(), nullptr);
  qtc_sim::SimConfig c = sim_config();
  c.nvml = false;
  qtc_sim::configure(c);
  EXPECT_EQ(qtc_nvml_table(), nullptr);
  // Every table request is counted, whether or not a table is returned: one with NVML on and one
  // with it off make two.
  EXPECT_EQ(qtc_nvml_table_requests() - before, 2u);
}

}  // namespace
