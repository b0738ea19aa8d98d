#include <cstdio>

#include <fmt/format.h>

#include "gpu/device_info.h"
#include "selftest/embedded_vectors.h"
#include "selftest/selftest_paths.h"
#include "ui/log_line.h"

namespace aza {

Status validate_fast86(std::span<const int> gpus, KernelChoice kernel, const GeometryOptions& options,
                       const SelftestEngineFactory& make_engine) {
  const bool forced = kernel == KernelKind::fast86;
  for (const int device : gpus) {
    auto capability = compute_capability(device);
    if (!capability) return std::move(capability).error();
    if (!forced && !(!kernel && *capability == 86)) continue;

    auto geometry = fast86_validation_geometry(device, options);
    if (!geometry) return std::move(geometry).error();
    log_line(fmt::format("GPU{}: validating fast86 before mining", device));

    // Parsed anew for each GPU: the list is not kept past one validation.
    auto vectors = parse_vectors(EMBEDDED_VECTORS, EMBEDDED_SOURCE_NAME);
    if (!vectors) return std::move(vectors).error();

    auto outcome = run_selftest(device, *vectors, geometry->blocks, geometry->threads, geometry->iters,
                                KernelKind::fast86, make_engine);
    if (outcome) continue;
    if (forced) return std::move(outcome).context("fast86 validation failed");

    // Under auto the GPU simply mines without fast86; the operator still
    // deserves to know why, on standard error so it survives a quiet log.
    const std::string warning = fmt::format("GPU{}: fast86 disabled after failed validation: {}\n", device,
                                            outcome.error().message());
    std::fputs(warning.c_str(), stderr);
    std::fflush(stderr);
    if (!fast86_disabled(device)) disable_fast86(device);
  }
  return {};
}

}  // namespace aza
