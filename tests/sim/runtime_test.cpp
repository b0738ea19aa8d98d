// The simulated runtime on one device: streams, events, memory, constant
// symbols, launches and their errors, exercised through the demo module.
#include <chrono>
#include <thread>
#include <vector>

#include "case_name.h"
#include "demo/demo_kernels.h"
#include "sim_test_support.h"

namespace {

using sim_test::DeviceBuffer;
using sim_test::Event;
using sim_test::PinnedBuffer;
using sim_test::SimTest;
using sim_test::Stream;

constexpr uint64_t LONG_POLL = 20'000'000'000ull;  // outlasts any test: released by the host

class Runtime : public SimTest {};

TEST_F(Runtime, DemoCountsEvenWordsOverTwoStreams) {
  uint32_t even = 0;
  float ms = -1;
  // With base 3, the value 3 + i is even exactly for odd i.
  ASSERT_CUDA(qtc_demo::run_demo(0, 1001, 3, &even, &ms));
  EXPECT_EQ(even, 500u);  // 3 + i is even for the 500 odd i below 1001
  EXPECT_GE(ms, 0.0f);
  ASSERT_CUDA(qtc_demo::run_demo(0, 1001, 4, &even, &ms));
  // With base 4, 4 + i is even for the 501 even i from 0 to 1000.
  EXPECT_EQ(even, 501u);
}

TEST_F(Runtime, OperationsOfOneStreamRunInOrder) {
  Stream s;
  DeviceBuffer<uint32_t> words(4096);
  PinnedBuffer<uint32_t> firsts(64);
  for (uint32_t k = 0; k < 64; ++k) {
    // Each fill overwrites the previous one; the copy right behind it must
    // see exactly its own fill.
    qtc::launch(qtc_demo::k_fill, dim3(32), dim3(128), s, words.ptr, 4096u, k * 1000);
    ASSERT_CUDA(cudaMemcpyAsync(&firsts[k], words.ptr + 4095, 4, cudaMemcpyDeviceToHost, s));
  }
  ASSERT_CUDA(qtc_demo::set_offset(0, s));
  ASSERT_CUDA(cudaStreamSynchronize(s));
  // Had any copy overtaken or lagged its fill, it would hold another round's value.
  for (uint32_t k = 0; k < 64; ++k) EXPECT_EQ(firsts[k], k * 1000 + 4095) << k;
}

TEST_F(Runtime, KernelsOfTwoStreamsOverlap) {
  Stream waiting;
  Stream setting;
  DeviceBuffer<uint32_t> flag(1);
  DeviceBuffer<uint32_t> seen(1);
  ASSERT_CUDA(cudaMemset(flag.ptr, 0, 4));
  // The first kernel can only finish with the flag seen if the second one
  // runs while it is still polling.
  qtc::launch(qtc_demo::k_wait_flag, dim3(1), dim3(1), waiting, flag.ptr, uint64_t{4'000'000'000}, seen.ptr);
  qtc::launch(qtc_demo::k_set_flag, dim3(1), dim3(1), setting, flag.ptr);
  ASSERT_CUDA(cudaGetLastError());
  ASSERT_CUDA(cudaStreamSynchronize(waiting));
  uint32_t was_seen = 0;
  ASSERT_CUDA(cudaMemcpy(&was_seen, seen.ptr, 4, cudaMemcpyDeviceToHost));
  // seen reads 1 only if the waiting kernel observed the flag while still polling.
  EXPECT_EQ(was_seen, 1u);
}

TEST_F(Runtime, EventQueryAndSynchronizeFollowTheStream) {
  Stream s;
  Event done(cudaEventDisableTiming | cudaEventBlockingSync);
  DeviceBuffer<uint32_t> flag(1);
  DeviceBuffer<uint32_t> seen(1);
  ASSERT_CUDA(cudaMemset(flag.ptr, 0, 4));
  EXPECT_CUDA(cudaEventQuery(done));  // never recorded: complete
  qtc::launch(qtc_demo::k_wait_flag, dim3(1), dim3(1), s, flag.ptr, LONG_POLL, seen.ptr);
  ASSERT_CUDA(cudaEventRecord(done, s));
  // The record sits behind a kernel that cannot end until the host sets the flag.
  EXPECT_EQ(cudaEventQuery(done), cudaErrorNotReady);
  EXPECT_EQ(cudaStreamQuery(s), cudaErrorNotReady);
  // "Not ready" is a state, not an error: the last error stays clear.
  EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
  // Writes the flag from the host while the kernel polls, releasing it.
  sim_test::host_store(flag.ptr, 1);
  ASSERT_CUDA(cudaEventSynchronize(done));
  EXPECT_CUDA(cudaEventQuery(done));
  EXPECT_CUDA(cudaStreamQuery(s));
}

TEST_F(Runtime, StreamWaitEventHoldsBackTheOtherStream) {
  Stream producer;
  Stream consumer;
  Event produced(cudaEventDisableTiming);
  DeviceBuffer<uint32_t> flag(1);
  DeviceBuffer<uint32_t> seen(1);
  ASSERT_CUDA(cudaMemset(flag.ptr, 0, 4));
  qtc::launch(qtc_demo::k_wait_flag, dim3(1), dim3(1), producer, flag.ptr, LONG_POLL, seen.ptr);
  ASSERT_CUDA(cudaEventRecord(produced, producer));
  ASSERT_CUDA(cudaStreamWaitEvent(consumer, produced, 0));
  // Queued behind the wait, it sets only the first byte of seen to 7.
  ASSERT_CUDA(cudaMemsetAsync(seen.ptr, 7, 1, consumer));
  // The consumer's worker reaches the wait and parks there: seen, rather than
  // given time in which a stream that ignored the wait would have run on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Yields until the consumer is seen parked on the event, for up to 20 seconds.
  while (qtc_sim::streams_held_by_events() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(qtc_sim::streams_held_by_events(), 1u) << "the consumer never waited for the producer";
  EXPECT_EQ(cudaStreamQuery(consumer), cudaErrorNotReady);
  sim_test::host_store(flag.ptr, 1);
  ASSERT_CUDA(cudaStreamSynchronize(consumer));
  EXPECT_EQ(qtc_sim::streams_held_by_events(), 0u);
  uint32_t result = 0;
  ASSERT_CUDA(cudaMemcpy(&result, seen.ptr, 4, cudaMemcpyDeviceToHost));
  // Only the low byte is checked, since the memset wrote a single byte over the kernel's earlier
  // 1.
  EXPECT_EQ(result & 0xFF, 7u);  // the memset came after the kernel's write of 1
}

TEST_F(Runtime, ElapsedTimeMeasuresTheWorkBetweenTwoEvents) {
  Stream s;
  Event start;
  Event stop;
  DeviceBuffer<uint32_t> flag(1);
  DeviceBuffer<uint32_t> seen(1);
  ASSERT_CUDA(cudaMemset(flag.ptr, 0, 4));
  const auto before_start = std::chrono::steady_clock::now();
  ASSERT_CUDA(cudaEventRecord(start, s));
  qtc::launch(qtc_demo::k_wait_flag, dim3(1), dim3(1), s, flag.ptr, LONG_POLL, seen.ptr);
  ASSERT_CUDA(cudaEventRecord(stop, s));
  float ms = 0;
  // The stop event is still queued behind the polling kernel.
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorNotReady);
  // The kernel cannot end before the flag is set, 30 ms after the start
  // event is known complete; and both events lie within the host's window.
  while (cudaEventQuery(start) == cudaErrorNotReady) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  sim_test::host_store(flag.ptr, 1);
  ASSERT_CUDA(cudaEventSynchronize(stop));
  const double window_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before_start).count();
  ASSERT_CUDA(cudaEventElapsedTime(&ms, start, stop));
  EXPECT_GE(ms, 30.0f);
  // Both events were recorded after before_start and completed before the window closed, so the
  // measurement cannot exceed it.
  EXPECT_LE(ms, window_ms);
}

TEST_F(Runtime, ElapsedTimeRefusesUntimedOrUnrecordedEvents) {
  Stream s;
  Event timed;
  Event untimed(cudaEventDisableTiming);
  Event never;
  ASSERT_CUDA(cudaEventRecord(timed, s));
  ASSERT_CUDA(cudaEventRecord(untimed, s));
  ASSERT_CUDA(cudaStreamSynchronize(s));
  float ms = 0;
  // An event without timing cannot be measured, nor can one never recorded.
  EXPECT_EQ(cudaEventElapsedTime(&ms, timed, untimed), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventElapsedTime(&ms, timed, never), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  // An event measured against itself gives exactly zero.
  ASSERT_CUDA(cudaEventElapsedTime(&ms, timed, timed));
  EXPECT_EQ(ms, 0.0f);
}

TEST_F(Runtime, PinnedCopiesArriveBeforeTheEventThatFollowsThem) {
  constexpr uint32_t N = 200'000;
  Stream s;
  Event copied(cudaEventDisableTiming | cudaEventBlockingSync);
  DeviceBuffer<uint32_t> words(N);
  PinnedBuffer<uint32_t> host(N);
  for (int round = 0; round < 3; ++round) {
    ASSERT_CUDA(qtc_demo::set_offset(round, s));
    // (N+255)/256 = 782 blocks of 256 give 200,192 threads for the 200,000 words; word i should
    // hold 10 + i + round.
    qtc::launch(qtc_demo::k_fill, dim3((N + 255) / 256), dim3(256), s, words.ptr, N, 10u);
    ASSERT_CUDA(cudaMemcpyAsync(host.ptr, words.ptr, N * 4, cudaMemcpyDeviceToHost, s));
    ASSERT_CUDA(cudaEventRecord(copied, s));
    // The event completes only after the copy has landed in pinned memory, so the host may read it
    // directly.
    ASSERT_CUDA(cudaEventSynchronize(copied));
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < N; ++i) wrong += host[i] != 10u + i + round;
    EXPECT_EQ(wrong, 0u) << "round " << round;
  }
}

TEST_F(Runtime, AsyncCopyIntoPageableMemoryHasArrivedOnReturn) {
  Stream s;
  DeviceBuffer<uint32_t> words(1024);
  std::vector<uint32_t> host(1024, 0);
  qtc::launch(qtc_demo::k_fill, dim3(8), dim3(128), s, words.ptr, 1024u, 5u);
  ASSERT_CUDA(cudaMemcpyAsync(host.data(), words.ptr, 4096, cudaMemcpyDeviceToHost, s));
  // No synchronisation: a copy into pageable memory has arrived by the time the call returns.
  EXPECT_EQ(host[0], 5u);
  EXPECT_EQ(host[1023], 5u + 1023);
}

TEST_F(Runtime, AsyncCopyFromPageableMemoryTakesTheBytesAtTheCall) {
  Stream s;
  Event done(cudaEventDisableTiming);
  DeviceBuffer<uint32_t> flag(1);
  DeviceBuffer<uint32_t> seen(1);
  DeviceBuffer<uint32_t> target(1);
  ASSERT_CUDA(cudaMemset(flag.ptr, 0, 4));
  qtc::launch(qtc_demo::k_wait_flag, dim3(1), dim3(1), s, flag.ptr, LONG_POLL, seen.ptr);
  uint32_t value = 41;
  // The copy runs only after the kernel is released, long after value changes.
  ASSERT_CUDA(cudaMemcpyAsync(target.ptr, &value, 4, cudaMemcpyHostToDevice, s));
  value = 99;  // allowed: the runtime staged the pageable source
  sim_test::host_store(flag.ptr, 1);
  ASSERT_CUDA(cudaStreamSynchronize(s));
  uint32_t result = 0;
  ASSERT_CUDA(cudaMemcpy(&result, target.ptr, 4, cudaMemcpyDeviceToHost));
  EXPECT_EQ(result, 41u);
}

TEST_F(Runtime, ConstantSymbolCopiesAreSeenByTheNextLaunch) {
  Stream s;
  DeviceBuffer<uint32_t> words(256);
  PinnedBuffer<uint32_t> out(3);
  for (uint32_t k = 0; k < 3; ++k) {
    ASSERT_CUDA(qtc_demo::set_offset(100 * (k + 1), s));
    qtc::launch(qtc_demo::k_fill, dim3(1), dim3(256), s, words.ptr, 256u, 0u);
    // Word 1 holds offset + 1, so the rounds give 101, 201 and 301; each launch sees the symbol
    // value queued just before it.
    ASSERT_CUDA(cudaMemcpyAsync(&out[k], words.ptr + 1, 4, cudaMemcpyDeviceToHost, s));
  }
  ASSERT_CUDA(cudaStreamSynchronize(s));
  EXPECT_EQ(out[0], 101u);
  EXPECT_EQ(out[1], 201u);
  EXPECT_EQ(out[2], 301u);
  uint32_t read_back = 0;
  ASSERT_CUDA(qtc_demo::get_offset(&read_back));
  // The symbol keeps the last value written, 300.
  EXPECT_EQ(read_back, 300u);
}

TEST_F(Runtime, AtomicAddIsExactUnderManyThreads) {
  Stream s;
  DeviceBuffer<uint32_t> counter(1);
  ASSERT_CUDA(cudaMemsetAsync(counter.ptr, 0, 4, s));
  qtc::launch(qtc_demo::k_hammer, dim3(64), dim3(256), s, counter.ptr, 100u);
  ASSERT_CUDA(cudaGetLastError());
  uint32_t total = 0;
  ASSERT_CUDA(cudaStreamSynchronize(s));
  ASSERT_CUDA(cudaMemcpy(&total, counter.ptr, 4, cudaMemcpyDeviceToHost));
  // 64 blocks of 256 threads adding 100 each make 1,638,400; any lost update would leave fewer.
  EXPECT_EQ(total, 64u * 256u * 100u);
}

TEST_F(Runtime, EveryThreadOfAThreeDimensionalGridRunsOnce) {
  Stream s;
  DeviceBuffer<uint32_t> counter(1);
  ASSERT_CUDA(cudaMemsetAsync(counter.ptr, 0, 4, s));
  qtc::launch(qtc_demo::k_hammer, dim3(3, 5, 7), dim3(4, 2, 8), s, counter.ptr, 1u);
  ASSERT_CUDA(cudaStreamSynchronize(s));
  uint32_t total = 0;
  ASSERT_CUDA(cudaMemcpy(&total, counter.ptr, 4, cudaMemcpyDeviceToHost));
  // 105 blocks of 64 threads make 6720 threads, each adding 1 once.
  EXPECT_EQ(total, 3u * 5 * 7 * 4 * 2 * 8);
}

// ---- launch configuration ----

struct LaunchCase {
  // bounded picks k_count_even_bounded, whose launch bound replaces the device limit.
  const char* name;
  bool bounded;
  dim3 grid;
  dim3 block;
  cudaError_t expected;
};

class LaunchConfiguration : public SimTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchConfiguration, IsCheckedAsTheRuntimeChecksIt) {
  const LaunchCase& c = GetParam();
  Stream s;
  DeviceBuffer<uint32_t> words(1);
  DeviceBuffer<uint32_t> counter(1);
  auto* kernel = c.bounded ? qtc_demo::k_count_even_bounded : qtc_demo::k_count_even;
  // With zero words, the kernel has no elements to count under any grid or block shape.
  qtc::launch(kernel, c.grid, c.block, s, words.ptr, 0u, counter.ptr);
  EXPECT_EQ(cudaPeekAtLastError(), c.expected);
  // Peek and Get report the same code; Get then clears it.
  EXPECT_EQ(cudaGetLastError(), c.expected);
  // Configuration errors are not sticky: the next launch works.
  EXPECT_CUDA(cudaGetLastError());
  // A valid 1×32 launch must succeed right after the failed one.
  qtc::launch(kernel, dim3(1), dim3(32), s, words.ptr, 0u, counter.ptr);
  EXPECT_CUDA(cudaGetLastError());
  EXPECT_CUDA(cudaStreamSynchronize(s));
}

// Block limits are 1024 threads in all and 64 in z; 32×32×2 is 2048 although each side is allowed;
// grid y may not reach 65536; exceeding the launch bound is out of resources, not an invalid
// configuration.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchConfiguration,
    ::testing::Values(LaunchCase{"full_block", false, dim3(2), dim3(1024), cudaSuccess},
                      LaunchCase{"block_over_device_limit", false, dim3(1), dim3(1025), cudaErrorInvalidConfiguration},
                      LaunchCase{"block_volume_over_limit", false, dim3(1), dim3(32, 32, 2),
                                 cudaErrorInvalidConfiguration},
                      LaunchCase{"block_z_over_limit", false, dim3(1), dim3(1, 1, 65), cudaErrorInvalidConfiguration},
                      LaunchCase{"empty_grid", false, dim3(0), dim3(32), cudaErrorInvalidConfiguration},
                      LaunchCase{"empty_block", false, dim3(1), dim3(0), cudaErrorInvalidConfiguration},
                      LaunchCase{"grid_y_over_limit", false, dim3(1, 65536), dim3(32), cudaErrorInvalidConfiguration},
                      LaunchCase{"at_launch_bound", true, dim3(4), dim3(qtc_demo::BOUNDED_MAX_THREADS), cudaSuccess},
                      LaunchCase{"over_launch_bound", true, dim3(1), dim3(qtc_demo::BOUNDED_MAX_THREADS + 1),
                                 cudaErrorLaunchOutOfResources}),
    aza::test::ByName());

TEST_F(Runtime, FunctionAttributesReportTheLaunchBound) {
  cudaFuncAttributes attr{};
  ASSERT_CUDA(cudaFuncGetAttributes(&attr, qtc_demo::k_count_even_bounded));
  EXPECT_EQ(attr.maxThreadsPerBlock, qtc_demo::BOUNDED_MAX_THREADS);
  ASSERT_CUDA(cudaFuncGetAttributes(&attr, qtc_demo::k_count_even));
  // A kernel without a bound reports the device maximum of 1024.
  EXPECT_EQ(attr.maxThreadsPerBlock, 1024);
}

TEST_F(Runtime, DestroyedHandlesAreInvalidResourceHandles) {
  cudaStream_t s = nullptr;
  cudaEvent_t e = nullptr;
  ASSERT_CUDA(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking));
  ASSERT_CUDA(cudaEventCreate(&e));
  ASSERT_CUDA(cudaStreamDestroy(s));
  ASSERT_CUDA(cudaEventDestroy(e));
  DeviceBuffer<uint32_t> words(1);
  qtc::launch(qtc_demo::k_set_flag, dim3(1), dim3(1), s, words.ptr);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaStreamSynchronize(s), cudaErrorInvalidResourceHandle);
  // Recording a destroyed event fails even on the null stream.
  EXPECT_EQ(cudaEventRecord(e, nullptr), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaStreamDestroy(s), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventDestroy(e), cudaErrorInvalidResourceHandle);
  // Clears the invalid-handle error left as the last error.
  cudaGetLastError();
}

TEST_F(Runtime, NullStreamCarriesSynchronousWork) {
  DeviceBuffer<uint32_t> words(512);
  qtc::launch(qtc_demo::k_fill, dim3(4), dim3(128), nullptr, words.ptr, 512u, 1u);
  ASSERT_CUDA(cudaDeviceSynchronize());
  std::vector<uint32_t> host(512);
  ASSERT_CUDA(cudaMemcpy(host.data(), words.ptr, 2048, cudaMemcpyDeviceToHost));
  // 4×128 threads fill the 512 words from base 1, so the last is 1 + 511.
  EXPECT_EQ(host[511], 512u);
}

// ---- memory ----

class Memory : public SimTest {
 protected:
  qtc_sim::SimConfig sim_config() const override {
    qtc_sim::SimConfig c;
    // 1 MiB of device memory bounds the allocations below.
    c.device_memory_bytes = 1 << 20;
    return c;
  }
};

TEST_F(Memory, AllocationsAreCountedAndBoundedByDeviceMemory) {
  void* a = nullptr;
  void* b = nullptr;
  void* pinned = nullptr;
  ASSERT_CUDA(cudaMalloc(&a, 600 << 10));
  // Two blocks of 600 KiB would need 1200 KiB, more than the 1024 KiB available; after the first
  // is freed, the same request fits.
  EXPECT_EQ(cudaMalloc(&b, 600 << 10), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_CUDA(cudaGetLastError());
  ASSERT_CUDA(cudaMallocHost(&pinned, 100));
  auto live = qtc_sim::live_counts();
  EXPECT_EQ(live.device_allocations, 1u);
  EXPECT_EQ(live.device_bytes, 600u << 10);
  EXPECT_EQ(live.pinned_allocations, 1u);
  EXPECT_EQ(live.pinned_bytes, 100u);
  ASSERT_CUDA(cudaFree(a));
  ASSERT_CUDA(cudaMalloc(&b, 600 << 10));
  ASSERT_CUDA(cudaFree(b));
  ASSERT_CUDA(cudaFreeHost(pinned));
  void* none = &a;
  // none starts non-null, so the test can see a zero-byte allocation succeed and set it to null.
  ASSERT_CUDA(cudaMalloc(&none, 0));
  EXPECT_EQ(none, nullptr);
}

TEST_F(Memory, WrongPointersAreInvalidArguments) {
  DeviceBuffer<uint32_t> words(16);
  PinnedBuffer<uint32_t> pinned(16);
  uint32_t host[32] = {};
  EXPECT_EQ(cudaFree(host), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(pinned.ptr), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(words.ptr), cudaErrorInvalidValue);
  // The buffer holds 16 words, 64 bytes, so 65 overruns by one; from word 8 only 32 bytes remain,
  // so 33 overruns while exactly 32 succeeds.
  EXPECT_EQ(cudaMemcpy(words.ptr, host, 65, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(host, words.ptr + 8, 33, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
  // Host addresses under a device-to-device kind are refused, as is a memset on host memory and
  // the unknown kind 9.
  EXPECT_EQ(cudaMemcpy(host, host + 1, 4, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemsetAsync(host, 0, 4, nullptr), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(host, words.ptr, 4, static_cast<cudaMemcpyKind>(9)), cudaErrorInvalidMemcpyDirection);
  EXPECT_CUDA(cudaMemcpy(host, words.ptr + 8, 32, cudaMemcpyDeviceToHost));
  cudaGetLastError();
}

TEST_F(Memory, FreshDeviceMemoryIsNotZeroed) {
  // Code that forgets to clear a counter must not pass here by luck.
  DeviceBuffer<uint32_t> counter(1);
  uint32_t value = 0;
  ASSERT_CUDA(cudaMemcpy(&value, counter.ptr, 4, cudaMemcpyDeviceToHost));
  EXPECT_NE(value, 0u);
}

}  // namespace
