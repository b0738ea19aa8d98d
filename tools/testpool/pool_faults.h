// Ways the test pool can be told to misbehave, so that the miner's handling of
// a broken or hostile pool can be exercised over real HTTP.
//
// Faults are queued; each request takes the first fault that matches its
// method, and a fault with a count wears out after that many requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace aza::testpool {

enum class FaultKind {
  HttpError,      // answer with `http_status` and `body`
  MalformedJson,  // a 200 whose body is not JSON
  Delay,          // answer normally after `delay`
  Drop,           // send the head, then close without the body
  RpcError,       // answer with the JSON-RPC error `code`, `message`, `data`
  Result,         // answer with `result` as is (e.g. an odd submission status)
  BadSignature,   // sign the template, then spoil one byte of the signature
  Unsigned,       // leave the signature out even when the pool has a key
};

struct Fault {
  FaultKind kind = FaultKind::HttpError;
  std::string method;      // empty: every method
  uint64_t remaining = 0;  // requests left; 0: until cleared
  int http_status = 503;
  std::string body = "service unavailable";
  std::chrono::milliseconds delay{0};
  int64_t code = 0;
  std::string message;
  nlohmann::json data;  // null: no "data" member
  nlohmann::json result;
};

// "http_error", "malformed_json", ... as written in control requests.
Result<FaultKind> parse_fault_kind(std::string_view name);
std::string_view fault_kind_name(FaultKind kind);

// Reads one fault from a control object: {"kind": "...", "method": "...",
// "count": n, "status": n, "body": "...", "delay_ms": n, "code": n,
// "message": "...", "data": ..., "result": ...}.
Result<Fault> fault_from_json(const nlohmann::json& object);

class FaultList {
 public:
  void add(Fault fault);
  void clear();
  // The first fault for `method`, worn by one use.
  std::optional<Fault> take(std::string_view method);
  [[nodiscard]] size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
};

}  // namespace aza::testpool
