#include "pool/template_bounds.h"

#include <fmt/format.h>

namespace aza {
namespace {

// Bytes the member would take as kept or shown: a string's own bytes, any
// other value's compact JSON text (the difficulties may be of any type).
size_t member_size(const nlohmann::json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().size();
  if (value.is_structured()) return value.dump().size();
  return 0;  // numbers, booleans and null are short by nature
}

}  // namespace

std::optional<std::string> oversized_template_member(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  struct Bound {
    const char* name;
    size_t limit;
  };
  static constexpr Bound BOUNDS[] = {
      {"job_id", MAX_JOB_ID_BYTES},
      {"nonce_prefix", MAX_TEMPLATE_TEXT_BYTES},
      {"share_target", MAX_TEMPLATE_TEXT_BYTES},
      {"block_target", MAX_TEMPLATE_TEXT_BYTES},
      {"mining_hash", MAX_TEMPLATE_TEXT_BYTES},
      {"share_difficulty", MAX_TEMPLATE_TEXT_BYTES},
      {"net_difficulty", MAX_TEMPLATE_TEXT_BYTES},
      {"sig", MAX_TEMPLATE_TEXT_BYTES},
      {"sig_alg", MAX_TEMPLATE_TEXT_BYTES},
  };
  for (const auto& bound : BOUNDS) {
    const auto it = result.find(bound.name);
    if (it == result.end()) continue;
    if (const size_t size = member_size(*it); size > bound.limit) {
      return fmt::format("{} of {} bytes, longer than {}", bound.name, size, bound.limit);
    }
  }
  return std::nullopt;
}

}  // namespace aza
