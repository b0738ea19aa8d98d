// Small helpers for talking to an in-process test pool without HTTP.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "eventually.h"
#include "testpool/test_pool.h"

namespace aza::testpool {

inline const std::string ADDRESS = "qzUserAddress";
inline const std::string WORKER = "rig1";

inline std::unique_ptr<TestPool> make_pool(TestPoolConfig config = {}) {
  if (config.template_interval == TestPoolConfig{}.template_interval) {
    config.template_interval = std::chrono::milliseconds(0);  // tests roll by hand
  }
  auto pool = TestPool::create(std::move(config));
  EXPECT_TRUE(pool.ok());
  return std::move(*pool);
}

inline nlohmann::json call(TestPool& pool, const std::string& method, const nlohmann::json& params) {
  const nlohmann::json request = {{"id", 7}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  const RpcReply reply = pool.handle(request.dump());
  EXPECT_EQ(reply.status, 200);
  return nlohmann::json::parse(reply.body);
}

inline nlohmann::json get_template(TestPool& pool, const std::string& address = ADDRESS,
                                   const std::string& worker = WORKER,
                                   std::optional<std::string> current = std::nullopt,
                                   std::optional<uint64_t> wait_ms = std::nullopt) {
  nlohmann::json params = {{"address", address}, {"worker", worker}};
  if (current) params["current_job_id"] = *current;
  if (wait_ms) params["wait_ms"] = *wait_ms;
  return call(pool, "quantus_getBlockTemplate", params);
}

// Long polls of the session that the pool holds: the template requests it
// received less those it answered, read at one instant (of the last 256
// requests, all the pool keeps). The pool records a request and, unless it
// waits, answers it in one hold of its lock; so a poll counted here is
// waiting, and a change made now reaches it while it waits.
inline uint64_t waiting_polls(const TestPool& pool, const std::string& address = ADDRESS,
                              const std::string& worker = WORKER) {
  const nlohmann::json stats = pool.stats_json();
  uint64_t received = 0;
  for (const nlohmann::json& request : stats["requests"]) {
    if (request["address"] == address && request["worker"] == worker) ++received;
  }
  const nlohmann::json account = stats["accounts"].value(address + "/" + worker, nlohmann::json::object());
  return received - account.value("templates", uint64_t{0}) - account.value("no_job", uint64_t{0});
}

// Whether the pool comes to hold a long poll of the session within the
// usual limit.
inline bool long_poll_waits(const TestPool& pool) {
  return test::eventually([&] { return waiting_polls(pool) == 1; });
}

// A nonce under the session's prefix, the rest derived from `n`.
inline std::string nonce_for(const std::string& prefix_hex, uint64_t n) {
  std::array<uint8_t, 60> rest{};
  for (size_t i = 0; i < 8; ++i) rest[52 + i] = static_cast<uint8_t>(n >> (56 - 8 * i));
  return prefix_hex + hex_encode(rest);
}

inline nlohmann::json submit(TestPool& pool, const std::string& job_id, const std::string& nonce,
                             const std::string& address = ADDRESS, const std::string& worker = WORKER) {
  return call(pool, "quantus_submitWork",
              {{"address", address}, {"job_id", job_id}, {"nonce", nonce}, {"worker", worker}});
}

}  // namespace aza::testpool
