// A getBlockTemplate result as the pool may send it: bounds, parsing, the
// signature rules, and the job line shown for it.
#include "fuzz_support.h"
#include "pipeline/getwork_job_change.h"
#include "pipeline/getwork_messages.h"
#include "pool/job_parse.h"
#include "pool/job_signature.h"
#include "pool/json_read.h"
#include "pool/template_bounds.h"
#include "ui/color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace aza;
  static const bool colour_off = (store_color(false), true);
  (void)colour_off;
  auto result = read_json(fuzz::as_text(data, size));
  if (!result) return 0;
  if (oversized_template_member(*result)) return 0;
  auto job = parse_job(*result, size % 2 == 0);
  if (!job) return 0;
  for (const bool accept_unsigned : {true, false}) {
    auto verdict = verify_job_signature(*result, *job, "qzFuzzAddress", accept_unsigned, POOL_JOB_KEY);
    if (!verdict)
      fuzz::expect_no_control(refused_block("http://pool", verdict.error().message(), RefusalKind::Signature));
  }
  fuzz::expect_no_control(job_line(*job, JobChangeKind::New));
  return 0;
}
