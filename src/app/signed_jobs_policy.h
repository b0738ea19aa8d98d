// Whether jobs without a valid DazoZive signature may be mined.
#pragma once

namespace aza {

// Stores the switch the getwork thread reads (before any worker exists) and,
// when signatures are required, says so in the log.
void apply_signed_jobs_policy(bool require_signed_jobs);

}  // namespace aza
