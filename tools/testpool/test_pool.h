// A pool endpoint of the project's own, speaking the miner's JSON-RPC
// protocol: quantus_getBlockTemplate as a long poll and quantus_submitWork
// checked against the host hash. Tests drive it in-process (with or without
// HTTP, see pool_server.h); the aza-testpool program serves it for demos.
//
// Work: one template at a time (a random mining hash and a height), rolled on
// a schedule, on demand or when a share finds a block. Each session (payout
// address and worker name) gets its own nonce prefix and share difficulty; the
// job id it sees is "<template>#<difficulty>", so changing a session's
// difficulty hands out another variant of the same template.
//
// Answers to a submission: "share", "late" (the template was replaced less
// than `late_window` ago), "block", or the errors -32010 (stale: unknown or
// older template), -32012 (duplicate nonce for the template) and a rejection
// (-32001 low difficulty, -32002 foreign nonce prefix, -32003 job variant
// never issued, -32602 bad params).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "testpool/difficulty_target.h"
#include "testpool/job_signer.h"
#include "testpool/pool_accounting.h"
#include "testpool/pool_config.h"
#include "testpool/pool_faults.h"

namespace aza::testpool {

inline constexpr int64_t ERR_LOW_DIFFICULTY = -32001;
inline constexpr int64_t ERR_FOREIGN_PREFIX = -32002;
inline constexpr int64_t ERR_UNKNOWN_VARIANT = -32003;
inline constexpr int64_t ERR_STALE = -32010;
inline constexpr int64_t ERR_NO_JOB = -32011;
inline constexpr int64_t ERR_DUPLICATE = -32012;
inline constexpr int64_t ERR_PARSE = -32700;
inline constexpr int64_t ERR_INVALID_REQUEST = -32600;
inline constexpr int64_t ERR_NO_METHOD = -32601;
inline constexpr int64_t ERR_INVALID_PARAMS = -32602;

// How the HTTP layer must answer one request.
struct RpcReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool drop = false;  // send the head, then close the connection without the body
};

// One quantus_getBlockTemplate as the pool received it.
struct TemplateRequest {
  std::string address;
  std::string worker;
  std::optional<std::string> current_job_id;
  std::optional<uint64_t> wait_ms;
  std::optional<double> hashrate;
  std::chrono::steady_clock::time_point at;
};

class TestPool {
 public:
  using Clock = std::chrono::steady_clock;

  // Fails only on a bad signing seed.
  static Result<std::unique_ptr<TestPool>> create(TestPoolConfig config);
  ~TestPool();
  TestPool(const TestPool&) = delete;
  TestPool& operator=(const TestPool&) = delete;

  // One POST body in, one answer out. Blocks for a long poll or a delay fault.
  RpcReply handle(std::string_view body);

  // --- control -----------------------------------------------------------
  // Replaces the template (the old one takes late shares for a while) and
  // wakes every long poll.
  void roll_template();
  // While paused every template request is answered "no job" (-32011), with
  // "retry_in_ms" in the error's data when given.
  void set_paused(bool paused, std::optional<uint64_t> retry_in_ms = std::nullopt);
  // One session's share difficulty, or (no key) the default and every
  // session's. Long polls of the sessions concerned wake up with the new
  // variant.
  void set_share_difficulty(std::optional<WorkerKey> session, uint64_t difficulty);
  void add_fault(Fault fault);
  void clear_faults();
  // Wakes every waiting request and makes later ones answer at once; used
  // before the HTTP server stops.
  void shutdown();

  // --- reading -----------------------------------------------------------
  [[nodiscard]] std::map<WorkerKey, WorkerAccount> accounts() const;
  [[nodiscard]] WorkerAccount account(const std::string& address, const std::string& worker) const;
  [[nodiscard]] std::vector<TemplateRequest> template_requests() const;
  [[nodiscard]] nlohmann::json stats_json() const;
  [[nodiscard]] std::optional<std::string> public_key_hex() const;
  [[nodiscard]] std::string current_template_id() const;
  [[nodiscard]] uint64_t templates_rolled() const;
  [[nodiscard]] const TestPoolConfig& config() const { return config_; }

 private:
  struct Template {
    uint64_t seq = 0;
    std::string base_id;
    uint64_t height = 0;
    std::array<uint8_t, 32> mining_hash{};
    Clock::time_point created_at;
    std::map<std::string, uint64_t> issued;  // job id -> share difficulty
    std::set<std::array<uint8_t, 64>> accepted_nonces;
    Clock::time_point retired_at;
  };
  struct Session {
    std::array<uint8_t, 4> nonce_prefix{};
    uint64_t difficulty = 1;
  };

  explicit TestPool(TestPoolConfig config);

  RpcReply get_template(const nlohmann::json& id, const nlohmann::json& params, const std::optional<Fault>& fault);
  RpcReply submit_work(const nlohmann::json& id, const nlohmann::json& params);

  // All below run under mutex_.
  void roll_locked(Clock::time_point now);
  void roll_if_due_locked(Clock::time_point now);
  [[nodiscard]] std::optional<Clock::time_point> next_roll_locked() const;
  Session& session_locked(const WorkerKey& key);
  [[nodiscard]] std::string job_id_locked(const Session& session) const;
  nlohmann::json template_result_locked(const WorkerKey& key, const Session& session,
                                        const std::optional<Fault>& fault);
  Template* find_template_locked(std::string_view base_id);

  // Sleeps `delay` unless shut down meanwhile.
  void interruptible_sleep(std::chrono::milliseconds delay);

  const TestPoolConfig config_;
  std::optional<JobSigner> signer_;
  FaultList faults_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool shutting_down_ = false;
  bool paused_ = false;
  std::optional<uint64_t> retry_in_ms_;
  uint64_t rolled_ = 0;
  uint64_t default_difficulty_;
  Template current_;
  std::deque<Template> retired_;  // newest last
  std::map<WorkerKey, Session> sessions_;
  std::map<WorkerKey, WorkerAccount> accounts_;
  std::deque<TemplateRequest> requests_;
};

}  // namespace aza::testpool
