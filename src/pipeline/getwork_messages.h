// The getwork thread's messages, built apart from the loop so that their
// exact wording can be checked without a pool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pipeline/getwork_job_change.h"
#include "pool/job.h"

namespace aza {

// "[pool] job <id> [user|dev] (<change>) height <h|?> share diff <d> / net
// <n> prefix <8 hex> hash <16 hex>…", the tag dimmed and the id in bold.
std::string job_line(const Job& job, JobChangeKind kind);

// "[pool] {} candidate(s) abandoned: job expired".
std::string abandoned_line(size_t count);

// "[pool] no job available (-32011) — GPUs paused, retry in {} ms".
std::string no_job_line(uint64_t retry_ms);

// "[pool] getBlockTemplate: {} — retry in {} s".
std::string failure_line(std::string_view error_text, uint64_t backoff_s);

// "[pool] unreachable for 60 s: job dropped, GPUs paused".
std::string unreachable_line();

// Why a template was refused: a member beyond its size bound, or the
// job-signature rules.
enum class RefusalKind { Bound, Signature };

// The refused-job block, painted red as one message: the refusal line, then,
// for a signature refusal only, the two lines on the signature rules and
// --require-signed-jobs (they would mislead about a template that is merely
// too large).
std::string refused_block(std::string_view url, std::string_view refusal, RefusalKind kind);

// The seven-line "NO JOB EVER RECEIVED" help, painted red as one message.
std::string help_block(std::string_view url);

}  // namespace aza
