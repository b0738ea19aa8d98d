// What can go wrong when talking to the pool, as values.
//
// The getwork loop and the submit threads decide their retry policy from the
// kind: a network failure is retried, an RPC error is the pool's answer and
// is acted upon, an unsigned (refused) job waits longer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace aza {

struct PoolError {
  // No usable answer: transport failure, HTTP error status, unreadable JSON,
  // no "result", or a template that does not parse.
  struct Network {
    std::string text;
  };
  // The pool answered with a JSON-RPC error object.
  struct Rpc {
    int64_t code = 0;
    std::string message;
    nlohmann::json data;  // null when the error carried none
  };
  // A template refused by the job-signature rules.
  struct UnsignedJob {
    std::string text;
  };

  std::variant<Network, Rpc, UnsignedJob> kind;

  static PoolError network(std::string text) { return {Network{std::move(text)}}; }
  static PoolError rpc(int64_t code, std::string message, nlohmann::json data = nullptr) {
    return {Rpc{code, std::move(message), std::move(data)}};
  }
  static PoolError unsigned_job(std::string text) { return {UnsignedJob{std::move(text)}}; }

  [[nodiscard]] bool is_network() const { return std::holds_alternative<Network>(kind); }
  [[nodiscard]] bool is_unsigned_job() const { return std::holds_alternative<UnsignedJob>(kind); }
  // The RPC error, or nullptr for the other kinds.
  [[nodiscard]] const Rpc* rpc_error() const { return std::get_if<Rpc>(&kind); }
};

// "network: {}", "RPC {}: {}" (code and message; data is not shown) or
// "unsigned job: {}".
std::string pool_error_text(const PoolError& error);

// The result of one JSON-RPC call: the "result" value, or why there is none.
class RpcOutcome {
 public:
  RpcOutcome(nlohmann::json result) : v_(std::move(result)) {}  // NOLINT(google-explicit-constructor)
  RpcOutcome(PoolError error) : v_(std::move(error)) {}         // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] const nlohmann::json& value() const& { return std::get<0>(v_); }
  [[nodiscard]] nlohmann::json&& value() && { return std::get<0>(std::move(v_)); }
  [[nodiscard]] const PoolError& error() const& { return std::get<1>(v_); }
  [[nodiscard]] PoolError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<nlohmann::json, PoolError> v_;
};

}  // namespace aza
