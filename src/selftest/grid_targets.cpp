/*
 * Builds self-test targets: a hash plus one, a hash plus one in its low half only, fixed limb
 * targets and a target from a 32-bit word.
 */
#include "selftest/grid_targets.h"

#include <algorithm>

namespace aza {

std::optional<Target512> hash_plus_one(std::span<const uint8_t, 64> hash) {
  Target512 target;
  std::copy(hash.begin(), hash.end(), target.begin());
  if (!increment_be(target)) return std::nullopt;
  return target;
}

std::optional<Target512> low_half_plus_one(std::span<const uint8_t, 64> hash) {
  Target512 target;
  std::copy(hash.begin(), hash.end(), target.begin());
  // The carry stops at byte 32, so bytes 0-31 stay equal to the hash while the target still lies
  // above it. There is no result when bytes 32-63 are all 0xff.
  for (size_t i = 64; i-- > 32;) {
    if (target[i] != 0xff) {
      ++target[i];
      return target;
    }
    target[i] = 0x00;
  }
  return std::nullopt;
}

Target512 limb_production_target() {
  Target512 target;
  target.fill(0xff);
  target[0] = 0x00;
  target[1] = 0x0f;
  return target;
}

Target512 limb_exact_set_target() {
  Target512 target;
  target.fill(0xff);
  target[0] = 0x1f;
  return target;
}

Target512 prime_target(uint32_t word) {
  // Bytes 4-63 are zero; target_word on the result gives back word.
  Target512 target{};
  target[0] = static_cast<uint8_t>(word >> 24);
  target[1] = static_cast<uint8_t>(word >> 16);
  target[2] = static_cast<uint8_t>(word >> 8);
  target[3] = static_cast<uint8_t>(word);
  return target;
}

}  // namespace aza
