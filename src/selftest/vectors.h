// Oracle vectors: proof-of-work inputs with the hash they must give, and the
// text format they travel in (files given on the command line and the
// built-in set).
//
// One vector per line: header, nonce and hash in hex (64, 128 and 128
// digits), separated by any run of Unicode white space. Blank lines are
// skipped but still counted, so messages name the line an editor shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace aza {

struct SelftestVector {
  std::array<uint8_t, 32> header{};  // the mining_hash part of the hash input
  std::array<uint8_t, 64> nonce{};   // nonce_hi, then nonce_lo in the layout under test
  std::array<uint8_t, 64> hash{};    // the expected host hash of header ‖ nonce
};

// Parses a whole vector text; stops at the first bad line. Errors:
//   "{source}:{line} : expected 3 fields"
//   "Odd number of digits" / "Invalid character {:?} at position {}" (hex, no line)
//   "{source}:{line} : expected sizes 32/64/64"
// An empty list is not an error here; running it is.
Result<std::vector<SelftestVector>> parse_vectors(std::string_view text, std::string_view source);

// The largest vector file read: the built-in set of 4096 vectors is 1.3 MB,
// so this leaves room for a set twenty-five times larger, while /dev/zero or
// a runaway file ends in a one-line error instead of exhausting memory.
inline constexpr uint64_t VECTOR_FILE_MAX_BYTES = 32ull << 20;

// The whole file as UTF-8 text. Any failure reads "{path}: {reason}", the
// reason being the system's text ("No such file or directory (os error 2)"),
// "not a regular file" (a device, FIFO or socket), "larger than {} bytes,
// more than any vector file holds" or "stream did not contain valid UTF-8".
Result<std::string> read_vector_file(const std::string& path);

}  // namespace aza
