/*
 * Derives a template id: "a#2" gives "a", and "a" stays "a".
 */
#include "pool/job.h"

namespace aza {

std::string_view base_job_id(std::string_view job_id) { return job_id.substr(0, job_id.find('#')); }

}  // namespace aza
