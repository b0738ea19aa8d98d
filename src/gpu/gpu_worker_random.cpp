/*
 * Builds a worker's nonce halves from its random bytes and fills those bytes from getrandom,
 * looping until every byte arrives.
 */
#include "gpu/gpu_worker_random.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace aza {

std::array<uint8_t, 32> WorkerRandom::nonce_hi(const std::array<uint8_t, 4>& nonce_prefix) const {
  std::array<uint8_t, 32> out{};
  std::copy(nonce_prefix.begin(), nonce_prefix.end(), out.begin());
  // The prefix lands at bytes 0–3 and the 28 random bytes at 4–31.
  std::copy(hi.begin(), hi.end(), out.begin() + 4);
  return out;
}

std::array<uint8_t, 32> WorkerRandom::base32() const {
  std::array<uint8_t, 32> out{};
  // Bytes 24–31 keep the zeros from out's value initialisation.
  std::copy(lo.begin(), lo.end(), out.begin());
  return out;
}

Status fill_os_random(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // With flags 0, getrandom reads the urandom source and blocks until it is initialised. A call
    // may return fewer bytes than asked, so the loop advances by what came.
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("getrandom: {}", std::error_code(errno, std::generic_category()).message());
    }
    done += static_cast<size_t>(got);
  }
  return {};
}

Result<WorkerRandom> draw_worker_random() {
  WorkerRandom random;
  // Either failure is returned unchanged, and no partly filled WorkerRandom is returned.
  if (auto s = fill_os_random(random.hi); !s) return std::move(s).error();
  if (auto s = fill_os_random(random.lo); !s) return std::move(s).error();
  return random;
}

}  // namespace aza
