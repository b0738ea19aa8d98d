/*
 * Builds the getwork thread's log lines and red blocks from a job, counts, error texts and the
 * pool URL. Each function only formats and returns a string; the loop decides when, and how often,
 * each is logged.
 */
#include "pipeline/getwork_messages.h"

#include <fmt/format.h>

#include "common/hex.h"
#include "common/shown_text.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {

std::string job_line(const Job& job, JobChangeKind kind) {
  // A job without a height shows "?".
  const std::string height = job.height ? std::to_string(*job.height) : std::string("?");
  // Only the first 16 characters of the hex text are kept; the format adds the ellipsis.
  const std::string hash = hex_encode(job.mining_hash).substr(0, 16);
  // The id and both difficulty texts go through quoted_text, while the prefix and hash are shown
  // as hex.
  return fmt::format("{} job {} [{}] ({}) height {} share diff {} / net {} prefix {} hash {}…",
                     paint("[pool]", COLOR_DIM), paint(quoted_text(job.job_id), BOLD), job.is_dev ? "dev" : "user",
                     job_change_text(kind), height, quoted_text(job.share_difficulty), quoted_text(job.net_difficulty),
                     hex_encode(job.nonce_prefix), hash);
}

std::string abandoned_line(size_t count) { return fmt::format("[pool] {} candidate(s) abandoned: job expired", count); }

std::string no_job_line(uint64_t retry_ms) {
  // The code -32011 is written into the text rather than taken from RPC_NO_JOB, so the two must be
  // changed together.
  return fmt::format("[pool] no job available (-32011) — GPUs paused, retry in {} ms", retry_ms);
}

std::string failure_line(std::string_view error_text, uint64_t backoff_s) {
  // The error text goes through visible_text before it is shown.
  return fmt::format("[pool] getBlockTemplate: {} — retry in {} s", visible_text(error_text), backoff_s);
}

// The 60 s is fixed text, not derived from UNREACHABLE_AFTER; changing that constant leaves this
// message unchanged.
std::string unreachable_line() { return "[pool] unreachable for 60 s: job dropped, GPUs paused"; }

std::string refused_block(std::string_view url, std::string_view refusal, RefusalKind kind) {
  std::string text = fmt::format("[pool] JOB REFUSED from {}: {}.", url, visible_text(refusal));
  if (kind == RefusalKind::Signature) {
    text +=
        "\n[pool] a job that carries an DazoZive signature must verify with the DazoZive key, and\n"
        "[pool] --require-signed-jobs refuses unsigned jobs. Nothing is being mined; retrying every 10 s.";
  }
  return paint(text, COLOR_RED);
}

std::string help_block(std::string_view url) {
  return paint(fmt::format("[pool] NO JOB EVER RECEIVED from {} — nothing is being mined.\n"
                           "[pool] check, in this order:\n"
                           "[pool]   1. the pool URL: it must be the getwork endpoint given by the pool\n"
                           "[pool]      (a website hostname behind an HTTP proxy does NOT relay this port)\n"
                           "[pool]   2. the port is open from this machine: curl -sv <url> (or telnet host port)\n"
                           "[pool]   3. the address passed to --address starts with qz and is yours\n"
                           "[pool] the miner keeps retrying; this message is printed once.",
                           url),
               COLOR_RED);
}

}  // namespace aza
