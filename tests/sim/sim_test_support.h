// Small helpers for tests that drive the simulated platform directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "qtc_cuda.h"
#include "qtc_sim_config.h"
#include "qtc_sim_stats.h"
#include "sim_platform_test.h"

#define ASSERT_CUDA(call) ASSERT_EQ((call), cudaSuccess) << #call
#define EXPECT_CUDA(call) EXPECT_EQ((call), cudaSuccess) << #call

namespace sim_test {

inline qtc_sim::SimConfig devices(std::vector<qtc_sim::DeviceSpec> specs) {
  qtc_sim::SimConfig config;
  config.devices = std::move(specs);
  return config;
}

// Device 0 current and no runtime error left over, before and after.
class SimTest : public aza::test::SimPlatformTest {
 protected:
  void SetUp() override {
    SimPlatformTest::SetUp();
    cudaSetDevice(0);
    cudaGetLastError();
  }
  void TearDown() override {
    SimPlatformTest::TearDown();
    cudaGetLastError();
  }
};

template <class T>
struct DeviceBuffer {
  explicit DeviceBuffer(size_t n) : count(n) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&ptr), n * sizeof(T)), cudaSuccess);
  }
  ~DeviceBuffer() { cudaFree(ptr); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  T* ptr = nullptr;
  size_t count;
  size_t bytes() const { return count * sizeof(T); }
};

template <class T>
struct PinnedBuffer {
  explicit PinnedBuffer(size_t n) : count(n) {
    EXPECT_EQ(cudaHostAlloc(reinterpret_cast<void**>(&ptr), n * sizeof(T), cudaHostAllocDefault), cudaSuccess);
  }
  ~PinnedBuffer() { cudaFreeHost(ptr); }
  PinnedBuffer(const PinnedBuffer&) = delete;
  PinnedBuffer& operator=(const PinnedBuffer&) = delete;
  T* ptr = nullptr;
  size_t count;
  T& operator[](size_t i) { return ptr[i]; }
};

struct Stream {
  explicit Stream(unsigned flags = cudaStreamNonBlocking) {
    EXPECT_EQ(cudaStreamCreateWithFlags(&handle, flags), cudaSuccess);
  }
  ~Stream() {
    if (handle) {
      cudaStreamSynchronize(handle);
      cudaStreamDestroy(handle);
    }
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  operator cudaStream_t() const { return handle; }
  cudaStream_t handle = nullptr;
};

struct Event {
  explicit Event(unsigned flags = cudaEventDefault) {
    EXPECT_EQ(cudaEventCreateWithFlags(&handle, flags), cudaSuccess);
  }
  ~Event() {
    if (handle) cudaEventDestroy(handle);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  operator cudaEvent_t() const { return handle; }
  cudaEvent_t handle = nullptr;
};

// Device memory is host memory on the simulated platform; tests use that to
// release a kernel that polls a flag, which no real GPU test could do.
inline void host_store(uint32_t* device_word, uint32_t value) { std::atomic_ref<uint32_t>(*device_word).store(value); }

}  // namespace sim_test
