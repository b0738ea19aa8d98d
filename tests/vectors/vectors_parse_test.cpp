#include <gtest/gtest.h>

#include "case_name.h"
#include "common/hex.h"
#include "selftest/vectors.h"

namespace aza {
namespace {

// One valid line: header 32 bytes, nonce 64, hash 64, made of distinct bytes.
std::string header_digits() { return std::string(64, '1'); }
std::string nonce_digits() { return std::string(64, 'a') + std::string(64, 'B'); }
std::string hash_digits() { return std::string(126, 'c') + "0f"; }
std::string valid_line() { return header_digits() + " " + nonce_digits() + " " + hash_digits(); }

TEST(ParseVectors, DecodesFieldsInOrderAndKeepsLineOrder) {
  const std::string second = std::string(64, '2') + "\t" + nonce_digits() + "  " + hash_digits();
  const auto vectors = parse_vectors(valid_line() + "\n" + second + "\n", "v.txt");
  ASSERT_TRUE(vectors.ok()) << vectors.error().chain();
  ASSERT_EQ(vectors->size(), 2u);
  EXPECT_EQ((*vectors)[0].header[0], 0x11);
  EXPECT_EQ((*vectors)[1].header[31], 0x22);
  EXPECT_EQ((*vectors)[0].nonce[0], 0xaa);
  EXPECT_EQ((*vectors)[0].nonce[63], 0xbb);  // upper-case digits accepted
  EXPECT_EQ((*vectors)[0].hash[62], 0xcc);
  EXPECT_EQ((*vectors)[0].hash[63], 0x0f);
}

TEST(ParseVectors, LineEndsAndWhiteSpaceDoNotMatter) {
  const std::string lf = valid_line() + "\n" + valid_line() + "\n";
  const std::string crlf = valid_line() + "\r\n" + valid_line() + "\r\n";
  const std::string no_final_lf = valid_line() + "\n" + valid_line();
  // Unicode separators between fields and around them, a lone CR at the end.
  const std::string unicode = std::string("\u3000") + header_digits() + "\u00a0" + nonce_digits() +
                              std::string("\u2003\u2003") + hash_digits() + "\u0085\n \t\n" + valid_line() + "\r";
  for (const auto& text : {lf, crlf, no_final_lf, unicode}) {
    const auto vectors = parse_vectors(text, "v.txt");
    ASSERT_TRUE(vectors.ok()) << vectors.error().chain();
    ASSERT_EQ(vectors->size(), 2u);
    EXPECT_EQ(hex_encode((*vectors)[1].nonce), hex_encode((*vectors)[0].nonce));
  }
}

TEST(ParseVectors, BlankTextGivesAnEmptyList) {
  const auto vectors = parse_vectors("\n  \n\r\n\t", "blank.txt");
  ASSERT_TRUE(vectors.ok());
  EXPECT_TRUE(vectors->empty());
}

struct BadText {
  const char* name;
  std::string text;
  std::string message;
};

class ParseVectorsRefuses : public testing::TestWithParam<BadText> {};

TEST_P(ParseVectorsRefuses, WithItsMessage) {
  const auto vectors = parse_vectors(GetParam().text, "v.txt");
  ASSERT_FALSE(vectors.ok());
  EXPECT_EQ(vectors.error().chain(), GetParam().message);
}

std::string with_header(const std::string& header) {
  return header + " " + nonce_digits() + " " + hash_digits() + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ParseVectorsRefuses,
    testing::Values(
        // Blank lines count: two vectors, two blank lines, then two fields on line 5.
        BadText{"blank_lines_counted",
                valid_line() + "\n" + valid_line() + "\n\n   \n" + header_digits() + " " + nonce_digits(),
                "v.txt:5 : expected 3 fields"},
        BadText{"one_field", "abcd\n", "v.txt:1 : expected 3 fields"},
        BadText{"four_fields_even_if_first_three_valid", valid_line() + " 00\n", "v.txt:1 : expected 3 fields"},
        BadText{"odd_digits_no_line_number", with_header(std::string(63, '1')), "Odd number of digits"},
        BadText{"short_even_digits", with_header(std::string(62, '1')), "v.txt:1 : expected sizes 32/64/64"},
        BadText{"bad_digit_position_within_field", with_header(std::string(7, '1') + "z" + std::string(56, '1')),
                "Invalid character 'z' at position 7"},
        // Hex errors of a later field win over a wrong size of an earlier one.
        BadText{"hex_error_before_size_check", std::string(62, '1') + " " + std::string(127, 'a') + " " + hash_digits(),
                "Odd number of digits"},
        // Bytes that are not UTF-8 are just bad digits, reported by byte value.
        BadText{"invalid_utf8_byte", with_header(std::string("\xff").append(63, '1')),
                "Invalid character '\u00ff' at position 0"}),
    test::ByName());

TEST(ParseVectors, SurvivesAnyBytes) {
  // Binary noise and a very long line: an error value, never a crash.
  std::string noise;
  for (int i = 0; i < 100000; ++i) noise += static_cast<char>((i * 131 + 7) & 0xff);
  EXPECT_FALSE(parse_vectors(noise, "noise").ok());
  const std::string long_line(4 << 20, 'a');
  const auto result = parse_vectors(long_line, "long");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().chain(), "long:1 : expected 3 fields");
  // Truncated multi-byte sequences at the very end of the text.
  for (const char* tail : {"\xe2", "\xe2\x80", "\xc2", "\xe3\x80"}) {
    EXPECT_FALSE(parse_vectors(valid_line() + " " + tail, "t").ok());
    EXPECT_TRUE(parse_vectors(valid_line() + "\n", "t").ok());
  }
}

}  // namespace
}  // namespace aza
