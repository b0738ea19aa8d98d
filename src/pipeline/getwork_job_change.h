// How an accepted template differs from the job the GPUs hold, which decides
// whether it is published at all and how the job line names the change.
#pragma once

#include <optional>
#include <string_view>

#include "pool/job.h"

namespace aza {

enum class JobChangeKind {
  New,                // another template (or the first job)
  TargetUpdated,      // same id and template, other share target or prefix
  DifficultyUpdated,  // another "#" variant of the same template
  SessionSwitch,      // the other session's job (user <-> developer fee)
};

// The text the job line shows for the kind.
std::string_view job_change_text(JobChangeKind kind);

// None when the template is identical to `current` (same id, share target,
// prefix and mining hash): such a template is not published again. Height,
// difficulty texts and block target are not compared.
std::optional<JobChangeKind> classify_job_change(const Job* current, const Job& next);

}  // namespace aza
