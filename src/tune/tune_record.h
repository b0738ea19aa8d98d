// The per-GPU tuning record and the in-memory tune cache.
//
// A tuning is what start-up needs to mine on one GPU without measuring
// again: the variant, the batch geometry and, for the operator, the rate it
// reached and when. The cache maps the GPU's key (model, PCI slot, power
// limit, program version; see tune_key.h) to its tuning.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "program_version.h"

namespace aza {

// Tunings measured by another version of the program are not reused: the
// kernels they were measured with may have changed. So a tuning records
// PROGRAM_VERSION and the key ends with it.

// The `measured` text of a tuning chosen without measuring.
inline constexpr std::string_view NOT_MEASURED_TEXT = "not measured (--no-autotune)";

// The seven fields in the order tune.json writes them.
struct Tuning {
  std::string variant;  // a kernel variant's name
  uint32_t blocks = 0;
  uint32_t threads = 0;
  uint32_t iters = 0;
  double mhs = 0.0;  // measured MH/s, unrounded; 0 when not measured
  std::string measured;
  std::string version;

  bool operator==(const Tuning&) const = default;
};

// Keys are compared as exact byte strings. An ordered map keeps the saved
// file stable from one run to the next, which makes it easy to diff.
using TuneCache = std::map<std::string, Tuning>;

// A copy of the stored tuning, or none.
std::optional<Tuning> lookup_tuning(const TuneCache& cache, std::string_view key);

// "unix {seconds} on {gpu_name}": when a measurement ended, by the wall
// clock (0 for instants before the epoch), and on which GPU.
std::string measured_text(std::chrono::system_clock::time_point when, std::string_view gpu_name);

}  // namespace aza
