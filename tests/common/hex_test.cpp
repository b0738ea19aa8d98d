/*
 * Tests hex_encode, hex_decode and hex_decode_into. Encoding writes lower case; decoding accepts
 * either case. A failure reports only the first fault: an odd length is caught before any bad
 * digit, then the first invalid character is named with its byte position. A control or quote
 * character is shown escaped. hex_decode_into also requires the decoded length to match its buffer
 * exactly.
 */
#include "common/hex.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace aza {
namespace {

TEST(Hex, RoundTripWritesLowerCaseReadsBoth) {
  const std::vector<uint8_t> bytes{0x00, 0xab, 0xCD, 0x7f};
  EXPECT_EQ(hex_encode(bytes), "00abcd7f");
  auto decoded = hex_decode("00ABcd7F");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, bytes);
}

struct BadHex {
  const char* name;
  std::string text;
  std::string message;
};

class HexErrors : public ::testing::TestWithParam<BadHex> {};

TEST_P(HexErrors, ReportsTheFirstFault) {
  auto decoded = hex_decode(GetParam().text);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error().chain(), GetParam().message);
}

// A "0x" prefix is not accepted: its 'x' is reported at position 1. control_byte passes its
// length, 2, explicitly.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexErrors,
    ::testing::Values(BadHex{"odd_length", "abc", "Odd number of digits"},
                      BadHex{"odd_length_with_bad_digit", "abg", "Odd number of digits"},  // length is checked first
                      BadHex{"letter_g", "00g0", "Invalid character 'g' at position 2"},
                      BadHex{"x_of_0x", "0x12", "Invalid character 'x' at position 1"},
                      BadHex{"newline", std::string("0\n"), "Invalid character '\\n' at position 1"},
                      BadHex{"quote", "'0", "Invalid character '\\'' at position 0"},
                      BadHex{"non_ascii", "\xc3\xa9", "Invalid character '\xc3\x83' at position 0"},
                      BadHex{"control_byte",
                             std::string("\x01"
                                         "0",
                                         2),
                             "Invalid character '\\u{1}' at position 0"}),
    test::ByName());

TEST(Hex, DecodeIntoChecksLength) {
  uint8_t out[2];
  EXPECT_EQ(hex_decode_into("abc", out).error().chain(), "Odd number of digits");
  // out holds 2 bytes, so "ab", which decodes to 1 byte, is refused for length once it passes the
  // odd-length check.
  EXPECT_EQ(hex_decode_into("ab", out).error().chain(), "Invalid string length");
  ASSERT_TRUE(hex_decode_into("abCD", out).ok());
  EXPECT_EQ(out[0], 0xab);
  EXPECT_EQ(out[1], 0xcd);
}

}  // namespace
}  // namespace aza
