#include "selftest/selftest_geometry.h"

#include <algorithm>

#include "gpu/engine_ops.h"

namespace aza {
namespace {

Geometry with_options(Geometry geometry, const GeometryOptions& options) {
  if (options.blocks) geometry.blocks = *options.blocks;
  if (options.threads) geometry.threads = *options.threads;
  if (options.iters) geometry.iters = *options.iters;
  return geometry;
}

}  // namespace

Result<Geometry> selftest_geometry(KernelKind kind, int device, const GeometryOptions& options) {
  auto sms = sm_count(device);
  if (!sms) return std::move(sms).error();
  return with_options(default_geometry(kind, device, *sms), options);
}

Result<Geometry> fast86_validation_geometry(int device, const GeometryOptions& options) {
  auto sms = sm_count(device);
  if (!sms) return std::move(sms).error();
  const uint32_t s = static_cast<uint32_t>(std::max(*sms, 1));
  const bool wide = engine_ops(KernelKind::fast86).threads_per_block() >= 256;
  const Geometry geometry = wide ? Geometry{s * 128, 256, 2} : Geometry{s * 168, 128, 2};
  return with_options(geometry, options);
}

}  // namespace aza
