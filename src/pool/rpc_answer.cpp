/*
 * Reads a JSON-RPC answer body with the depth-bounded reader and sorts it into a result, an RPC
 * error or a network error; rpc_code takes the error code without letting unusual JSON numbers
 * fail.
 */
#include "pool/rpc_answer.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "common/shown_text.h"
#include "pool/json_read.h"

namespace aza {

PoolError unreadable_json(std::string_view reason) {
  return PoolError::network(fmt::format("JSON illisible: Failed to read JSON: {}", reason));
}

namespace {

// Codes above the int64 maximum, floats, other types and a missing code all become 0, so any error
// object still yields an RpcOutcome.
int64_t rpc_code(const nlohmann::json& error) {
  const auto code = error.find("code");
  if (code == error.end()) return 0;
  if (code->is_number_unsigned()) {
    const auto value = code->get<uint64_t>();
    return value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(value) : 0;
  }
  if (code->is_number_integer()) return code->get<int64_t>();
  return 0;  // floats (1.5, 1e3) and other types
}

}  // namespace

RpcOutcome classify_rpc_answer(std::string_view body) {
  auto parsed = read_json(body);
  // The reader's message may quote the offending text: it is the pool's.
  if (!parsed) return unreadable_json(quoted_text(parsed.error().message()));
  nlohmann::json& answer = *parsed;
  if (!answer.is_object()) return PoolError::network("réponse sans result");
  // An error wins over a result.
  if (const auto error = answer.find("error"); error != answer.end() && !error->is_null()) {
    // An error that is not an object, such as a string or number, still counts as the pool's
    // error, with code 0 and an empty message.
    if (!error->is_object()) return PoolError::rpc(0, "");
    const auto message = error->find("message");
    const auto data = error->find("data");
    return PoolError::rpc(rpc_code(*error),
                          message != error->end() && message->is_string() ? message->get<std::string>() : "",
                          data != error->end() ? std::move(*data) : nlohmann::json());
  }
  // A present but null result is still a result.
  if (const auto result = answer.find("result"); result != answer.end()) return std::move(*result);
  return PoolError::network("réponse sans result");
}

}  // namespace aza
