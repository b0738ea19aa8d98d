#include "pool/job_parse.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/hex.h"
#include "pool/value_text.h"
#include "pow/target.h"
#include "common/unicode_space.h"

namespace aza {
namespace {

using nlohmann::json;

// The member as a string, or "champ {} absent" when it is missing or is
// anything else; also when the template is not an object at all.
Result<std::string_view> string_member(const json& result, const char* name) {
  if (result.is_object()) {
    const auto it = result.find(name);
    if (it != result.end() && it->is_string()) return std::string_view(it->get_ref<const std::string&>());
  }
  return fail("champ {} absent", name);
}

// Pools have been seen to double the prefix; only the lower-case form counts.
std::string_view strip_0x(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  return text;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Result<std::array<uint8_t, 4>> parse_nonce_prefix(std::string_view text) {
  const std::string_view digits = strip_0x(text);
  // A stray character is the real fault even when it also makes the length
  // odd (" 01020304"): report it rather than the parity.
  const auto bad = std::find_if_not(digits.begin(), digits.end(), is_hex_digit);
  if (bad != digits.end()) {
    return fail("Invalid character {} at position {}", quoted_char(static_cast<uint8_t>(*bad)), bad - digits.begin());
  }
  auto bytes = hex_decode(digits);
  if (!bytes) return std::move(bytes).error();
  if (bytes->size() != 4) return Error("nonce_prefix: expected 4 bytes");
  std::array<uint8_t, 4> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

Result<std::array<uint8_t, 32>> parse_mining_hash(std::string_view text) {
  const std::string_view digits = strip_0x(trim_unicode_space(text));
  if (digits.size() != 64) return fail("expected 64 hex digits, got {}", digits.size());
  std::array<uint8_t, 32> out{};
  if (auto s = hex_decode_into(digits, out); !s) return std::move(s).error();
  return out;
}

std::optional<uint64_t> parse_height(const json& result) {
  const auto it = result.find("height");
  if (it == result.end()) return std::nullopt;
  // Integers only, as written: -5, 1.5, 1e3 and "7" give no height.
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

std::string display_member(const json& result, const char* name) {
  const auto it = result.find(name);
  return it == result.end() ? std::string() : value_text(*it);
}

}  // namespace

Result<Job> parse_job(const json& result, bool is_dev) {
  Job job;

  auto prefix_text = string_member(result, "nonce_prefix");
  if (!prefix_text) return std::move(prefix_text).error();
  auto prefix = parse_nonce_prefix(*prefix_text);
  if (!prefix) return std::move(prefix).error();
  job.nonce_prefix = *prefix;

  auto share_text = string_member(result, "share_target");
  if (!share_text) return std::move(share_text).error();
  auto share = parse_target(*share_text);
  if (!share) return std::move(share).error();
  job.share_target = *share;

  auto block_text = string_member(result, "block_target");
  if (!block_text) return std::move(block_text).error();
  auto block = parse_target(*block_text);
  if (!block) return std::move(block).error();
  job.block_target = *block;

  // A share target below the block target would make blocks that are not
  // shares: the template is inconsistent.
  if (job.share_target < job.block_target) return Error("share_target < block_target");

  auto id = string_member(result, "job_id");
  if (!id) return std::move(id).error();
  job.job_id = std::string(*id);

  auto hash_text = string_member(result, "mining_hash");
  if (!hash_text) return std::move(hash_text).error();
  auto hash = parse_mining_hash(*hash_text);
  if (!hash) return std::move(hash).error();
  job.mining_hash = *hash;

  job.height = parse_height(result);
  job.share_difficulty = display_member(result, "share_difficulty");
  job.net_difficulty = display_member(result, "net_difficulty");
  job.is_dev = is_dev;
  return job;
}

}  // namespace aza
