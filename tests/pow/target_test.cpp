/*
 * Tests how a 512-bit target is parsed from hex text, compared against a hash, reduced to its
 * leading 32-bit word, and incremented as a big-endian number. Accepted spellings must all parse
 * to one fixed 64-byte value: repeated lowercase 0x prefixes, ASCII or Unicode whitespace around
 * the digits, and either letter case. Refused spellings must fail with an exact message from the
 * error chain. Byte 0 is the most significant in both comparison and increment.
 */
#include "pow/target.h"

#include <gtest/gtest.h>

#include "case_name.h"
#include "common/hex.h"

namespace aza {
namespace {

// 128 hex digits, so exactly 64 bytes; the mixed digit runs catch swapped or shifted bytes.
constexpr const char* DIGITS =
    "00000000ffff0000000000000000000000000000000000000000000000000000"
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

Target512 expected_target() {
  Target512 t;
  EXPECT_TRUE(hex_decode_into(DIGITS, t).ok());
  return t;
}

std::string upper(std::string s) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 0x7f.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Accepted {
  const char* name;
  std::string text;
};

class ParseTargetAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(ParseTargetAccepts, TheSame64Bytes) {
  const auto parsed = parse_target(GetParam().text);
  ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
  EXPECT_EQ(*parsed, expected_target());
}

INSTANTIATE_TEST_SUITE_P(Forms, ParseTargetAccepts,
                         testing::Values(Accepted{"plain", DIGITS}, Accepted{"prefix_0x", "0x" + std::string(DIGITS)},
                                         Accepted{"prefix_0x_twice", "0x0x" + std::string(DIGITS)},
                                         Accepted{"ascii_spaces_around", "  \t" + std::string(DIGITS) + "\r\n"},
                                         Accepted{"unicode_spaces_around",
                                                  "\u00a0\u3000 0x" + std::string(DIGITS) + "\u2028\u0085"},
                                         Accepted{"upper_case", upper(DIGITS)}),
                         test::ByName());

struct Refused {
  const char* name;
  std::string text;
  std::string message;
};

class ParseTargetRefuses : public testing::TestWithParam<Refused> {};

TEST_P(ParseTargetRefuses, WithItsMessage) {
  const auto parsed = parse_target(GetParam().text);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().chain(), GetParam().message);
}

std::string with_g_at_5() {
  std::string s = DIGITS;
  s[5] = 'g';
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ParseTargetRefuses,
    testing::Values(Refused{"one_digit_short", std::string(DIGITS).substr(1), "expected 128 hex digits, got 127"},
                    Refused{"one_digit_long", std::string(DIGITS) + "0", "expected 128 hex digits, got 129"},
                    Refused{"upper_case_prefix", "0X" + std::string(DIGITS), "expected 128 hex digits, got 130"},
                    Refused{"letter_g", with_g_at_5(), "Invalid character 'g' at position 5"},
                    Refused{"empty", "", "expected 128 hex digits, got 0"},
                    // Non-ASCII bytes count as bytes, and the first one is reported as
                    // the code point of its byte value.
                    Refused{"non_ascii", "\u00e9" + std::string(DIGITS).substr(2),
                            "Invalid character '\u00c3' at position 0"}),
    test::ByName());

TEST(MeetsTarget, StrictlyBelowOnly) {
  Target512 target = expected_target();
  Target512 hash = target;
  // A hash equal to the target does not meet it.
  EXPECT_FALSE(meets_target(hash, target));
  // Adding one makes the unchanged hash strictly below the new target; a false return would mean
  // the target wrapped to zero.
  ASSERT_TRUE(increment_be(target));
  EXPECT_TRUE(meets_target(hash, target));
}

TEST(MeetsTarget, ByteZeroIsMostSignificant) {
  // Byte 0 is the low byte of the first field element, yet it decides first.
  Target512 low{}, high{};
  low[0] = 0x01;
  // Byte 63 holds 0xff, but it loses to byte 0, where 0x01 < 0x02.
  low[63] = 0xff;
  high[0] = 0x02;
  EXPECT_TRUE(meets_target(low, high));
  EXPECT_FALSE(meets_target(high, low));
}

TEST(TargetWord, FirstFourBytesBigEndian) {
  Target512 t{};
  t[0] = 0x1f;
  t[1] = 0xff;
  t[2] = 0x00;
  t[3] = 0x42;
  t[4] = 0x99;  // beyond the word
  // Bytes 0..3 read big-endian give 0x1fff0042; byte 4 is ignored.
  EXPECT_EQ(target_word(t), 0x1fff0042u);
}

TEST(IncrementBe, CarriesTowardByteZero) {
  Target512 n{};
  // 0xff at byte 63 overflows to 0x00 and carries 1 into byte 62.
  n[63] = 0xff;
  EXPECT_TRUE(increment_be(n));
  Target512 expect{};
  expect[62] = 0x01;
  EXPECT_EQ(n, expect);
}

TEST(IncrementBe, WrapsToZeroAndSaysSo) {
  Target512 n;
  n.fill(0xff);
  // All 64 bytes at 0xff wrap to zero, and the false return reports the wrap.
  EXPECT_FALSE(increment_be(n));
  EXPECT_EQ(n, Target512{});
}

}  // namespace
}  // namespace aza
