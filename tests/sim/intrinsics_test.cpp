// The integer intrinsics compute what the device instructions compute.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "api_surface.h"
#include "qtc_cuda.h"

namespace {

// lo and hi form the 64-bit value hi:lo; the four results are the plain and clamped left and right
// shifts.
struct FunnelCase {
  uint32_t lo, hi, shift;
  uint32_t left, left_clamped, right, right_clamped;
};

class FunnelShift : public ::testing::TestWithParam<FunnelCase> {};

// For shift 8 on 0x01234567_89ABCDEF, left gives the upper word of the value shifted left,
// 0x23456789, and right the lower word shifted right, 0x6789ABCD; plain forms use shift mod 32,
// clamped forms cap it at 32.
TEST_P(FunnelShift, MatchesTheConcatenatedShift) {
  const auto& c = GetParam();
  EXPECT_EQ(__funnelshift_l(c.lo, c.hi, c.shift), c.left);
  EXPECT_EQ(__funnelshift_lc(c.lo, c.hi, c.shift), c.left_clamped);
  EXPECT_EQ(__funnelshift_r(c.lo, c.hi, c.shift), c.right);
  EXPECT_EQ(__funnelshift_rc(c.lo, c.hi, c.shift), c.right_clamped);
}

INSTANTIATE_TEST_SUITE_P(Shifts, FunnelShift,
                         ::testing::Values(
                             // shift 0: left gives hi, right gives lo
                             FunnelCase{0x89ABCDEF, 0x01234567, 0, 0x01234567, 0x01234567, 0x89ABCDEF, 0x89ABCDEF},
                             FunnelCase{0x89ABCDEF, 0x01234567, 8, 0x23456789, 0x23456789, 0x6789ABCD, 0x6789ABCD},
                             FunnelCase{0x80000001, 0x00000001, 31, 0xC0000000, 0xC0000000, 0x00000003, 0x00000003},
                             // 32: the plain forms wrap to 0, the clamped ones shift all the way
                             FunnelCase{0x89ABCDEF, 0x01234567, 32, 0x01234567, 0x89ABCDEF, 0x89ABCDEF, 0x01234567},
                             // 40: plain forms shift by 8, clamped ones by 32
                             FunnelCase{0x89ABCDEF, 0x01234567, 40, 0x23456789, 0x89ABCDEF, 0x6789ABCD, 0x01234567}),
                         [](const auto& info) { return "shift_" + std::to_string(info.param.shift); });

TEST(Intrinsics, HighHalvesOfProducts) {
  // 0xFFFFFFFF² is 0xFFFFFFFE_00000001, whose high word is 0xFFFFFFFE, and 0x10000² is 2^32, whose
  // high word is 1.
  EXPECT_EQ(__umulhi(0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFEu);
  EXPECT_EQ(__umulhi(0x10000u, 0x10000u), 1u);
  // -1·1 as a 64-bit product is all ones, so its high half is -1; likewise -6 gives -1 below.
  EXPECT_EQ(__mulhi(-1, 1), -1);
  // (2^64−1)² = 2^128 − 2^65 + 1, whose high 64 bits are 2^64 − 2.
  EXPECT_EQ(__umul64hi(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(__umul64hi(0xFFFFFFFF00000001ull, 0xFFFFFFFF00000001ull), 0xFFFFFFFE00000002ull);
  EXPECT_EQ(__mul64hi(-2, 3), -1);
}

// Selector nibble k picks byte k of the result from the pool x (bytes 0–3) and y (bytes 4–7);
// 0x5140 read from its low nibble picks 0x00, 0x44, 0x11, 0x55, giving 0x55114400.
TEST(Intrinsics, BytePermutation) {
  const uint32_t x = 0x33221100, y = 0x77665544;
  EXPECT_EQ(__byte_perm(x, y, 0x3210), x);
  EXPECT_EQ(__byte_perm(x, y, 0x7654), y);
  EXPECT_EQ(__byte_perm(x, y, 0x0123), 0x00112233u);  // byte swap
  EXPECT_EQ(__byte_perm(x, y, 0x5140), 0x55114400u);
}

TEST(Intrinsics, BitCounts) {
  EXPECT_EQ(__brev(1u), 0x80000000u);
  EXPECT_EQ(__brev(0x0000F00Fu), 0xF00F0000u);
  EXPECT_EQ(__brevll(1ull), 0x8000000000000000ull);
  // clz of 0 is the full width; ffs is the 1-based index of the lowest set bit, or 0 when none is
  // set, so 8 (bit 3) gives 4 and 1<<40 gives 41.
  EXPECT_EQ(__clz(0), 32);
  EXPECT_EQ(__clz(1), 31);
  EXPECT_EQ(__clzll(0), 64);
  EXPECT_EQ(__popc(0xF0F0F0F0u), 16);
  EXPECT_EQ(__popcll(~0ull), 64);
  EXPECT_EQ(__ffs(0), 0);
  EXPECT_EQ(__ffs(8), 4);
  EXPECT_EQ(__ffsll(1ll << 40), 41);
}

TEST(Intrinsics, AtomicsReturnTheOldValue) {
  unsigned int u = 5;
  // Trace: 5+3 gives 8, minus 1 gives 7, the exchange stores 100, a CAS expecting 1 fails, one
  // expecting 100 stores 2, max gives 9 and min gives 4.
  EXPECT_EQ(atomicAdd(&u, 3u), 5u);
  EXPECT_EQ(atomicSub(&u, 1u), 8u);
  EXPECT_EQ(atomicExch(&u, 100u), 7u);
  EXPECT_EQ(atomicCAS(&u, 1u, 2u), 100u);  // no swap
  EXPECT_EQ(atomicCAS(&u, 100u, 2u), 100u);
  EXPECT_EQ(u, 2u);
  EXPECT_EQ(atomicMax(&u, 9u), 2u);
  EXPECT_EQ(atomicMin(&u, 4u), 9u);
  EXPECT_EQ(u, 4u);
  unsigned long long w = ~0ull;
  // The 64-bit add wraps from all ones to 0.
  EXPECT_EQ(atomicAdd(&w, 1ull), ~0ull);
  EXPECT_EQ(w, 0ull);
}

TEST(ApiSurface, EveryNameOfTheRuntimeIsDeclared) { EXPECT_GT(api_surface::touch_every_name(), 0u); }

TEST(ApiSurface, ErrorNamesAndTextsAreTheRuntimes) {
  for (const auto& e : api_surface::ERROR_TEXTS) {
    EXPECT_STREQ(cudaGetErrorName(e.code), e.name) << e.code;
    EXPECT_STREQ(cudaGetErrorString(e.code), e.text) << e.code;
  }
  // An unknown code gives the same fixed text from both functions.
  EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(12345)), "unrecognized error code");
  EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(12345)), "unrecognized error code");
}

}  // namespace
