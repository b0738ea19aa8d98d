/*
 * Checks that target_for_difficulty returns 64 bytes equal to the all-ones 512-bit number divided
 * by the difficulty, with 0 treated as 1. A table case gives only the leading hex digits and the
 * one digit that repeats after them, so one short row pins down a whole 128-digit quotient.
 */
#include "testpool/difficulty_target.h"

#include <gtest/gtest.h>

#include "common/hex.h"

namespace aza::testpool {
namespace {

// Difficulty 256 gives 0xff..ff / 256 = 0x00ff..ff, so head is "00" and fill is 'f'.
struct TargetCase {
  uint64_t difficulty;
  std::string_view head;  // leading hex digits of the expected target
  char fill;              // the digit every later position repeats
};

// Lets GoogleTest name a failing case by its difficulty.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << "difficulty " << c.difficulty; }

class TargetForDifficulty : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetForDifficulty, DividesTheAllOnesNumber) {
  const auto& c = GetParam();
  const std::string hex = hex_encode(target_for_difficulty(c.difficulty));
  ASSERT_EQ(hex.size(), 128u);
  EXPECT_EQ(hex.substr(0, c.head.size()), c.head);
  // Returns npos only if every digit after the head equals fill; the full hex is printed on
  // failure.
  EXPECT_EQ(hex.find_first_not_of(c.fill, c.head.size()), std::string::npos) << hex;
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetForDifficulty,
                         ::testing::Values(TargetCase{0, "", 'f'},  // 0 counts as 1
                                           TargetCase{1, "", 'f'}, TargetCase{2, "7", 'f'},
                                           TargetCase{3, "", '5'},   // 0xff..ff / 3 = 0x55..55
                                           TargetCase{15, "", '1'},  // 0xff..ff / 15 = 0x11..11
                                           TargetCase{256, "00", 'f'}, TargetCase{uint64_t{1} << 32, "00000000", 'f'}),
                         [](const auto& info) { return "difficulty_" + std::to_string(info.param.difficulty); });

// Every word being 1 also checks that the digits of each word come most significant first.
TEST(TargetForDifficulty, LargestDifficultyKeepsTheQuotientExact) {
  // (2^512 - 1) / (2^64 - 1) = sum of 2^(64k), k = 0..7: every word is 1.
  const std::string hex = hex_encode(target_for_difficulty(~uint64_t{0}));
  for (size_t word = 0; word < 8; ++word) {
    EXPECT_EQ(hex.substr(word * 16, 16), "0000000000000001") << word;
  }
}

}  // namespace
}  // namespace aza::testpool
