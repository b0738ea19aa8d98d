// Fault injection and CUDA's sticky / non-sticky error states.
#include <algorithm>
#include <functional>

#include "demo/demo_kernels.h"
#include "qtc_driver.h"
#include "qtc_nvml_table.h"
#include "qtc_sim_image.h"
#include "sim_test_support.h"

namespace {

using sim_test::DeviceBuffer;
using sim_test::SimTest;
using sim_test::Stream;

// Registered for 8.6 under this address, for the cuModuleLoadData case.
const unsigned char FAULT_IMAGE[16] = {'f', 'a', 'u', 'l', 't'};

// One call of the named function, releasing whatever it created; returns its
// status.
struct FaultCase {
  const char* function;
  std::function<int()> call;
};

// Runs body on a fresh non-blocking stream; -1 marks a failure to create it, which matches neither
// success nor the injected code.
int with_stream(const std::function<int(cudaStream_t)>& body) {
  cudaStream_t s = nullptr;
  if (cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking) != cudaSuccess) return -1;
  const int r = body(s);
  cudaStreamDestroy(s);  // drains the stream first
  return r;
}

// Each lambda makes one direct call of its named function, so the Nth run of a case is the Nth
// call of that function; calls to helper functions count only against their own names.
std::vector<FaultCase> fault_cases() {
  return {
      {"cudaGetDeviceCount",
       [] {
         int n = 0;
         return static_cast<int>(cudaGetDeviceCount(&n));
       }},
      {"cudaSetDevice", [] { return static_cast<int>(cudaSetDevice(0)); }},
      {"cudaSetDeviceFlags", [] { return static_cast<int>(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync)); }},
      {"cudaGetDeviceProperties",
       [] {
         cudaDeviceProp p;
         return static_cast<int>(cudaGetDeviceProperties(&p, 0));
       }},
      {"cudaDeviceGetAttribute",
       [] {
         int v;
         return static_cast<int>(cudaDeviceGetAttribute(&v, cudaDevAttrMultiProcessorCount, 0));
       }},
      {"cudaDeviceGetPCIBusId",
       [] {
         char b[64];
         return static_cast<int>(cudaDeviceGetPCIBusId(b, 64, 0));
       }},
      {"cudaStreamCreateWithFlags",
       [] {
         cudaStream_t s = nullptr;
         const int r = cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking);
         // Only a stream that was actually created is destroyed.
         if (r == 0) cudaStreamDestroy(s);
         return r;
       }},
      {"cudaEventCreateWithFlags",
       [] {
         cudaEvent_t e = nullptr;
         const int r = cudaEventCreateWithFlags(&e, cudaEventDisableTiming);
         if (r == 0) cudaEventDestroy(e);
         return r;
       }},
      {"cudaEventCreate",
       [] {
         cudaEvent_t e = nullptr;
         const int r = cudaEventCreate(&e);
         if (r == 0) cudaEventDestroy(e);
         return r;
       }},
      {"cudaMalloc",
       [] {
         void* p = nullptr;
         const int r = cudaMalloc(&p, 64);
         cudaFree(p);
         return r;
       }},
      {"cudaHostAlloc",
       [] {
         void* p = nullptr;
         const int r = cudaHostAlloc(&p, 64, 0);
         cudaFreeHost(p);
         return r;
       }},
      {"cudaMemcpyAsync",
       [] {
         return with_stream([](cudaStream_t s) {
           DeviceBuffer<uint32_t> d(1);
           uint32_t v = 1;
           return static_cast<int>(cudaMemcpyAsync(d.ptr, &v, 4, cudaMemcpyHostToDevice, s));
         });
       }},
      {"cudaMemsetAsync",
       [] {
         return with_stream([](cudaStream_t s) {
           DeviceBuffer<uint32_t> d(1);
           return static_cast<int>(cudaMemsetAsync(d.ptr, 0, 4, s));
         });
       }},
      {"cudaMemcpyToSymbolAsync",
       [] { return with_stream([](cudaStream_t s) { return static_cast<int>(qtc_demo::set_offset(1, s)); }); }},
      {"cudaLaunchKernel",
       [] {
         return with_stream([](cudaStream_t s) {
           DeviceBuffer<uint32_t> d(1);
           // A launch reports through the last error, so the status is read, and cleared, with
           // cudaGetLastError.
           qtc::launch(qtc_demo::k_set_flag, dim3(1), dim3(1), s, d.ptr);
           return static_cast<int>(cudaGetLastError());
         });
       }},
      {"cudaEventRecord",
       [] {
         return with_stream([](cudaStream_t s) {
           cudaEvent_t e = nullptr;
           cudaEventCreate(&e);
           const int r = cudaEventRecord(e, s);
           cudaEventDestroy(e);  // waits for a queued record
           return r;
         });
       }},
      {"cudaStreamSynchronize",
       [] { return with_stream([](cudaStream_t s) { return static_cast<int>(cudaStreamSynchronize(s)); }); }},
      {"cuModuleLoadData",
       [] {
         QtcCuModule m = nullptr;
         // The image is registered for 8.6, so this case succeeds only while device 0 is 8.6.
         const int r = qtc_driver_table()->cuModuleLoadData(&m, FAULT_IMAGE);
         if (r == 0) qtc_driver_table()->cuModuleUnload(m);
         return r;
       }},
      {"nvmlDeviceGetPowerUsage",
       [] {
         const auto* nvml = qtc_nvml_table();
         QtcNvmlDevice dev = nullptr;
         // Init and lookup results are ignored; only the power read is the counted call.
         nvml->nvmlInit_v2();
         nvml->nvmlDeviceGetHandleByPciBusId_v2("0000:01:00.0", &dev);
         unsigned mw = 0;
         return nvml->nvmlDeviceGetPowerUsage(dev, &mw);
       }},
  };
}

// The parameter indexes fault_cases(), which is rebuilt wherever it is needed; building it only
// creates lambdas and calls nothing.
class FaultInjection : public ::testing::TestWithParam<size_t> {
 protected:
  static void SetUpTestSuite() {
    qtc_sim::register_image(FAULT_IMAGE, 8, 6, {qtc_sim::image_entry("set", qtc_demo::k_set_flag)});
  }
  // Every case must have released what it created, even its failing call; then the simulation and
  // last error are cleared for the next case.
  void TearDown() override {
    EXPECT_EQ(qtc_sim::live_counts(), qtc_sim::LiveCounts{});
    qtc_sim::reset();
    cudaGetLastError();
  }
};

// The Nth call of the named function fails with the configured code; the
// calls before and after it succeed.
TEST_P(FaultInjection, FailsExactlyTheNthCall) {
  const FaultCase c = fault_cases()[GetParam()];
  SCOPED_TRACE(c.function);
  // 46 is an error code that no healthy call produces on its own.
  qtc_sim::SimConfig config;
  // Only the third call of the case's function fails, with 46.
  config.faults = {{c.function, 3, 46}};
  qtc_sim::configure(config);
  std::vector<int> results;
  for (int i = 0; i < 4; ++i) results.push_back(c.call());
  // The fourth call succeeding shows that these injected faults are not sticky.
  EXPECT_EQ(results, (std::vector<int>{0, 0, 46, 0}));
}

// One test per case, named after the function it faults.
INSTANTIATE_TEST_SUITE_P(Functions, FaultInjection, ::testing::Range<size_t>(0, fault_cases().size()),
                         [](const auto& info) { return std::string(fault_cases()[info.param].function); });

class StickyErrors : public SimTest {};

TEST_F(StickyErrors, NonStickyErrorIsClearedByGetLastError) {
  qtc_sim::SimConfig config;
  config.faults = {{"cudaMalloc", 1, cudaErrorMemoryAllocation}};
  qtc_sim::configure(config);
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorMemoryAllocation);
  // Peek reports without clearing, so it repeats; Get reports and then clears, so a second Get
  // returns success.
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  ASSERT_CUDA(cudaMalloc(&p, 16));
  ASSERT_CUDA(cudaFree(p));
}

TEST_F(StickyErrors, StickyErrorPoisonsTheDeviceUntilReset) {
  qtc_sim::SimConfig config = sim_test::devices({{8, 6, 2}, {8, 9, 2}});
  config.faults = {{"cudaMemsetAsync", 1, cudaErrorIllegalAddress}};
  qtc_sim::configure(config);
  {
    Stream s;
    DeviceBuffer<uint32_t> d(1);
    EXPECT_EQ(cudaMemsetAsync(d.ptr, 0, 4, s), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorIllegalAddress);
    void* p = nullptr;
    // Once sticky, unrelated calls on the device fail with the same code, and cudaGetLastError
    // does not clear it.
    EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);  // not cleared
    qtc::launch(qtc_demo::k_set_flag, dim3(1), dim3(1), s.handle, d.ptr);
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorIllegalAddress);

    // The other device is unaffected.
    ASSERT_CUDA(cudaSetDevice(1));
    ASSERT_CUDA(cudaMalloc(&p, 16));
    ASSERT_CUDA(cudaFree(p));
    EXPECT_EQ(cudaSetDevice(0), cudaErrorIllegalAddress);  // switches, and says so
  }
  // The stream and buffer are released before the reset, which clears device 0's sticky error.
  ASSERT_CUDA(cudaDeviceReset());
  EXPECT_CUDA(cudaGetLastError());
  void* p = nullptr;
  ASSERT_CUDA(cudaMalloc(&p, 16));
  ASSERT_CUDA(cudaFree(p));
}

TEST_F(StickyErrors, ACrashingKernelFailsTheNextWaitAndStopsTheDevice) {
  qtc_sim::SimConfig config;
  // The first launch runs normally, and the second faults on the device.
  config.faults = {{"cudaLaunchKernel", 2, cudaErrorIllegalAddress}};
  qtc_sim::configure(config);
  {
    Stream s;
    DeviceBuffer<uint32_t> words(256);
    sim_test::PinnedBuffer<uint32_t> host(256);
    std::fill(host.ptr, host.ptr + 256, 0u);
    // The first fill uses base 1, and the second base 1000.
    qtc::launch(qtc_demo::k_fill, dim3(1), dim3(256), s.handle, words.ptr, 256u, 1u);
    qtc::launch(qtc_demo::k_fill, dim3(1), dim3(256), s.handle, words.ptr, 256u, 1000u);
    // The launch itself is accepted, as a GPU accepts a kernel that will
    // fault; calls made after it may already report the fault, or not yet.
    const cudaError_t launched = cudaGetLastError();
    EXPECT_TRUE(launched == cudaSuccess || launched == cudaErrorIllegalAddress) << launched;
    const cudaError_t copied = cudaMemcpyAsync(host.ptr, words.ptr, 1024, cudaMemcpyDeviceToHost, s);
    EXPECT_TRUE(copied == cudaSuccess || copied == cudaErrorIllegalAddress) << copied;
    EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorIllegalAddress);
    EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
    // host was zeroed, and the copy queued after the crash never ran, so it holds neither fill's
    // value.
    EXPECT_EQ(host[0], 0u);  // nothing ran after the crash
  }
  ASSERT_CUDA(cudaDeviceReset());
}

TEST_F(StickyErrors, SeveralFaultsOnOneFunctionCountItsCallsOnce) {
  qtc_sim::SimConfig config;
  // One counter per function is shared by all its fault entries: malloc calls 1 and 3 fail with 2
  // and 1, call 2 succeeds, and the first free fails with 1.
  config.faults = {{"cudaMalloc", 1, 2}, {"cudaMalloc", 3, 1}, {"cudaFree", 1, 1}};
  qtc_sim::configure(config);
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, 8), cudaErrorMemoryAllocation);
  ASSERT_CUDA(cudaMalloc(&p, 8));
  void* q = nullptr;
  EXPECT_EQ(cudaMalloc(&q, 8), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(p), cudaErrorInvalidValue);  // injected: nothing freed
  // The injected failure freed nothing, so p is still allocated and this free releases it.
  ASSERT_CUDA(cudaFree(p));
  cudaGetLastError();
}

}  // namespace
