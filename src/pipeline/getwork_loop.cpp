#include "pipeline/getwork_loop.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>

#include "common/shown_text.h"
#include "common/url_text.h"
#include "pipeline/getwork_job_change.h"
#include "pipeline/getwork_messages.h"
#include "pool/job_parse.h"
#include "pool/template_bounds.h"
#include "pool/value_text.h"
#include "ui/log_line.h"

namespace aza {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = std::chrono::steady_clock::time_point;

uint64_t long_poll_ms(std::chrono::nanoseconds time_to_switch, uint64_t wait_ms) {
  uint64_t left = static_cast<uint64_t>(std::max<int64_t>(0, duration_cast<milliseconds>(time_to_switch).count()));
  left = std::max<uint64_t>(left, static_cast<uint64_t>(LONG_POLL_FLOOR.count()));
  return std::min(left, wait_ms);
}

std::chrono::milliseconds no_job_retry(const nlohmann::json& data) {
  if (data.is_object()) {
    const auto it = data.find("retry_in_ms");
    if (it != data.end() && (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0))) {
      // The pool's number is unsigned 64-bit; beyond a day it would only
      // overflow our clock arithmetic (and a negative wait would turn the
      // pause into a busy loop against the pool).
      const uint64_t ms = it->get<uint64_t>();
      return milliseconds(std::min<uint64_t>(ms, static_cast<uint64_t>(NO_JOB_RETRY_MAX.count())));
    }
  }
  return NO_JOB_RETRY_DEFAULT;
}

namespace {

// One getwork thread's private state and its four ways out of a pass.
class GetworkRun {
 public:
  explicit GetworkRun(GetworkArgs args) : a_(std::move(args)) {
    started_ = now();
    last_contact_ = started_;
    message_timer_ = started_ - seconds(60);  // the first message of each kind shows
  }

  void run() {
    while (!stopped()) {
      const TimePoint began = now();
      pass();
      if (!stopped()) keep_pace(began);
    }
  }

 private:
  void pass() {
    const TimePoint pass_now = now();
    const bool dev_mode = a_.devfee->tick(pass_now);
    PoolClient& client = a_.clients.for_session(dev_mode);
    const JobRef current = a_.slot->current().job;
    const uint64_t wait = long_poll_ms(a_.devfee->time_to_switch(pass_now), a_.wait_ms);

    nlohmann::json params = nlohmann::json::object();
    params["address"] = client.address();
    // Only a job of the session that asks is worth naming: after a switch the
    // pool must answer at once with the other session's job.
    if (current && current->is_dev == dev_mode) params["current_job_id"] = current->job_id;
    if (const auto rate = a_.hashrate ? a_.hashrate->reported_rate(now()) : std::nullopt;
        rate && std::isfinite(*rate) && *rate >= 1.0) {
      params["hashrate"] = *rate;
    }
    params["wait_ms"] = wait;
    params["worker"] = client.worker();

    RpcOutcome outcome = client.rpc_call("quantus_getBlockTemplate", params);
    if (!outcome.ok()) {
      const PoolError& error = outcome.error();
      if (const auto* rpc = error.rpc_error(); rpc != nullptr && rpc->code == RPC_NO_JOB) {
        no_job(current, *rpc);
      } else if (error.is_unsigned_job()) {
        refused(pool_error_text(error), RefusalKind::Signature);  // not sent by rpc_call, handled alike for safety
      } else {
        failure(current, pool_error_text(error));
      }
      return;
    }

    const nlohmann::json& result = outcome.value();
    if (auto too_long = oversized_template_member(result)) {
      refused(*too_long, RefusalKind::Bound);
      return;
    }
    auto job = parse_job(result, client.is_dev());
    if (!job) {
      failure(current, pool_error_text(PoolError::network(fmt::format(
                           "invalid template: {} ({})", job.error().message(), quoted_text(compact_json(result))))));
      return;
    }
    if (auto verdict = verify_job_signature(result, *job, client.address(), accept_unsigned_jobs.load(),
                                            a_.hooks.job_key_hex);
        !verdict) {
      refused(verdict.error().message(), RefusalKind::Signature);
      return;
    }
    accepted(current, std::make_shared<const Job>(std::move(*job)));
  }

  void accepted(const JobRef& current, JobRef job) {
    count(a_.stats->templates);
    last_contact_ = now();
    if (const auto kind = classify_job_change(current.get(), *job)) {
      log(job_line(*job, *kind));
      count(a_.stats->jobs);
      a_.slot->publish(std::move(job));
      const size_t dropped = a_.queue->purge(valid_in_slot());
      if (dropped > 0) log(abandoned_line(dropped));
    }
    backoff_.reset();
    reply_seen_ = true;
  }

  void no_job(const JobRef& current, const PoolError::Rpc& error) {
    const milliseconds retry = no_job_retry(error.data);
    if (current) log(no_job_line(static_cast<uint64_t>(retry.count())));
    a_.slot->clear();
    a_.queue->purge(valid_in_slot());
    last_contact_ = now();
    reply_seen_ = true;
    if (retry < WAIT_SLICE) {
      if (retry.count() > 0) sleep(retry);
    } else {
      wait_for(retry);
    }
  }

  void refused(std::string_view refusal, RefusalKind kind) {
    count(a_.stats->net_errors);
    const TimePoint at = now();
    if (at - message_timer_ >= REFUSED_LOG_INTERVAL) {
      log(refused_block(url_without_password(a_.clients.user->url()), refusal, kind));
      message_timer_ = at;
    }
    wait_for(REFUSED_RETRY);
  }

  void failure(const JobRef& current, std::string_view error_text) {
    count(a_.stats->net_errors);
    const TimePoint at = now();
    if (at - message_timer_ >= ERROR_LOG_INTERVAL) {
      log(failure_line(error_text, backoff_.seconds()));
      message_timer_ = at;
    }
    if (!reply_seen_ && !help_shown_ && at - last_contact_ >= NO_JOB_HELP_AFTER) {
      log(help_block(url_without_password(a_.clients.user->url())));
      help_shown_ = true;
    }
    if (at - last_contact_ > UNREACHABLE_AFTER && current) {
      log(unreachable_line());
      a_.slot->clear();
      a_.queue->purge([](std::string_view id) { return is_same_job(std::nullopt, id); });
    }
    wait_for(seconds(backoff_.seconds()));
    backoff_.failed();
  }

  // A pool that answers at once, whatever it answers ("no job" with a retry
  // of 0, the same template without holding the long poll), would otherwise
  // be asked thousands of times a second.
  void keep_pace(TimePoint began) {
    const auto spent = now() - began;
    if (spent < GETWORK_MIN_PASS) sleep(GETWORK_MIN_PASS - spent);
  }

  // Sleeps in WAIT_SLICE steps until `total` has passed or the stop flag is
  // raised, so that a shutdown is seen within one slice.
  void wait_for(std::chrono::nanoseconds total) {
    const TimePoint began = now();
    while (!stopped() && now() - began < total) sleep(WAIT_SLICE);
  }

  JobIdPredicate valid_in_slot() const {
    return [slot = a_.slot](std::string_view id) { return job_valid_predicate(*slot, id); };
  }

  [[nodiscard]] bool stopped() const { return stop_raised(*a_.stop_flag); }
  [[nodiscard]] TimePoint now() const { return a_.hooks.now ? a_.hooks.now() : std::chrono::steady_clock::now(); }
  void sleep(std::chrono::nanoseconds d) const {
    if (a_.hooks.sleep) {
      a_.hooks.sleep(d);
    } else {
      std::this_thread::sleep_for(d);
    }
  }
  void log(std::string_view text) const {
    if (a_.hooks.log) {
      a_.hooks.log(text);
    } else {
      log_line(text);
    }
  }

  GetworkArgs a_;
  TimePoint started_;
  TimePoint last_contact_;
  TimePoint message_timer_;
  Backoff backoff_;
  bool reply_seen_ = false;
  bool help_shown_ = false;
};

}  // namespace

void getwork_loop(GetworkArgs args) {
  GetworkRun run(std::move(args));
  run.run();
}

}  // namespace aza
