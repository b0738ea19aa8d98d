// Turning the "result" of quantus_getBlockTemplate into a `Job`.
#pragma once

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "pool/job.h"

namespace aza {

// Members are checked in a fixed order (nonce_prefix, share_target,
// block_target, target order, job_id, mining_hash) and the first failure is
// returned as a one-message error whose text the getwork loop shows inside
// "invalid template: {} ({})". height, share_difficulty and net_difficulty
// never fail. `is_dev` is the fetching client's flag.
Result<Job> parse_job(const nlohmann::json& result, bool is_dev);

}  // namespace aza
