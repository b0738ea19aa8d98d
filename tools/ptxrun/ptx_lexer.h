// Tokens of PTX text: names (with their dots: "ld.param.u64", "%tid.x"),
// integers, strings and single punctuation characters, each with its line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace aza::ptx {

struct Token {
  // Decimal is a number with a fraction or exponent ("9.0" of .version): no
  // instruction operand accepts one.
  enum Kind : uint8_t { Name, Number, Decimal, String, Punct, End } kind;
  std::string text;    // name or string contents; the character for Punct
  uint64_t value = 0;  // Number
  int32_t line = 0;

  [[nodiscard]] bool is(char c) const { return kind == Punct && text[0] == c; }
  [[nodiscard]] bool is(std::string_view name) const { return kind == Name && text == name; }
};

// The tokens of the whole text, comments dropped, ending with an End token.
// Hexadecimal floating-point literals and unknown characters are refused.
Result<std::vector<Token>> tokenize(std::string_view text);

}  // namespace aza::ptx
