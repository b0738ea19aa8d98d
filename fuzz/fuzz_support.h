// What every harness shares: the bytes as text, and the check that a text
// meant for the terminal holds no control character.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace aza::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Aborts (a finding) when `shown` holds C0 but the line feed, DEL or C1.
inline void expect_no_control(std::string_view shown) {
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto b = static_cast<uint8_t>(shown[i]);
    const bool c1 = b == 0xc2 && i + 1 < shown.size() && static_cast<uint8_t>(shown[i + 1]) <= 0x9f;
    if ((b < 0x20 && b != '\n') || b == 0x7f || c1) {
      std::fprintf(stderr, "control byte 0x%02x at %zu of a shown text\n", b, i);
      std::abort();
    }
  }
}

}  // namespace aza::fuzz
