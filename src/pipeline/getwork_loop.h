// The getwork thread: keeps the GPUs supplied with work.
//
// Each pass advances the developer-fee schedule, asks the session that is due
// for a job with a long poll cut at the next session switch, and then
// publishes the job, or handles the failure: a "no job" answer pauses the
// GPUs for the pool's retry hint, a job refused by the signature rules or
// the template bounds waits 10 s, anything else backs off 1, 2, 4, 8, then
// 10 s with rate-limited messages, a one-time help text and, after more than
// 60 s without contact, the current job dropped so the GPUs stop mining work
// nobody will take.
//
// The thread is never joined: it returns on its own once it sees the stop
// flag, which it checks before every pass and every 50 ms of any wait (a call
// in progress is not interrupted).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/run_flags.h"
#include "common/stats.h"
#include "pipeline/devfee_schedule.h"
#include "pipeline/hashrate_meter.h"
#include "pool/job_signature.h"
#include "pipeline/job_slot.h"
#include "pool/rpc_client.h"
#include "pipeline/share_queue.h"

namespace aza {

inline constexpr int64_t RPC_NO_JOB = -32011;
inline constexpr std::chrono::milliseconds NO_JOB_RETRY_DEFAULT{500};
// Longest "no job" pause we accept from a pool.
inline constexpr std::chrono::milliseconds NO_JOB_RETRY_MAX{24 * 3600 * 1000};
inline constexpr std::chrono::milliseconds WAIT_SLICE{50};
inline constexpr std::chrono::milliseconds LONG_POLL_FLOOR{50};
inline constexpr std::chrono::seconds REFUSED_RETRY{10};
inline constexpr std::chrono::seconds REFUSED_LOG_INTERVAL{30};
inline constexpr std::chrono::seconds ERROR_LOG_INTERVAL{5};
inline constexpr std::chrono::seconds NO_JOB_HELP_AFTER{15};
inline constexpr std::chrono::seconds UNREACHABLE_AFTER{60};
inline constexpr uint64_t BACKOFF_MAX_S = 10;
// Shortest pass: at most 20 requests a second against a pool that answers at
// once. Shorter than one WAIT_SLICE, so a stop is still seen as promptly.
inline constexpr std::chrono::milliseconds GETWORK_MIN_PASS{50};

// What the loop takes from the outside world besides the pool, replaceable by
// tests: the monotonic clock, relative sleeps, the log writer, and the key
// that signed jobs must verify with.
struct GetworkHooks {
  std::function<std::chrono::steady_clock::time_point()> now;  // empty: steady_clock
  std::function<void(std::chrono::nanoseconds)> sleep;         // empty: this_thread::sleep_for
  std::function<void(std::string_view)> log;                   // empty: log_line
  std::string job_key_hex{POOL_JOB_KEY};
};

struct GetworkArgs {
  ClientPair clients;  // the getwork pair: overall timeout --wait-ms + LONG_POLL_SLACK
  std::shared_ptr<JobSlot> slot;
  std::shared_ptr<Stats> stats;
  std::shared_ptr<StopFlag> stop_flag;
  std::shared_ptr<ShareQueue> queue;
  std::shared_ptr<HashrateMeter> hashrate;
  std::shared_ptr<DevFeeSchedule> devfee;
  uint64_t wait_ms = 0;  // --wait-ms, whose default the command line holds
  GetworkHooks hooks{};
};

// The wait after an ordinary failure: 1, 2, 4, 8, then 10 s for as long as
// failures go on; an accepted template starts it again at 1 s.
class Backoff {
 public:
  [[nodiscard]] uint64_t seconds() const { return seconds_; }
  void failed() { seconds_ = std::min<uint64_t>(seconds_, BACKOFF_MAX_S / 2) * 2; }
  void reset() { seconds_ = 1; }

 private:
  uint64_t seconds_ = 1;
};

// The long poll asked of the pool: the time left before the next session
// switch, at least LONG_POLL_FLOOR, at most --wait-ms.
uint64_t long_poll_ms(std::chrono::nanoseconds time_to_switch, uint64_t wait_ms);

// The "retry_in_ms" of a "no job" error's data when it is a non-negative
// integer (at most NO_JOB_RETRY_MAX), else NO_JOB_RETRY_DEFAULT.
std::chrono::milliseconds no_job_retry(const nlohmann::json& data);

// Runs passes until the stop flag is seen.
void getwork_loop(GetworkArgs args);

}  // namespace aza
