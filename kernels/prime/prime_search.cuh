// The two entries of the prime device image.
//
// Built by nvcc into the sm_120 image that the prime engine loads through the
// driver interface, and by the host compiler into the kernels the simulated
// driver runs for the same image. Their names are looked up as text, so they
// have C linkage.
#pragma once

#include <stdint.h>

#include "prime_rounds.cuh"
#include "qtc_cuda.h"
#include "qtc_prime.h"
#include "qtc_records.h"

// Every index from params.start to params.start + grid threads * iters - 1
// exactly once: thread t takes the iters consecutive indices from
// start + t * iters. An index whose first four hash bytes, read big-endian,
// are at most params.target_word is a hit: hits[0] counts every hit (past
// PRIME_MAX_HITS too) and the hit takes slot hits[1 + k] when its ticket k is
// below PRIME_MAX_HITS, so the stored indices are distinct. Nothing else is
// written.
extern "C" __global__ void __launch_bounds__(1024) qtc_search(uint32_t* hits, PrimeParams params) {
  const uint32_t t = blockIdx.x * blockDim.x + threadIdx.x;
  const uint32_t first = params.start + t * params.iters;
  for (uint32_t i = 0; i < params.iters; ++i) {
    const uint32_t n = first + i;
    if (qtc_prime::hash_word(params, n) <= params.target_word) {
      const uint32_t k = atomicAdd(&hits[0], 1u);
      if (k < PRIME_MAX_HITS) hits[1 + k] = n;
    }
  }
}

// The hash word the search tests, written out instead of tested: thread t
// writes words[t] for index params.start + t, for t below params.iters. It
// lets a check compare the device's arithmetic with the host hash word by
// word; the miner itself never launches it.
extern "C" __global__ void __launch_bounds__(1024) qtc_hash(uint32_t* words, PrimeParams params) {
  const uint32_t t = blockIdx.x * blockDim.x + threadIdx.x;
  if (t < params.iters) words[t] = qtc_prime::hash_word(params, params.start + t);
}
