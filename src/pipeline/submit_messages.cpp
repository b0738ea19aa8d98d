/*
 * Builds the text that the submit threads log or print for each outcome of a share, plus the
 * difficulty estimate shown in it. Every function is pure: it formats its arguments with fmt and
 * paints them, reading no shared state, so the lines can be checked alone. Most lines are painted
 * as one colour around the finished text. accepted_line paints only its status words, and
 * other_status_line is not painted at all.
 */
#include "pipeline/submit_messages.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/hex.h"
#include "common/shown_text.h"
#include "pool/value_text.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {

namespace {

// Takes digits/2 leading bytes, so 16 digits shows the first 8 bytes as 16 hex characters.
std::string hex_head(std::span<const uint8_t> bytes, size_t digits) { return hex_encode(bytes.first(digits / 2)); }

}  // namespace

double hash_difficulty(std::span<const uint8_t, 64> hash) {
  // k counts leading zero bytes, each worth a factor of 256 in the result.
  size_t k = 0;
  while (k < hash.size() && hash[k] == 0) ++k;
  // Without this, m would be 0 and the division would have no finite value.
  if (k == hash.size()) return std::numeric_limits<double>::infinity();
  double m = 0.0;
  // Example: a hash starting 00 00 01 00… gives k = 2 and m = 2^56, so the result is 2^(64+16) /
  // 2^56 = 2^24.
  for (size_t i = k; i < k + 8; ++i) m = m * 256.0 + (i < hash.size() ? hash[i] : 0);
  return std::ldexp(1.0, static_cast<int>(64 + 8 * k)) / m;
}

// The empty tag leaves user-session lines without any marker text.
std::string session_tag(bool is_dev) { return is_dev ? paint(" [dev fee]", COLOR_ORANGE) : std::string(); }

// The failure text goes through visible_text, while job ids in the other lines go through
// quoted_text.
std::string retry_line(int32_t gpu, std::string_view tag, std::string_view failure, int attempt) {
  return paint(fmt::format("[GPU{}]{} soumission: {} — retry {}/3", gpu, tag, visible_text(failure), attempt),
               COLOR_GREY);
}

std::string lost_line(int32_t gpu, std::string_view tag, std::string_view job_id, std::string_view failure) {
  return paint(fmt::format("[GPU{}]{} share LOST (network) job {} : {}", gpu, tag, quoted_text(job_id),
                           visible_text(failure)),
               COLOR_RED);
}

std::string stale_line(int32_t gpu, std::string_view tag, std::string_view job_id, std::string_view message) {
  return paint(fmt::format("[GPU{}]{} share STALE job {} : {}", gpu, tag, quoted_text(job_id), quoted_text(message)),
               COLOR_RED);
}

std::string duplicate_line(int32_t gpu, std::string_view tag, std::string_view job_id,
                           std::span<const uint8_t, 64> nonce) {
  // Only the first 16 hex digits of the nonce are shown, and the ellipsis marks the cut.
  return paint(fmt::format("[GPU{}]{} share DUPLICATE job {} (nonce {}…)", gpu, tag, quoted_text(job_id),
                           hex_head(nonce, 16)),
               COLOR_ORANGE);
}

std::string rejected_line(int32_t gpu, std::string_view tag, std::string_view job_id, int64_t code,
                          std::string_view message, const nlohmann::json& data, std::span<const uint8_t, 64> hash,
                          double diff) {
  // The pool's error data is compacted to one line of JSON before quoting, so a multi-line data
  // member stays on a single log line.
  return paint(fmt::format("[GPU{}]{} share REJECTED job {} ({}: {} {}) hash {}… diff≈{:.3f}", gpu, tag,
                           quoted_text(job_id), code, quoted_text(message), quoted_text(compact_json(data)),
                           hex_head(hash, 24), diff),
               COLOR_RED);
}

std::string accepted_line(int32_t gpu, std::string_view tag, std::string_view job_id, double diff, uint64_t wait_ms,
                          std::string_view next_diff) {
  // Only "share ACCEPTED" is painted green; the job, difficulty, wait and next difficulty stay in
  // the default colour.
  return fmt::format("[GPU{}]{} {} job {} diff≈{:.3f} ({} ms) → next diff {}", gpu, tag,
                     paint("share ACCEPTED", COLOR_GREEN), quoted_text(job_id), diff, wait_ms, quoted_text(next_diff));
}

std::string late_line(int32_t gpu, std::string_view tag, std::string_view job_id, double diff) {
  return paint(fmt::format("[GPU{}]{} share accepted but LATE (job superseded) job {} diff≈{:.3f}", gpu, tag,
                           quoted_text(job_id), diff),
               COLOR_ORANGE);
}

std::string other_status_line(int32_t gpu, std::string_view tag, std::string_view status, std::string_view job_id,
                              bool is_block) {
  // Left unpainted; is_block is formatted as a bool next to the pool's own status word.
  return fmt::format("[GPU{}]{} share accepted, status « {} » job {} (local block={})", gpu, tag, quoted_text(status),
                     quoted_text(job_id), is_block);
}

std::string block_banner(const Job& job, double diff, std::span<const uint8_t, 64> nonce,
                         std::span<const uint8_t, 64> hash) {
  // An absent height shows as "?" rather than failing.
  const std::string height = job.height ? std::to_string(*job.height) : std::string("?");
  // Unlike the other lines, the banner carries the whole nonce but only 24 digits of the hash.
  const std::string details = fmt::format("job {} hauteur {} diff≈{:.3f} nonce {} hash {}…", quoted_text(job.job_id),
                                          height, diff, hex_encode(nonce), hex_head(hash, 24));
  return fmt::format("\n{}\n\n", paint_bold(fmt::format("  ★  BLOCK FOUND  ★  {}", details), COLOR_FLAME));
}

}  // namespace aza
