// JSON-RPC 2.0 over plain HTTP POST to the pool.
//
// One `PoolClient` per session and use (user or developer fee, getwork or
// submission). `rpc_call` blocks for at most about the client's overall
// timeout and classifies every outcome into an `RpcOutcome`; it never throws
// and never retries, retry policy belongs to the callers.
//
// Submit threads call one client at the same time. A libcurl easy handle may
// only be used by one thread at a time, so the client keeps a small pool of
// handles: a call borrows an idle one (or makes one) and gives it back, and
// each handle keeps its own connection open for reuse. With N threads calling
// steadily the pool therefore holds N handles and N kept-alive connections,
// not one connection per call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pool/pool_error.h"

namespace aza {

// Added to --wait-ms for the getwork clients' overall timeout, so that a long
// poll of at most --wait-ms always has time to be answered.
inline constexpr std::chrono::milliseconds LONG_POLL_SLACK{15'000};
// Overall timeout of the submission clients.
inline constexpr std::chrono::milliseconds SUBMIT_CALL_TIMEOUT{10'000};
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{30'000};
inline constexpr long MAX_REDIRECTS = 5;
// Sent with every request, next to libcurl's "Accept: */*": pool bridges and
// the proxies in front of them may filter or route on these headers, so every
// request carries the values they expect from a getwork client.
inline constexpr const char* HTTP_USER_AGENT = "ureq/2.12.1";
// Every answer body is read up to this size. Error bodies beyond it are shown
// empty; a larger success body is unreadable JSON rather than memory we would
// hand to a peer that keeps sending.
inline constexpr size_t MAX_BODY_BYTES = 10 * 1024 * 1024;

class PoolClient {
 public:
  // The URL is not checked here: a bad one fails at every call, as a network
  // error, like an unreachable pool.
  PoolClient(std::string url, std::string address, std::string worker, std::chrono::milliseconds overall_timeout,
             bool is_dev);
  ~PoolClient();
  PoolClient(const PoolClient&) = delete;
  PoolClient& operator=(const PoolClient&) = delete;

  // One call: envelope {"id","jsonrpc","method","params"} with the next id of
  // this client (1, 2, 3, ...), params written with sorted members.
  RpcOutcome rpc_call(std::string_view method, const nlohmann::json& params);

  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] const std::string& worker() const { return worker_; }
  [[nodiscard]] bool is_dev() const { return is_dev_; }
  [[nodiscard]] std::chrono::milliseconds overall_timeout() const { return timeout_; }

 private:
  struct HandlePool;

  std::string url_;
  std::string address_;
  std::string worker_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<HandlePool> agent_;
  std::atomic<uint64_t> next_id_{1};
  bool is_dev_;
};

// The user client and the developer-fee client of one use (getwork or
// submission).
struct ClientPair {
  std::shared_ptr<PoolClient> user;
  std::shared_ptr<PoolClient> dev;

  [[nodiscard]] PoolClient& for_session(bool is_dev) const { return is_dev ? *dev : *user; }
};

}  // namespace aza
