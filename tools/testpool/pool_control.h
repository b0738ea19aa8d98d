// Steering the test pool from outside the process: one JSON object per
// request to POST /control, so shell demos and integration tests that run
// the real binaries can do what in-process tests do through the C++ API.
//
//   {"action": "new_template"}
//   {"action": "pause", "retry_in_ms": 800}      {"action": "resume"}
//   {"action": "difficulty", "difficulty": 50, "address": "...", "worker": "..."}
//   {"action": "fault", "kind": "http_error", "method": "...", "count": 2, ...}
//   {"action": "clear_faults"}
#pragma once

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "testpool/test_pool.h"

namespace aza::testpool {

Status apply_control(TestPool& pool, const nlohmann::json& command);

}  // namespace aza::testpool
