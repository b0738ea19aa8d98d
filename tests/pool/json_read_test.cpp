#include "pool/json_read.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace aza
