// Words at the edge of every carry and borrow of the field arithmetic:
// around 0, 2^32, 2^63, p and 2^64, with the non-canonical words p .. 2^64-1
// that a lane may hold between operations.
#pragma once

#include <array>
#include <cstdint>

namespace aza::ptx_test {

inline constexpr uint64_t FIELD_P = 0xFFFFFFFF00000001ull;

inline constexpr std::array<uint64_t, 20> FIELD_EDGE_VALUES = {
    0,
    1,
    2,
    0x00000000FFFFFFFEull,
    0x00000000FFFFFFFFull,
    0x0000000100000000ull,
    0x0000000100000001ull,
    0x7FFFFFFFFFFFFFFFull,
    0x8000000000000000ull,
    0xFFFFFFFE00000000ull,
    FIELD_P - 2,
    FIELD_P - 1,
    FIELD_P,
    FIELD_P + 1,
    FIELD_P + 2,
    FIELD_P + 0x7FFFFFFFull,
    0xFFFFFFFFFFFFFFFDull,
    0xFFFFFFFFFFFFFFFEull,
    0xFFFFFFFFFFFFFFFFull,
    0x00000000FFFFFFFEull << 32 | 0xFFFFFFFFull,
};

}  // namespace aza::ptx_test
