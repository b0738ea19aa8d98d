// A small GPU module that exercises the platform the way the engines do:
// a constant symbol, a bounded kernel, atomics and two streams with events.
// Built for both platforms; its simulated form is a test fixture.
#pragma once

#include <cstdint>

#include "qtc_cuda.h"

namespace qtc_demo {

inline constexpr int BOUNDED_MAX_THREADS = 128;
inline constexpr int BOUNDED_MIN_BLOCKS = 4;

// out[i] = base + i + c_offset, for i < n.
__global__ void k_fill(uint32_t* out, uint32_t n, uint32_t base);
// Adds 1 to *counter for each of the first n values of in that is even.
__global__ void k_count_even(const uint32_t* in, uint32_t n, uint32_t* counter);
// Same as k_count_even, declared for blocks of at most BOUNDED_MAX_THREADS.
__global__ void k_count_even_bounded(const uint32_t* in, uint32_t n, uint32_t* counter);
// Each thread adds `times` to *counter, one atomic add at a time.
__global__ void k_hammer(uint32_t* counter, uint32_t times);
// Polls *flag up to `polls` times; *seen = 1 if it became non-zero.
__global__ void k_wait_flag(uint32_t* flag, uint64_t polls, uint32_t* seen);
// Sets *flag to 1.
__global__ void k_set_flag(uint32_t* flag);
// Does nothing but write one word for the benchmark's thread 0.
__global__ void k_trivial(uint32_t* sink);

// Writes c_offset, in stream order.
cudaError_t set_offset(uint32_t offset, cudaStream_t stream);
// Reads c_offset back as the current device holds it.
cudaError_t get_offset(uint32_t* offset);

// The whole demonstration: on `device`, fill a buffer of n words on one
// stream, count its even words on a second stream that waits for the first,
// time the count with events and copy the count into page-locked memory.
// Returns the first failing call's status; *even receives the count.
cudaError_t run_demo(int device, uint32_t n, uint32_t offset, uint32_t* even, float* count_ms);

}  // namespace qtc_demo
