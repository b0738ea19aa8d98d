#include "demo/demo_kernels.h"

namespace qtc_demo {

__constant__ uint32_t c_offset;

__global__ void k_fill(uint32_t* out, uint32_t n, uint32_t base) {
  const uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) out[i] = base + i + c_offset;
}

__device__ __forceinline__ void count_even(const uint32_t* in, uint32_t n, uint32_t* counter) {
  const uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n && (in[i] & 1u) == 0) atomicAdd(counter, 1u);
}

__global__ void k_count_even(const uint32_t* in, uint32_t n, uint32_t* counter) { count_even(in, n, counter); }

__global__ void __launch_bounds__(BOUNDED_MAX_THREADS, BOUNDED_MIN_BLOCKS)
    k_count_even_bounded(const uint32_t* in, uint32_t n, uint32_t* counter) {
  count_even(in, n, counter);
}
QTC_KERNEL_BOUNDS(BOUNDED_MAX_THREADS, BOUNDED_MIN_BLOCKS, k_count_even_bounded);

__global__ void k_hammer(uint32_t* counter, uint32_t times) {
  for (uint32_t k = 0; k < times; ++k) atomicAdd(counter, 1u);
}

__global__ void k_wait_flag(uint32_t* flag, uint64_t polls, uint32_t* seen) {
  // Atomic reads: the flag is written concurrently by another kernel.
  for (uint64_t k = 0; k < polls; ++k) {
    if (atomicAdd(flag, 0u) != 0) {
      *seen = 1;
      return;
    }
  }
  *seen = 0;
}

__global__ void k_set_flag(uint32_t* flag) { atomicExch(flag, 1u); }

__global__ void k_trivial(uint32_t* sink) {
  if (blockIdx.x == 0 && threadIdx.x == 0) *sink = gridDim.x;
}

cudaError_t set_offset(uint32_t offset, cudaStream_t stream) {
  return cudaMemcpyToSymbolAsync(c_offset, &offset, sizeof offset, 0, cudaMemcpyHostToDevice, stream);
}

cudaError_t get_offset(uint32_t* offset) {
  return cudaMemcpyFromSymbol(offset, c_offset, sizeof *offset, 0, cudaMemcpyDeviceToHost);
}

namespace {

// Releases whatever run_demo managed to create, whatever failed.
struct DemoResources {
  cudaStream_t fill_stream = nullptr;
  cudaStream_t count_stream = nullptr;
  cudaEvent_t filled = nullptr;
  cudaEvent_t start = nullptr;
  cudaEvent_t stop = nullptr;
  uint32_t* d_words = nullptr;
  uint32_t* d_count = nullptr;
  uint32_t* h_count = nullptr;
  ~DemoResources() {
    if (fill_stream) cudaStreamSynchronize(fill_stream);
    if (count_stream) cudaStreamSynchronize(count_stream);
    cudaFree(d_words);
    cudaFree(d_count);
    cudaFreeHost(h_count);
    if (filled) cudaEventDestroy(filled);
    if (start) cudaEventDestroy(start);
    if (stop) cudaEventDestroy(stop);
    if (fill_stream) cudaStreamDestroy(fill_stream);
    if (count_stream) cudaStreamDestroy(count_stream);
  }
};

}  // namespace

#define QTC_DEMO_TRY(call) \
  do { \
    const cudaError_t qtc_demo_e = (call); \
    if (qtc_demo_e != cudaSuccess) return qtc_demo_e; \
  } while (0)

cudaError_t run_demo(int device, uint32_t n, uint32_t offset, uint32_t* even, float* count_ms) {
  DemoResources r;
  QTC_DEMO_TRY(cudaSetDevice(device));
  QTC_DEMO_TRY(cudaStreamCreateWithFlags(&r.fill_stream, cudaStreamNonBlocking));
  QTC_DEMO_TRY(cudaStreamCreateWithFlags(&r.count_stream, cudaStreamNonBlocking));
  QTC_DEMO_TRY(cudaEventCreateWithFlags(&r.filled, cudaEventDisableTiming));
  QTC_DEMO_TRY(cudaEventCreate(&r.start));
  QTC_DEMO_TRY(cudaEventCreate(&r.stop));
  QTC_DEMO_TRY(cudaMalloc(reinterpret_cast<void**>(&r.d_words), sizeof(uint32_t) * (n ? n : 1)));
  QTC_DEMO_TRY(cudaMalloc(reinterpret_cast<void**>(&r.d_count), sizeof(uint32_t)));
  QTC_DEMO_TRY(cudaHostAlloc(reinterpret_cast<void**>(&r.h_count), sizeof(uint32_t), cudaHostAllocDefault));

  const uint32_t threads = 128;
  const uint32_t blocks = n ? (n + threads - 1) / threads : 1;
  QTC_DEMO_TRY(set_offset(offset, r.fill_stream));
  qtc::launch(k_fill, dim3(blocks), dim3(threads), r.fill_stream, r.d_words, n, 0u);
  QTC_DEMO_TRY(cudaGetLastError());
  QTC_DEMO_TRY(cudaEventRecord(r.filled, r.fill_stream));

  QTC_DEMO_TRY(cudaStreamWaitEvent(r.count_stream, r.filled, 0));
  QTC_DEMO_TRY(cudaMemsetAsync(r.d_count, 0, sizeof(uint32_t), r.count_stream));
  QTC_DEMO_TRY(cudaEventRecord(r.start, r.count_stream));
  qtc::launch(k_count_even_bounded, dim3(blocks), dim3(threads), r.count_stream, r.d_words, n, r.d_count);
  QTC_DEMO_TRY(cudaGetLastError());
  QTC_DEMO_TRY(cudaEventRecord(r.stop, r.count_stream));
  QTC_DEMO_TRY(cudaMemcpyAsync(r.h_count, r.d_count, sizeof(uint32_t), cudaMemcpyDeviceToHost, r.count_stream));
  QTC_DEMO_TRY(cudaEventSynchronize(r.stop));
  QTC_DEMO_TRY(cudaStreamSynchronize(r.count_stream));
  QTC_DEMO_TRY(cudaEventElapsedTime(count_ms, r.start, r.stop));
  *even = *r.h_count;
  return cudaSuccess;
}

}  // namespace qtc_demo
