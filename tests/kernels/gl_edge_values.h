// Edge values of the Goldilocks arithmetic, p = 2^64 - 2^32 + 1: the words
// and products at which each carry and borrow of the device reduction
// happens, for any test that runs the device arithmetic (on the simulated
// device or from nvcc's own output) and compares it with exact 128-bit
// arithmetic modulo p. Plain C++, no test framework.
//
// The reduction of a 128-bit value with 32-bit limbs l0..l3 computes
//     t = l0 + l1 2^32 + l2 (2^32 - 1) - l3
// and corrects once by the high word of t (a carry: +EPS, a borrow: -EPS).
// Random operands reach a carry half the time, but a borrow only when
// l2 = 0 and l1:l0 < l3, which needs a product such as 2^63 * 2^33 k; the
// products below reach both on purpose.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gl_edges {

constexpr uint64_t P = 0xFFFFFFFF00000001ull;
constexpr uint64_t EPS = 0xFFFFFFFFull;  // 2^64 mod p
constexpr uint64_t MAX = ~uint64_t{0};   // 2^64 - 1

// Operands: around 0, 2^32, 2^63, p and 2^64, and 2^32 - 1 with its
// multiples (EPS * 2^32 is p - 1).
inline constexpr uint64_t WORDS[] = {
    0,
    1,
    2,
    EPS - 1,
    EPS,
    EPS + 1,
    EPS + 2,
    2 * EPS,
    3 * EPS,
    EPS* EPS,               // (2^32 - 1)^2
    EPS << 32,              // (2^32 - 1) 2^32 = p - 1
    (EPS << 32) - EPS,      // p - 1 - (2^32 - 1)
    0x100000000ull << 1,    // 2^33
    0x7FFFFFFFFFFFFFFFull,  // 2^63 - 1
    0x8000000000000000ull,  // 2^63
    0x8000000000000001ull,
    0x8000000100000000ull,  // 2^63 + 2^32
    P - 2,
    P - 1,
    P,
    P + 1,
    P + EPS - 1,  // the largest word that is not reduced by one subtraction
    MAX - 1,
    MAX,
};
inline constexpr std::size_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

struct Product {
  uint64_t a, b;
};

// Products whose limbs drive the reduction to each of its outcomes.
inline constexpr Product PRODUCTS[] = {
    // borrow: l2 = 0 and l1:l0 < l3 (2^63 times k 2^33 is k 2^96)
    {0x8000000000000000ull, 0x200000000ull},         // l3 = 1
    {0x8000000000000000ull, 0x7FFFFFFE00000000ull},  // l3 = 2^30 - 1
    {0x8000000000000000ull, 0xFFFFFFFE00000000ull},  // l3 = 2^31 - 1
    // just no borrow: l2 = 0, l1:l0 above l3, or l2 = 2^31
    {0x8000000000000001ull, 0x200000000ull},
    {0xC000000000000000ull, 0xAAAAAAAA00000000ull},
    // carry: l1:l0 + l2 (2^32 - 1) past 2^64 (l1:l0 near 2^64, l2 > 0)
    {2, MAX},
    {EPS - 1, 0x7FFFFFFFFFFFFFFFull},
    {EPS - 1, 0x8000000100000000ull},
    // nothing to correct, from the largest products down to t = 2^64 - 1
    {MAX, MAX},
    {P - 1, P - 1},
    {MAX, EPS << 32},
    {0xFFFFFFFF7FFFFFFFull, 0xFFFFFFFFFFFFFFF0ull},
    {EPS, EPS + 2},
    {0, MAX},
    {1, P},
    {EPS, EPS},
};
inline constexpr std::size_t PRODUCT_COUNT = sizeof(PRODUCTS) / sizeof(PRODUCTS[0]);

// The widest sums the kernels fold: 12 lanes (the internal round's sum) and
// 28 lanes' worth (a column of the external linear layer: an M4 output of
// at most 7 lanes, doubled, plus the two other blocks' outputs).
inline constexpr unsigned LANE_SUMS[] = {12, 28};

}  // namespace gl_edges
