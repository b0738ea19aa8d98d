// Reading one JSON document from bytes a remote peer sent.
//
// The pool is outside our control, so the reader bounds what a hostile or
// broken answer can cost: the body size is bounded by the HTTP client, and
// here the nesting depth is bounded, because the values we keep are later
// serialised, compared and copied by recursive code whose stack a document
// of a few million '[' would overflow.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace aza {

// Deeper documents are refused; real answers nest two or three levels.
inline constexpr size_t JSON_MAX_DEPTH = 128;

// Exactly one JSON value, only white space around it. Errors carry the JSON
// library's message, or "nesting deeper than 128 levels".
Result<nlohmann::json> read_json(std::string_view text);

}  // namespace aza
