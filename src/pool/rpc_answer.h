// What a JSON-RPC answer body means, apart from how it arrived: the result,
// the pool's error, or why there is neither.
#pragma once

#include <string_view>

#include "pool/pool_error.h"

namespace aza {

// A body that cannot be read as JSON: "JSON illisible: Failed to read JSON: "
// followed by `reason`.
PoolError unreadable_json(std::string_view reason);

// The outcome of a 2xx answer whose body is `body`: its "result", its
// "error" as an RPC error (an error wins over a result), or a network error
// when the body is no JSON object with either.
RpcOutcome classify_rpc_answer(std::string_view body);

}  // namespace aza
