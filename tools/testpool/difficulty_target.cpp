#include "testpool/difficulty_target.h"

#include <cstddef>

namespace aza::testpool {

Target target_for_difficulty(uint64_t difficulty) {
  if (difficulty == 0) difficulty = 1;
  // Schoolbook long division of the all-ones number, one 64-bit word at a
  // time from the most significant; the remainder always fits in 64 bits.
  Target out{};
  unsigned __int128 remainder = 0;
  for (size_t word = 0; word < 8; ++word) {
    const unsigned __int128 current = (remainder << 64) | ~uint64_t{0};
    const uint64_t quotient = static_cast<uint64_t>(current / difficulty);
    remainder = current % difficulty;
    for (size_t b = 0; b < 8; ++b) {
      out[word * 8 + b] = static_cast<uint8_t>(quotient >> (56 - 8 * b));
    }
  }
  return out;
}

}  // namespace aza::testpool
