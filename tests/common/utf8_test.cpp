#include "common/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "common/hex.h"

namespace aza {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

// One input seen by both readers: the validator and the lossy prefix.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  size_t max_chars;
  std::string lossy;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << hex_encode({reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()}) << " max " << c.max_chars;
}

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, ValidatorAndLossyReaderAgree) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  EXPECT_EQ(utf8_lossy_prefix(c.bytes, c.max_chars), c.lossy);
  // A valid text read in full comes back unchanged.
  if (c.valid) {
    EXPECT_EQ(utf8_lossy_prefix(c.bytes, SIZE_MAX), c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8,
    ::testing::Values(Utf8Case{"ascii_cut", "abc", true, 2, "ab"},
                      Utf8Case{"counts_characters_not_bytes", "\xC3\xA9\xC3\xA9", true, 1, "\xC3\xA9"},
                      Utf8Case{"four_byte_sequence", "\xF0\x9F\x98\x80x", true, 2, "\xF0\x9F\x98\x80x"},
                      Utf8Case{"mixed_valid", "qz\xe2\x80\xa6 \xf0\x9f\x98\x80", true, 10,
                               "qz\xe2\x80\xa6 \xf0\x9f\x98\x80"},
                      Utf8Case{"stray_byte",
                               "a\xff"
                               "b",
                               false, 10, "a" + FFFD + "b"},
                      Utf8Case{"lone_lead_byte", "\xc3", false, 10, FFFD},
                      Utf8Case{"truncated_is_one_fault", "\xE2\x82", false, 10, FFFD},
                      Utf8Case{"truncated_then_ascii",
                               "\xE2\x82"
                               "a",
                               false, 10, FFFD + "a"},
                      Utf8Case{"overlong_form", "\xC0\xAF", false, 10, FFFD + FFFD},
                      Utf8Case{"surrogate", "\xED\xA0\x80", false, 10, FFFD + FFFD + FFFD},
                      Utf8Case{"past_u10ffff", "\xF4\x90\x80\x80", false, 10, FFFD + FFFD + FFFD + FFFD},
                      Utf8Case{"faults_count_as_characters", "\xff\xff\xff", false, 2, FFFD + FFFD},
                      Utf8Case{"empty", "", true, 5, ""}),
    test::ByName());

}  // namespace
}  // namespace aza
