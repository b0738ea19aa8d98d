// The random parts of a GPU worker's nonces.
//
// Every worker draws its own 28 bytes of nonce_hi and 24 bytes of nonce_lo
// once, from the operating system: two GPUs (or two rigs on one pool account)
// mining the same template then search disjoint nonce spaces without any
// coordination, and the counter or limbs only have to be unique per worker.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/error.h"

namespace aza {

struct WorkerRandom {
  std::array<uint8_t, 28> hi{};  // nonce bytes 4-31, after the job's prefix
  std::array<uint8_t, 24> lo{};  // nonce bytes 32-55 (counter family), base32 words r0-r5

  // The job's 4-byte prefix followed by the 28 random bytes.
  [[nodiscard]] std::array<uint8_t, 32> nonce_hi(const std::array<uint8_t, 4>& nonce_prefix) const;
  // The 24 random bytes followed by 8 zero bytes, as the engines take it.
  [[nodiscard]] std::array<uint8_t, 32> base32() const;
};

// Fills `out` from the kernel's random source, waiting for it to be seeded
// and retrying interrupted or short reads.
Status fill_os_random(std::span<uint8_t> out);

// The 28 bytes first, then the 24.
Result<WorkerRandom> draw_worker_random();

}  // namespace aza
