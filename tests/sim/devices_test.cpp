// Several simulated devices with different capabilities.
#include <thread>
#include <vector>

#include "demo/demo_kernels.h"
#include "sim_test_support.h"

namespace {

using sim_test::DeviceBuffer;
using sim_test::PinnedBuffer;
using sim_test::SimTest;
using sim_test::Stream;

class Devices : public SimTest {
 protected:
  // Each triple is major, minor and multiprocessor count, as the capability test reads them back
  // against EXPECTED; the three differ in all of these, so a lookup that used the wrong ordinal
  // shows up as a mismatch.
  qtc_sim::SimConfig sim_config() const override { return sim_test::devices({{8, 6, 2}, {8, 9, 3}, {12, 0, 4}}); }
};

struct Expected {
  int major, minor, sms;
  const char* bus_id;
};
// Row d describes device d; the bus ids number the PCI buses from 1 in device order.
constexpr Expected EXPECTED[] = {{8, 6, 2, "0000:01:00.0"}, {8, 9, 3, "0000:02:00.0"}, {12, 0, 4, "0000:03:00.0"}};

TEST_F(Devices, EachReportsItsOwnCapabilities) {
  int count = 0;
  ASSERT_CUDA(cudaGetDeviceCount(&count));
  ASSERT_EQ(count, 3);
  for (int d = 0; d < 3; ++d) {
    SCOPED_TRACE(d);
    cudaDeviceProp prop{};
    ASSERT_CUDA(cudaGetDeviceProperties(&prop, d));
    EXPECT_EQ(prop.major, EXPECTED[d].major);
    EXPECT_EQ(prop.minor, EXPECTED[d].minor);
    EXPECT_EQ(prop.multiProcessorCount, EXPECTED[d].sms);
    EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
    // The name must contain the capability as digits, computed as major*10+minor: "86" for 8.6 and
    // "120" for 12.0.
    EXPECT_NE(std::string(prop.name).find(std::to_string(prop.major * 10 + prop.minor)), std::string::npos);
    int value = 0;
    ASSERT_CUDA(cudaDeviceGetAttribute(&value, cudaDevAttrMultiProcessorCount, d));
    EXPECT_EQ(value, EXPECTED[d].sms);
    ASSERT_CUDA(cudaDeviceGetAttribute(&value, cudaDevAttrComputeCapabilityMajor, d));
    EXPECT_EQ(value, EXPECTED[d].major);
    ASSERT_CUDA(cudaDeviceGetAttribute(&value, cudaDevAttrComputeCapabilityMinor, d));
    EXPECT_EQ(value, EXPECTED[d].minor);
    char bus[64];
    ASSERT_CUDA(cudaDeviceGetPCIBusId(bus, sizeof bus, d));
    EXPECT_STREQ(bus, EXPECTED[d].bus_id);
  }
}

TEST_F(Devices, BadOrdinalsAndArgumentsAreRefused) {
  cudaDeviceProp prop{};
  int value = 0;
  char bus[8];
  // Ordinal 3 is one past the last of the three devices, and -1 checks that negative ordinals are
  // refused too.
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 3), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetDeviceProperties(&prop, -1), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaSetDevice(3), cudaErrorInvalidDevice);
  // 9999 names no runtime attribute, so it is refused as an invalid value, not as a device error.
  EXPECT_EQ(cudaDeviceGetAttribute(&value, static_cast<cudaDeviceAttr>(9999), 0), cudaErrorInvalidValue);
  // A zero-length buffer cannot hold even the terminator.
  EXPECT_EQ(cudaDeviceGetPCIBusId(bus, 0, 0), cudaErrorInvalidValue);
  // A short buffer receives a cut, terminated text.
  ASSERT_CUDA(cudaDeviceGetPCIBusId(bus, sizeof bus, 1));
  // Of "0000:02:00.0" the first 7 characters fit in the 8-byte buffer, followed by the terminator.
  EXPECT_STREQ(bus, "0000:02");
  // The latest failure recorded is the zero-length bus-id request; the successful truncated call
  // leaves it in place, and reading it here also clears it.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

// Device 2 is chosen on the main thread, and a second host thread is then checked for its own
// current device.
TEST_F(Devices, CurrentDeviceIsPerHostThread) {
  ASSERT_CUDA(cudaSetDevice(2));
  int other_before = -1;
  int other_after = -1;
  // The lambda captures the locals by reference; join() finishes the thread before they are read.
  std::thread([&] {
    cudaGetDevice(&other_before);
    cudaSetDevice(1);
    cudaGetDevice(&other_after);
  }).join();
  int mine = -1;
  ASSERT_CUDA(cudaGetDevice(&mine));
  EXPECT_EQ(mine, 2);
  // The new thread starts at device 0 whatever the main thread chose, and its switch to 1 does not
  // reach back to the main thread.
  EXPECT_EQ(other_before, 0);
  EXPECT_EQ(other_after, 1);
}

TEST_F(Devices, DeviceFlagsAreKeptPerDeviceAndValidated) {
  ASSERT_CUDA(cudaSetDevice(1));
  ASSERT_CUDA(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync));
  // Spin and yield are two scheduling modes at once, which is refused, as is the bit pattern
  // 0x100.
  EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleSpin | cudaDeviceScheduleYield), cudaErrorInvalidValue);
  EXPECT_EQ(cudaSetDeviceFlags(0x100), cudaErrorInvalidValue);
  unsigned flags = 0;
  ASSERT_CUDA(cudaGetDeviceFlags(&flags));
  // The refused calls leave the earlier blocking-sync setting on device 1 untouched.
  EXPECT_EQ(flags, cudaDeviceScheduleBlockingSync);
  ASSERT_CUDA(cudaSetDevice(0));
  ASSERT_CUDA(cudaGetDeviceFlags(&flags));
  // Flags are stored per device: device 0 never had any set and still reports 0.
  EXPECT_EQ(flags, 0u);
  // Clears the invalid-value error that the refused calls left as the last error.
  cudaGetLastError();
}

TEST_F(Devices, BlockingSyncFlagsMakeWaitsSleepInsteadOfPoll) {
  Stream s;
  // The wait counters are cumulative, so the test compares differences taken around its own waits.
  const auto before = qtc_sim::wait_counts();
  ASSERT_CUDA(cudaStreamSynchronize(s));  // default scheduling: polls
  ASSERT_CUDA(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync));
  ASSERT_CUDA(cudaStreamSynchronize(s));  // now sleeps
  sim_test::Event sleeping(cudaEventBlockingSync | cudaEventDisableTiming);
  sim_test::Event polling(cudaEventDisableTiming);
  ASSERT_CUDA(cudaEventRecord(sleeping, s));
  ASSERT_CUDA(cudaEventRecord(polling, s));
  ASSERT_CUDA(cudaEventSynchronize(sleeping));
  ASSERT_CUDA(cudaEventSynchronize(polling));
  const auto after = qtc_sim::wait_counts();
  // Tally: the first stream sync polls, the second sleeps, the blocking-sync event sleeps, and the
  // plain event still polls despite the device flag, giving two of each.
  EXPECT_EQ(after.blocking - before.blocking, 2u);
  EXPECT_EQ(after.polling - before.polling, 2u);
}

// Two devices mining different jobs write different values into the same
// constant symbol; each must only ever see its own.
TEST_F(Devices, ConstantSymbolsAreSeparatePerDevice) {
  // N is a multiple of 128, so N/128 blocks of 128 threads cover every word exactly once.
  static constexpr uint32_t N = 4096;
  static constexpr int ROUNDS = 30;
  std::vector<int> wrong(3, 0);
  std::vector<std::thread> threads;
  for (int d = 0; d < 3; ++d) {
    threads.emplace_back([d, &wrong] {
      cudaSetDevice(d);
      Stream s;
      DeviceBuffer<uint32_t> words(N);
      PinnedBuffer<uint32_t> host(N);
      for (int round = 0; round < ROUNDS; ++round) {
        // Each device's offsets lie a million apart from the others' (device 1 in round 5 uses
        // 2,000,005), so a value leaked from another device's symbol can never match.
        const uint32_t offset = 1'000'000u * (d + 1) + round;
        qtc_demo::set_offset(offset, s);
        // The symbol write is queued on s ahead of the fill; with base 0, word i should come back
        // as offset + i.
        qtc::launch(qtc_demo::k_fill, dim3(N / 128), dim3(128), s.handle, words.ptr, N, 0u);
        cudaMemcpyAsync(host.ptr, words.ptr, N * 4, cudaMemcpyDeviceToHost, s);
        cudaStreamSynchronize(s);
        // Samples every 97th word; wrong[d] is written only by thread d, so the threads share no
        // counter.
        for (uint32_t i = 0; i < N; i += 97) wrong[d] += host[i] != offset + i;
      }
      uint32_t last = 0;
      qtc_demo::get_offset(&last);
      // After the last round the symbol on this device must still hold its own final value,
      // 1,000,000·(d+1)+29.
      wrong[d] += last != 1'000'000u * (d + 1) + ROUNDS - 1;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(3, 0));
}

TEST_F(Devices, TheDemoRunsOnEveryDeviceAtOnce) {
  std::vector<uint32_t> even(3, 0);
  std::vector<cudaError_t> status(3, cudaErrorUnknown);
  std::vector<std::thread> threads;
  for (int d = 0; d < 3; ++d) {
    threads.emplace_back([d, &even, &status] {
      float ms = 0;
      // Each thread runs the whole demo on its own device over 10,000 words, starting from base d.
      status[d] = qtc_demo::run_demo(d, 10'000, static_cast<uint32_t>(d), &even[d], &ms);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(status, std::vector<cudaError_t>(3, cudaSuccess));
  // Any 10,000 consecutive values hold exactly 5000 even ones, whatever the starting value.
  EXPECT_EQ(even, (std::vector<uint32_t>{5000, 5000, 5000}));
}

class NoDevice : public SimTest {
 protected:
  qtc_sim::SimConfig sim_config() const override { return sim_test::devices({}); }
  // Checks that nothing created during the test is still live, then resets the simulation for the
  // next test.
  void TearDown() override {
    EXPECT_EQ(qtc_sim::live_counts(), qtc_sim::LiveCounts{});
    qtc_sim::reset();
  }
};

TEST_F(NoDevice, EveryDeviceCallSaysThereIsNone) {
  // Starts at 7 so the test can see the call overwrite it with 0 even though it fails.
  int count = 7;
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaErrorNoDevice);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(cudaSetDevice(0), cudaErrorNoDevice);
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, 16), cudaErrorNoDevice);
  cudaStream_t s = nullptr;
  EXPECT_EQ(cudaStreamCreate(&s), cudaErrorNoDevice);
  // After a run of failing calls, the last error is still the no-device code.
  EXPECT_EQ(cudaGetLastError(), cudaErrorNoDevice);
}

}  // namespace
