// The nonce counters of the templates a GPU worker mined lately.
//
// A pool re-announces the same template with a new target or job id now and
// then, and flips between a few templates when the chain tip wobbles. Starting
// the counter at 0 each time would hash the same nonces again, so the worker
// remembers where it stopped on its last few templates and resumes there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace aza {

inline constexpr size_t TEMPLATE_LIST_MAX = 4;

// One remembered template: jobs with equal mining_hash and nonce_prefix are
// the same template, whatever their ids and targets.
struct TemplateCounter {
  std::array<uint8_t, 32> mining_hash{};
  std::array<uint8_t, 4> nonce_prefix{};
  uint64_t counter = 0;  // the nonce counter when it stopped being the front entry
};

// What a job change does to the nonce counter.
struct TemplateResume {
  uint64_t counter = 0;
  bool same_template = false;  // a known template: the worker logs the kept counter
};

// Most recently used first, at most TEMPLATE_LIST_MAX entries.
class TemplateList {
 public:
  TemplateList() { entries_.reserve(TEMPLATE_LIST_MAX + 1); }

  // The counter to mine `mining_hash`/`nonce_prefix` from, given the counter
  // the worker has reached on the front template. The front entry keeps
  // `current_counter` when another template takes its place; an unknown
  // template starts at 0 and pushes out the least recently used one.
  TemplateResume switch_to(const std::array<uint8_t, 32>& mining_hash, const std::array<uint8_t, 4>& nonce_prefix,
                           uint64_t current_counter);

  [[nodiscard]] const std::vector<TemplateCounter>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<TemplateCounter> entries_;
};

}  // namespace aza
