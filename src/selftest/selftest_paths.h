// The three start-up paths that replay oracle vectors through `run_selftest`.
//
//   selftest_mode     --selftest FILE: every listed GPU, every variant it may
//                     run (or the forced one); the run ends either way.
//   validate_fast86   before mining, built-in vectors, on the GPUs that would
//                     run fast86; under auto a failure only disables fast86
//                     on that GPU.
//   vector_preflight  --vectors FILE: one GPU, every candidate variant,
//                     just before that GPU is tuned; a failure stops start-up.
//
// All run on the main thread, one `run_selftest` at a time.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "selftest/run_selftest.h"
#include "selftest/selftest_engine.h"
#include "selftest/selftest_geometry.h"
#include "selftest/vectors.h"

namespace aza {

// Reads and parses the file, then replays it. Success means every stage
// passed everywhere, after the closing "SELFTEST OK on {} GPUs" line.
Status selftest_mode(const std::string& path, std::span<const int> gpus, KernelChoice kernel,
                     const GeometryOptions& options,
                     const SelftestEngineFactory& make_engine = make_gpu_selftest_engine);

// Validates fast86 on every listed GPU that would use it. Fails only for a
// forced fast86 (or for a capability or multiprocessor query); under auto a
// failing GPU gets a standard-error line and joins `fast86_disabled`.
Status validate_fast86(std::span<const int> gpus, KernelChoice kernel, const GeometryOptions& options,
                       const SelftestEngineFactory& make_engine = make_gpu_selftest_engine);

// The --vectors file as a list (its path is the source name of the parser's
// messages).
Result<std::vector<SelftestVector>> load_vector_file(const std::string& path);

// Replays the list on every candidate variant of one GPU, whatever --kernel
// says; a device in `fast86_disabled` has no fast86 among them.
Status vector_preflight(int device, const std::vector<SelftestVector>& vectors, const GeometryOptions& options,
                        const SelftestEngineFactory& make_engine = make_gpu_selftest_engine);

}  // namespace aza
