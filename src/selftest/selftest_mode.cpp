/*
 * Runs the --selftest path. It loads the vector file, then, for each GPU in turn, replays it on
 * the forced variant or on every candidate variant, each at its self-test geometry. The first
 * failure in loading, candidate lookup, geometry or replay ends the whole run, so later GPUs go
 * untested. Only a full pass logs the closing OK line.
 */
#include <fmt/format.h>

#include "gpu/device_info.h"
#include "selftest/kernel_lineup.h"
#include "selftest/selftest_paths.h"
#include "ui/log_line.h"

namespace aza {

Status selftest_mode(const std::string& path, std::span<const int> gpus, KernelChoice kernel,
                     const GeometryOptions& options, const SelftestEngineFactory& make_engine) {
  auto vectors = load_vector_file(path);
  if (!vectors) return std::move(vectors).error();
  log_line(fmt::format("selftest: {} vectors ({}) — kernel {}", vectors->size(), path, KERNEL_LINEUP));

  for (const int device : gpus) {
    std::vector<KernelKind> kinds;
    if (kernel) {
      kinds.push_back(*kernel);
    } else {
      auto candidates = candidate_kinds(device);
      if (!candidates) return std::move(candidates).error();
      kinds = std::move(candidates).value();
    }
    for (const KernelKind kind : kinds) {
      auto geometry = selftest_geometry(kind, device, options);
      if (!geometry) return std::move(geometry).error();
      log_line(fmt::format("GPU{} [{}] :", device, kind_name(kind)));
      if (auto s = run_selftest(device, *vectors, geometry->blocks, geometry->threads, geometry->iters, kind,
                                make_engine);
          !s) {
        // The added context names the device and variant, so the error shows which replay failed.
        return std::move(s).context(fmt::format("GPU{} [{}] : selftest ÉCHOUÉ", device, kind_name(kind)));
      }
    }
  }
  log_line(fmt::format("SELFTEST OK on {} GPUs", gpus.size()));
  return {};
}

// Read errors carry the path, and the same path is the parser's source name.
Result<std::vector<SelftestVector>> load_vector_file(const std::string& path) {
  auto text = read_vector_file(path);
  if (!text) return std::move(text).error();
  return parse_vectors(*text, path);
}

}  // namespace aza
