#include <fmt/format.h>

#include "gpu/device_info.h"
#include "selftest/selftest_paths.h"
#include "ui/log_line.h"

namespace aza {

Status vector_preflight(int device, const std::vector<SelftestVector>& vectors, const GeometryOptions& options,
                        const SelftestEngineFactory& make_engine) {
  // A forced --kernel does not narrow the list: every variant this GPU could
  // be tuned onto must agree with the file.
  auto kinds = candidate_kinds(device);
  if (!kinds) return std::move(kinds).error();
  for (const KernelKind kind : *kinds) {
    auto geometry = selftest_geometry(kind, device, options);
    if (!geometry) return std::move(geometry).error();
    log_line(fmt::format("GPU{}: selftest {} vectors [{}]", device, vectors.size(), kind_name(kind)));
    if (auto s = run_selftest(device, vectors, geometry->blocks, geometry->threads, geometry->iters, kind, make_engine);
        !s) {
      return std::move(s).context(
          fmt::format("GPU{} [{}]: selftest FAILED — refusing to start", device, kind_name(kind)));
    }
  }
  return {};
}

}  // namespace aza
