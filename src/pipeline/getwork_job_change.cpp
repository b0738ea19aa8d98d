/*
 * Sorts a newly accepted template against the held job into one of four kinds of change, or none,
 * and names each kind for the job line.
 */
#include "pipeline/getwork_job_change.h"

namespace aza {

std::string_view job_change_text(JobChangeKind kind) {
  switch (kind) {
    case JobChangeKind::New: return "new";
    case JobChangeKind::TargetUpdated: return "target/prefix updated";
    case JobChangeKind::DifficultyUpdated: return "same template, share difficulty updated — counter kept";
    case JobChangeKind::SessionSwitch: return "dev fee session";
  }
  // Reached only for a value outside the four enumerators.
  return "new";
}

std::optional<JobChangeKind> classify_job_change(const Job* current, const Job& next) {
  if (current == nullptr) return JobChangeKind::New;
  // Checked before the identity test, so a session switch is reported even when every compared
  // field matches.
  if (current->is_dev != next.is_dev) return JobChangeKind::SessionSwitch;
  if (current->job_id == next.job_id && current->share_target == next.share_target &&
      current->nonce_prefix == next.nonce_prefix && current->mining_hash == next.mining_hash) {
    return std::nullopt;
  }
  if (current->mining_hash != next.mining_hash) return JobChangeKind::New;
  if (base_job_id(current->job_id) != base_job_id(next.job_id)) return JobChangeKind::New;
  // Same base id and same id: only the share target or prefix differs.
  if (current->job_id == next.job_id) return JobChangeKind::TargetUpdated;
  return JobChangeKind::DifficultyUpdated;
}

}  // namespace aza
