/*
 * Builds the geometry a self-test replays with: the variant's default for the device's
 * multiprocessor count, with each command-line option overriding its own part.
 */
#include "selftest/selftest_geometry.h"

namespace aza {
namespace {

// For example, blocks alone set to 64 keeps the default threads and iters.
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

// fast86's default geometry is the one its validation runs with.
Result<Geometry> fast86_validation_geometry(int device, const GeometryOptions& options) {
  return selftest_geometry(KernelKind::fast86, device, options);
}

}  // namespace aza
