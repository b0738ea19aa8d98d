// The built-in oracle vectors, compiled into the program.
//
// 4096 counter-family nonces of one fixed job, each with its host hash. The
// text is generated once by tools/vecgen from the rule below and the host
// hash, kept in the source tree as embedded_vectors.txt and assembled into
// the binary unchanged, so the program carries the very bytes a test
// regenerates and compares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace aza {

inline constexpr std::string_view EMBEDDED_SOURCE_NAME = "embedded vectors";
inline constexpr size_t EMBEDDED_VECTOR_COUNT = 4096;
inline constexpr size_t EMBEDDED_LINE_SIZE = 323;  // 64 + 1 + 128 + 1 + 128 + LF
inline constexpr size_t EMBEDDED_VECTORS_SIZE = EMBEDDED_VECTOR_COUNT * EMBEDDED_LINE_SIZE;

// The mining_hash and nonce_hi shared by every built-in vector.
extern const std::array<uint8_t, 32> EMBEDDED_HEADER;
extern const std::array<uint8_t, 32> EMBEDDED_NONCE_HI;

// The whole built-in text, 1,323,008 bytes, last line ending with LF.
extern const std::string_view EMBEDDED_VECTORS;

// Bytes 48-55 and 56-63 of nonce i: a xorshift64 walk (shifts 13, 7, 17)
// from 0xd8f30b16630d2b73, and the counter (i * 0x2545F4914F6CDD1D) XOR i.
uint64_t embedded_walk_step(uint64_t a);
uint64_t embedded_counter(uint64_t i);

// The built-in text rebuilt from the rule and the host hash.
std::string build_embedded_vectors();

}  // namespace aza
