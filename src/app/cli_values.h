// Strict readers for command-line values.
//
// Integers are plain decimal (an optional leading '+', and '-' for the signed
// list only): no hex, no octal, no spaces, so "010" is ten and "0x10" is an
// error rather than a surprise.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/utf8.h"  // is_valid_utf8 for text values

namespace aza {

Result<uint64_t> parse_unsigned_decimal(std::string_view text, uint64_t max);
Result<int32_t> parse_i32_decimal(std::string_view text);
// Decimal floating point, exponent form allowed, as well as inf and nan.
Result<double> parse_f64_decimal(std::string_view text);
// Comma-separated signed 32-bit integers; an empty piece is an error.
Result<std::vector<int32_t>> parse_gpu_list(std::string_view text);

}  // namespace aza
