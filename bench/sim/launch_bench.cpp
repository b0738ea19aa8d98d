// The simulation's own cost: what a launch costs before any kernel work, so
// that kernel benchmarks on the simulated platform can be read against it.
#include <benchmark/benchmark.h>

#include <thread>

#include "demo/demo_kernels.h"

namespace {

struct Resources {
  Resources() {
    cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking);
    cudaMalloc(reinterpret_cast<void**>(&sink), 4);
    cudaEventCreateWithFlags(&event, cudaEventDisableTiming | cudaEventBlockingSync);
  }
  ~Resources() {
    cudaStreamSynchronize(stream);
    cudaFree(sink);
    cudaEventDestroy(event);
    cudaStreamDestroy(stream);
  }
  cudaStream_t stream = nullptr;
  cudaEvent_t event = nullptr;
  uint32_t* sink = nullptr;
};

// A kernel that does (almost) nothing, over about a million threads: the
// time per simulated thread is the launcher's overhead.
void BM_TrivialKernelPerThread(benchmark::State& state) {
  Resources r;
  const uint32_t threads = static_cast<uint32_t>(state.range(0));
  const uint32_t blocks = (1u << 20) / threads;
  for (auto _ : state) {
    qtc::launch(qtc_demo::k_trivial, dim3(blocks), dim3(threads), r.stream, r.sink);
    cudaStreamSynchronize(r.stream);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{blocks} * threads);
  state.counters["ns_per_thread_wall"] =
      benchmark::Counter(static_cast<double>(blocks) * threads * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["host_threads"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_TrivialKernelPerThread)->Arg(128)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// One-thread launch and wait: the fixed cost of a set-up kernel.
void BM_SingleThreadLaunchRoundTrip(benchmark::State& state) {
  Resources r;
  for (auto _ : state) {
    qtc::launch(qtc_demo::k_trivial, dim3(1), dim3(1), r.stream, r.sink);
    cudaStreamSynchronize(r.stream);
  }
}
BENCHMARK(BM_SingleThreadLaunchRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A batch as an engine issues it: clear, launch, copy back, record, wait.
void BM_EngineLikeBatch(benchmark::State& state) {
  Resources r;
  uint32_t* h_count = nullptr;
  cudaHostAlloc(reinterpret_cast<void**>(&h_count), 4, 0);
  for (auto _ : state) {
    cudaMemsetAsync(r.sink, 0, 4, r.stream);
    qtc::launch(qtc_demo::k_trivial, dim3(64), dim3(256), r.stream, r.sink);
    cudaMemcpyAsync(h_count, r.sink, 4, cudaMemcpyDeviceToHost, r.stream);
    cudaEventRecord(r.event, r.stream);
    cudaEventSynchronize(r.event);
  }
  cudaFreeHost(h_count);
}
BENCHMARK(BM_EngineLikeBatch)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
