// The submit threads: each takes the best queued share, sends it with
// quantus_submitWork through the client of the share's session, retries a
// network failure (three attempts, 300 ms apart), and counts and logs the
// pool's answer. Several run at once so a slow answer for one share does not
// hold back the next.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "common/run_flags.h"
#include "common/stats.h"
#include "pipeline/job_slot.h"
#include "pool/rpc_client.h"
#include "pipeline/share_candidate.h"
#include "pipeline/share_queue.h"

namespace aza {

inline constexpr int SUBMIT_ATTEMPTS = 3;
inline constexpr std::chrono::milliseconds SUBMIT_RETRY_PAUSE{300};
inline constexpr int64_t RPC_STALE = -32010;
inline constexpr int64_t RPC_DUPLICATE = -32012;

// Replaceable by tests: the monotonic clock, the pause between attempts, the
// log writer and the writer of the block banner (standard output).
struct SubmitHooks {
  std::function<std::chrono::steady_clock::time_point()> now;  // empty: steady_clock
  std::function<void(std::chrono::nanoseconds)> sleep;         // empty: this_thread::sleep_for
  std::function<void(std::string_view)> log;                   // empty: log_line
  std::function<void(std::string_view)> print;                 // empty: one write to stdout
};

struct SubmitWorkerArgs {
  ClientPair clients;  // the submit pair: 10 s overall timeout
  std::shared_ptr<JobSlot> slot;
  std::shared_ptr<Stats> stats;
  std::shared_ptr<StopFlag> stop_flag;
  std::shared_ptr<ShareQueue> queue;
  SubmitHooks hooks{};
};

// Pops and submits until the stop flag is seen (before each pop, so within
// POP_WAIT when idle). Candidates still queued then are not submitted.
void submit_worker(const SubmitWorkerArgs& args);

// Submits one candidate: attempts, classification, counting and its line.
// The thread body calls it for every popped candidate; exposed for tests.
void submit_candidate(const SubmitWorkerArgs& args, const ShareCandidate& candidate);

}  // namespace aza
