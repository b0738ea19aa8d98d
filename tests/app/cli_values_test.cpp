#include "app/cli_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace aza {
namespace {

TEST(ParseUnsignedDecimal, AcceptsPlainDecimalWithinRange) {
  EXPECT_EQ(*parse_unsigned_decimal("0", 10), 0u);
  EXPECT_EQ(*parse_unsigned_decimal("+7", 10), 7u);
  EXPECT_EQ(*parse_unsigned_decimal("010", 10), 10u);  // decimal, not octal
  EXPECT_EQ(*parse_unsigned_decimal("18446744073709551615", UINT64_MAX), UINT64_MAX);
  for (const char* bad : {"", "+", "-0", "-1", "0x10", " 1", "1 ", "1e3", "11", "18446744073709551616", "++1"}) {
    EXPECT_FALSE(parse_unsigned_decimal(bad, 10).ok()) << bad;
  }
}

TEST(ParseI32Decimal, CoversTheWholeSignedRange) {
  EXPECT_EQ(*parse_i32_decimal("-2147483648"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(*parse_i32_decimal("2147483647"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(*parse_i32_decimal("-0"), 0);
  EXPECT_FALSE(parse_i32_decimal("2147483648").ok());
  EXPECT_FALSE(parse_i32_decimal("-2147483649").ok());
  EXPECT_FALSE(parse_i32_decimal("--1").ok());
}

TEST(ParseF64Decimal, AcceptsExponentsAndSigns) {
  EXPECT_EQ(*parse_f64_decimal("-3"), -3.0);
  EXPECT_EQ(*parse_f64_decimal("+2.5e3"), 2500.0);
  EXPECT_EQ(*parse_f64_decimal(".5"), 0.5);
  EXPECT_TRUE(std::isinf(*parse_f64_decimal("inf")));
  for (const char* bad : {"", "+", "+-1", "0x1p3", "1,5", "abc", "1e"}) {
    EXPECT_FALSE(parse_f64_decimal(bad).ok()) << bad;
  }
}

TEST(ParseGpuList, SplitsAtEveryCommaAndRefusesEmptyPieces) {
  EXPECT_EQ(*parse_gpu_list("0,2,-1"), (std::vector<int32_t>{0, 2, -1}));
  for (const char* bad : {"", ",", "0,", ",0", "0,,1", "0;1", "a"}) {
    EXPECT_FALSE(parse_gpu_list(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace aza
