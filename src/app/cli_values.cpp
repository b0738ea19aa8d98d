/*
 * Parses command-line values strictly. Each reader checks the characters itself, then hands the
 * rest to std::from_chars, which only has to convert and report overflow. parse_gpu_list splits on
 * commas and reads each piece with parse_i32_decimal. Every failure is a Result error that quotes
 * the text as given.
 */
#include "app/cli_values.h"

#include <charconv>
#include <limits>

namespace aza {
namespace {

// Returns false on an empty view, so an empty option or a lone sign fails here instead of reaching
// from_chars.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

Result<uint64_t> parse_unsigned_decimal(std::string_view text, uint64_t max) {
  std::string_view digits = text;
  // std::from_chars does not accept a '+', so it is dropped here; a '-' stays and fails
  // all_digits.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!all_digits(digits)) return fail("invalid value '{}': expected a non-negative decimal integer", text);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // With only digits left, from_chars can fail only by overflowing uint64; that case and a value
  // above max share one message.
  if (error != std::errc() || end != digits.data() + digits.size() || value > max) {
    return fail("invalid value '{}': {} is not in 0..={}", text, text, max);
  }
  return value;
}

Result<int32_t> parse_i32_decimal(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (digits.starts_with('+') || digits.starts_with('-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (!all_digits(digits)) return fail("invalid value '{}': expected a decimal integer", text);
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // The negative side reaches one further: "-2147483648" gives magnitude 2^31 and passes, while
  // "2147483648" exceeds 2^31 - 1 and fails.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (error != std::errc() || end != digits.data() + digits.size() || magnitude > limit) {
    return fail("invalid value '{}': {} is not in {}..={}", text, text, std::numeric_limits<int32_t>::min(),
                std::numeric_limits<int32_t>::max());
  }
  // Negated in 64 bits, where 2^31 fits, then narrowed; the limit check keeps the value inside
  // int32.
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(value);
}

Result<double> parse_f64_decimal(std::string_view text) {
  std::string_view body = text;
  if (body.starts_with('+')) body.remove_prefix(1);
  // from_chars would take a second sign after the '+' we removed.
  if (body.empty() || (text.starts_with('+') && (body.front() == '-' || body.front() == '+'))) {
    return fail("invalid value '{}': expected a decimal number", text);
  }
  double value = 0.0;
  // The general format accepts fixed and exponent forms, and a '-' still at the front of body is
  // read as the sign.
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) return fail("invalid value '{}': out of range", text);
  if (error != std::errc() || end != body.data() + body.size()) {
    return fail("invalid value '{}': expected a decimal number", text);
  }
  return value;
}

Result<std::vector<int32_t>> parse_gpu_list(std::string_view text) {
  std::vector<int32_t> values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // For "0,1" the loop reads "0" and then "1"; a leading, trailing or doubled comma leaves an
    // empty piece, which fails.
    const std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                      : comma - start);
    if (piece.empty()) return fail("invalid value '{}': empty GPU index", text);
    auto value = parse_i32_decimal(piece);
    if (!value) return std::move(value).error();
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

}  // namespace aza
