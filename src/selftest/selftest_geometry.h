// What the start-up paths of the self-test take from the command line, and
// the batch geometry each variant is replayed with.
#pragma once

#include <cstdint>
#include <optional>

#include "common/error.h"
#include "gpu/device_info.h"
#include "gpu/kernel_kind.h"

namespace aza {

// --kernel as start-up settled it: one variant, or none for auto.
using KernelChoice = std::optional<KernelKind>;

// --blocks, --threads, --iters; each replaces only its own part of a default.
struct GeometryOptions {
  std::optional<uint32_t> blocks;
  std::optional<uint32_t> threads;
  std::optional<uint32_t> iters;
};

// The variant's default geometry on the device, with each given option in
// place of its part. Fails when the multiprocessor count cannot be read.
Result<Geometry> selftest_geometry(KernelKind kind, int device, const GeometryOptions& options);

// The fast86 validation's geometry: 128 blocks of 256 threads per
// multiprocessor when the fast86 module was built for 256-thread blocks,
// else 168 of 128; 2 iterations; each given option in place of its part.
Result<Geometry> fast86_validation_geometry(int device, const GeometryOptions& options);

}  // namespace aza
