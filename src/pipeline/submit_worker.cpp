/*
 * Submits one queued share to the pool and turns the answer into counters and a log line. Each
 * thread loops: pop the best candidate, then call submit_candidate. That call fixes the session
 * client, counters, tag, wait and difficulty once, then makes up to SUBMIT_ATTEMPTS calls. Only a
 * network failure is retried. A result goes to classify_result and an RPC error goes to
 * classify_error, and both end the submission. Shared state is the Stats counters, the job slot
 * that is told of stale jobs, and the stop flag checked between retries and before each pop.
 */
#include "pipeline/submit_worker.h"

#include <cstdio>
#include <string>
#include <thread>

#include "common/hex.h"
#include "pipeline/submit_messages.h"
#include "pool/value_text.h"
#include "ui/log_line.h"

namespace aza {

namespace {

// Everything about one candidate that is fixed before the first attempt.
struct Submission {
  // A reference, so a Submission must not outlive the candidate passed to submit_candidate.
  const ShareCandidate& share;
  PoolClient& client;
  // The user or dev counters, chosen by the job's is_dev.
  SessionCounters& counters;
  std::string tag;
  // Milliseconds from found_at to the start of submission, 0 if the clock reads earlier.
  uint64_t wait_ms;
  // Computed once from the hash for every line of this candidate.
  double diff;
};

void log_with(const SubmitHooks& hooks, std::string_view text) {
  if (hooks.log) {
    hooks.log(text);
  } else {
    log_line(text);
  }
}

void print_with(const SubmitHooks& hooks, std::string_view text) {
  if (hooks.print) {
    hooks.print(text);
    // A print hook replaces the stdout write entirely.
    return;
  }
  // One write, so the banner is not torn by log lines of other threads.
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed so the banner appears at once rather than when stdout's buffer fills.
  std::fflush(stdout);
}

void pause_with(const SubmitHooks& hooks, std::chrono::nanoseconds d) {
  if (hooks.sleep) {
    hooks.sleep(d);
  } else {
    std::this_thread::sleep_for(d);  // relative, resumed after a signal
  }
}

// Each pool error is counted in exactly one counter: stale, duplicates or rejected.
void classify_error(const SubmitWorkerArgs& args, const Submission& s, const PoolError::Rpc& error) {
  const Job& job = *s.share.job;
  if (error.code == RPC_STALE) {
    count(s.counters.stale);
    log_with(args.hooks, stale_line(s.share.gpu, s.tag, job.job_id, error.message));
    // Hands the job to the slot after counting and logging, so the slot can stop accepting shares
    // for it.
    args.slot->mark_stale(job);
  } else if (error.code == RPC_DUPLICATE) {
    count(s.counters.duplicates);
    log_with(args.hooks, duplicate_line(s.share.gpu, s.tag, job.job_id, s.share.nonce));
  } else {
    count(s.counters.rejected);
    log_with(args.hooks, rejected_line(s.share.gpu, s.tag, job.job_id, error.code, error.message, error.data,
                                       s.share.hash, s.diff));
  }
}

// Every answer counts as accepted, so a late or block answer is counted twice: in accepted and in
// its own counter.
void classify_result(const SubmitWorkerArgs& args, const Submission& s, const nlohmann::json& result) {
  const Job& job = *s.share.job;
  // Stays "?" when the result is not an object or has no string status, which then takes the
  // other-status branch.
  std::string status = "?";
  std::string next_diff;
  if (result.is_object()) {
    if (const auto it = result.find("status"); it != result.end() && it->is_string()) status = it->get<std::string>();
    if (const auto it = result.find("share_difficulty"); it != result.end()) next_diff = value_text(*it);
  }
  count(s.counters.accepted);
  if (status == "share") {
    log_with(args.hooks, accepted_line(s.share.gpu, s.tag, job.job_id, s.diff, s.wait_ms, next_diff));
  } else if (status == "late") {
    count(s.counters.late);
    log_with(args.hooks, late_line(s.share.gpu, s.tag, job.job_id, s.diff));
  } else if (status == "block") {
    count(s.counters.blocks);
    // A block goes to print_with, not the log, and its banner carries no GPU number or session
    // tag.
    print_with(args.hooks, block_banner(job, s.diff, s.share.nonce, s.share.hash));
  } else {
    log_with(args.hooks, other_status_line(s.share.gpu, s.tag, status, job.job_id, s.share.is_block));
  }
}

// The failure text as the client built it, without the kind's prefix.
std::string failure_text(const PoolError& error) {
  // Network and unsigned-job failures yield their bare text; every other kind falls back to
  // pool_error_text.
  if (const auto* network = std::get_if<PoolError::Network>(&error.kind)) return network->text;
  if (const auto* refused = std::get_if<PoolError::UnsignedJob>(&error.kind)) return refused->text;
  return pool_error_text(error);
}

}  // namespace

void submit_candidate(const SubmitWorkerArgs& args, const ShareCandidate& candidate) {
  const bool is_dev = candidate.job->is_dev;
  const auto now = args.hooks.now ? args.hooks.now() : std::chrono::steady_clock::now();
  // Guards against a found_at later than now, which would otherwise give a negative wait.
  const auto waited = now > candidate.found_at
                          ? std::chrono::duration_cast<std::chrono::milliseconds>(now - candidate.found_at).count()
                          : 0;
  const Submission s{candidate,           args.clients.for_session(is_dev), is_dev ? args.stats->dev : args.stats->user,
                     session_tag(is_dev), static_cast<uint64_t>(waited),    hash_difficulty(candidate.hash)};

  for (int attempt = 1; attempt <= SUBMIT_ATTEMPTS; ++attempt) {
    // Rebuilt each attempt with the same contents; the nonce is sent as hex.
    const nlohmann::json params = {{"address", s.client.address()},
                                   {"job_id", candidate.job->job_id},
                                   {"nonce", hex_encode(candidate.nonce)},
                                   {"worker", s.client.worker()}};
    RpcOutcome outcome = s.client.rpc_call("quantus_submitWork", params);
    if (outcome.ok()) {
      classify_result(args, s, outcome.value());
      return;
    }
    // An RPC error is the pool's answer, so it is classified and never retried.
    if (const auto* rpc = outcome.error().rpc_error()) {
      classify_error(args, s, *rpc);
      return;
    }
    // Counted on every failing attempt, so one lost share can add up to SUBMIT_ATTEMPTS network
    // errors.
    count(args.stats->net_errors);
    const std::string failure = failure_text(outcome.error());
    // A raised stop flag ends retrying at once: even a first-attempt failure is then reported
    // lost.
    if (attempt < SUBMIT_ATTEMPTS && !stop_raised(*args.stop_flag)) {
      log_with(args.hooks, retry_line(candidate.gpu, s.tag, failure, attempt));
      pause_with(args.hooks, SUBMIT_RETRY_PAUSE);
      continue;
    }
    // A share lost to the network is counted as rejected.
    count(s.counters.rejected);
    log_with(args.hooks, lost_line(candidate.gpu, s.tag, candidate.job->job_id, failure));
    return;
  }
}

void submit_worker(const SubmitWorkerArgs& args) {
  while (!stop_raised(*args.stop_flag)) {
    // pop returns nothing on timeout or close, so the loop goes back to check the stop flag.
    std::optional<ShareCandidate> candidate = args.queue->pop(*args.slot);
    if (!candidate) continue;
    submit_candidate(args, *candidate);
  }
}

}  // namespace aza
