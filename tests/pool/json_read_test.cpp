#include "pool/json_read.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "pool/utf8_lossy.h"

namespace aza {
namespace {

TEST(ReadJson, AcceptsOneValueWithSpaceAround) {
  auto v = read_json(" {\"b\":[1,2],\"a\":null}\n");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->dump(), R"({"a":null,"b":[1,2]})");
}

TEST(ReadJson, RefusesTrailingDataAndTruncation) {
  EXPECT_FALSE(read_json("1 2").ok());
  EXPECT_FALSE(read_json("{\"a\":").ok());
  EXPECT_FALSE(read_json("").ok());
}

TEST(ReadJson, BoundsNestingWithoutRecursing) {
  const auto nested = [](size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  EXPECT_TRUE(read_json(nested(JSON_MAX_DEPTH, '[', ']')).ok());
  auto too_deep = read_json(nested(JSON_MAX_DEPTH + 1, '[', ']'));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().chain(), "nesting deeper than 128 levels");
  // Millions of levels are refused as early, without exhausting the stack.
  EXPECT_FALSE(read_json(std::string(5'000'000, '[')).ok());
  std::string objects;
  for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
  EXPECT_EQ(read_json(objects).error().chain(), "nesting deeper than 128 levels");
}

struct Lossy {
  std::string bytes;
  size_t max_chars;
  std::string text;
};

void PrintTo(const Lossy& l, std::ostream* os) {
  *os << hex_encode({reinterpret_cast<const uint8_t*>(l.bytes.data()), l.bytes.size()}) << " max " << l.max_chars;
}

class Utf8Lossy : public ::testing::TestWithParam<Lossy> {};

TEST_P(Utf8Lossy, KeepsCharactersNotBytes) {
  EXPECT_EQ(utf8_lossy_prefix(GetParam().bytes, GetParam().max_chars), GetParam().text);
}

const std::string FFFD = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Lossy,
    ::testing::Values(Lossy{"abc", 2, "ab"}, Lossy{"\xC3\xA9\xC3\xA9", 1, "\xC3\xA9"},
                      Lossy{"\xF0\x9F\x98\x80x", 2, "\xF0\x9F\x98\x80x"},
                      Lossy{"a\xff" "b", 10, "a" + FFFD + "b"},
                      Lossy{"\xE2\x82", 10, FFFD},                 // truncated sequence: one fault
                      Lossy{"\xE2\x82" "a", 10, FFFD + "a"},
                      Lossy{"\xC0\xAF", 10, FFFD + FFFD},          // overlong form
                      Lossy{"\xED\xA0\x80", 10, FFFD + FFFD + FFFD},  // surrogate
                      Lossy{"\xF4\x90\x80\x80", 10, FFFD + FFFD + FFFD + FFFD},
                      Lossy{"\xff\xff\xff", 2, FFFD + FFFD}, Lossy{"", 5, ""}));

}  // namespace
}  // namespace aza
