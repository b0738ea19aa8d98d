// The test pool speaks in difficulties and hands out targets: a difficulty d
// stands for the target (2^512 - 1) / d, so that a hash h meets it about once
// in d tries, and the miner's "diff≈" estimate 2^512 / h reads back about d.
#pragma once

#include <array>
#include <cstdint>

namespace aza::testpool {

using Target = std::array<uint8_t, 64>;

// floor((2^512 - 1) / difficulty), big-endian; difficulty 0 counts as 1.
Target target_for_difficulty(uint64_t difficulty);

}  // namespace aza::testpool
