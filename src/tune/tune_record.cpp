/*
 * Looks up tunings by key and builds a tuning's `measured` text.
 */
#include "tune/tune_record.h"

#include <fmt/format.h>

namespace aza {

std::optional<Tuning> lookup_tuning(const TuneCache& cache, std::string_view key) {
  // The map's comparator is not transparent, so find needs a std::string, and the key is copied.
  const auto found = cache.find(std::string(key));
  if (found == cache.end()) return std::nullopt;
  return found->second;
}

std::string measured_text(std::chrono::system_clock::time_point when, std::string_view gpu_name) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  // One second after the epoch on GPU0 gives "unix 1 on GPU0"; any negative count becomes 0.
  const uint64_t seconds = since_epoch > 0 ? static_cast<uint64_t>(since_epoch) : 0;
  return fmt::format("{} on {}", fmt::format("unix {}", seconds), gpu_name);
}

}  // namespace aza
