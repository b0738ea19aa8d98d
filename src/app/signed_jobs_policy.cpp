/*
 * Turns the --require-signed-jobs choice into the process-wide switch that decides whether
 * unsigned jobs may be mined.
 */
#include "app/signed_jobs_policy.h"

#include "common/run_flags.h"
#include "ui/log_line.h"

namespace aza {

void apply_signed_jobs_policy(bool require_signed_jobs) {
  accept_unsigned_jobs.store(!require_signed_jobs);
  if (require_signed_jobs) {
    log_line("[pool] signed jobs required: only DazoZive-signed jobs will be mined (--require-signed-jobs)");
  }
}

}  // namespace aza
