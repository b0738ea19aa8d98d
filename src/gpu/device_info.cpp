/*
 * Answers device questions through the qtc_ engine calls, turning non-zero codes into errors whose
 * engine text passes through c_string_lossy. Launch sizes come from the variant table:
 * launch_shape picks WIDE_BLOCKS when the device's capability is in the row's wide_on. Per-SM
 * geometries are then scaled by the SM count. A process-wide list, guarded by fast86_lock, records
 * devices where fast86 was disabled, and candidate_kinds drops fast86 for those.
 */
#include "gpu/device_info.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/utf8.h"
#include "gpu/kernel_variant.h"
#include "qtc_engine.h"
#include "qtc_prime.h"

namespace aza {
namespace {

std::mutex fast86_lock;
// Function-local static, built on first use; every read and write goes through fast86_lock.
std::vector<int>& fast86_list() {
  static std::vector<int> devices;
  return devices;
}

// The variant's shape on the device: its wider one where its row allows it,
// which needs the capability; a failed query keeps the narrower one.
const LaunchShape& launch_shape(KernelKind kind, int device) {
  const KernelVariant& variant = kernel_variant(kind);
  // A row with no wide_on never queries the capability.
  if (variant.wide_on.count == 0) return variant.shape;
  int capability = 0;
  if (qtc_compute_capability(device, &capability) == 0 && variant.wide_on.contains(capability)) return WIDE_BLOCKS;
  return variant.shape;
}

Geometry on_device(const GeometryPerSm& g, int sm_count) {
  // An SM count below 1 is counted as 1; for example 4 blocks per SM with sm_count 0 gives 4
  // blocks.
  const uint32_t s = static_cast<uint32_t>(std::max(sm_count, 1));
  return {g.blocks_per_sm * s, g.threads, g.iters};
}

}  // namespace

std::string c_string_lossy(const char* text) {
  if (text == nullptr) return "?";
  // SIZE_MAX means no character limit, so the whole string is converted.
  return utf8_lossy_prefix(std::string_view(text, std::strlen(text)), SIZE_MAX);
}

Result<int> compute_capability(int device) {
  int capability = 0;
  if (const int rc = qtc_compute_capability(device, &capability); rc != 0) {
    return fail("CUDA capability query failed: {}", rc);
  }
  return capability;
}

bool kind_runs_on(KernelKind kind, int capability) { return kernel_variant(kind).runs_on.contains(capability); }

Status check_kind_runs_on(int device, KernelKind kind, RefusalWording wording) {
  const KernelVariant& variant = kernel_variant(kind);
  // A variant that runs everywhere passes even on a device whose capability query would fail.
  if (variant.runs_on.every) return {};
  auto capability = compute_capability(device);
  if (!capability) return std::move(capability).error();
  if (variant.runs_on.contains(*capability)) return {};
  // The refusal text depends on the caller: start-up or engine creation.
  return Error(std::string(wording == RefusalWording::startup ? variant.startup_refusal : variant.engine_refusal));
}

Result<int> device_count() {
  int count = 0;
  if (const int rc = qtc_device_count(&count); rc != 0) {
    return fail("cudaGetDeviceCount: {}", c_string_lossy(qtc_error_string(rc)));
  }
  return count;
}

Result<std::string> device_description(int device) {
  char buffer[256] = {};
  const int rc = qtc_device_name(device, buffer, sizeof buffer);
  if (rc != 0) return fail("cudaGetDeviceProperties({}): {}", device, c_string_lossy(qtc_error_string(rc)));
  // Forces a terminator in case the engine filled all 256 bytes, so strlen stays inside the
  // buffer.
  buffer[sizeof buffer - 1] = '\0';
  return c_string_lossy(buffer);
}

std::optional<std::string> pci_bus_id(int device) {
  char buffer[64] = {};
  if (qtc_pci_bus_id(device, buffer, sizeof buffer) != 0) return std::nullopt;
  buffer[sizeof buffer - 1] = '\0';
  return c_string_lossy(buffer);
}

Result<int> sm_count(int device) {
  int count = 0;
  const int rc = qtc_sm_count(device, &count);
  // A zero or negative count is treated as a failure even when the call returned 0.
  if (rc != 0 || count < 1) {
    return fail("cudaDeviceGetAttribute(SM, {}): {}", device, c_string_lossy(qtc_error_string(rc)));
  }
  return count;
}

uint32_t max_threads_per_block(KernelKind kind, int device) { return launch_shape(kind, device).threads; }

Geometry default_geometry(KernelKind kind, int device, int sm_count) {
  return on_device(launch_shape(kind, device).first, sm_count);
}

std::vector<Geometry> refining_geometries(KernelKind kind, int device, int sm_count) {
  const LaunchShape& shape = launch_shape(kind, device);
  std::vector<Geometry> geometries;
  // Only the first refinement_count entries of the shape's table are used, in table order.
  for (size_t i = 0; i < shape.refinement_count; ++i) geometries.push_back(on_device(shape.refinements[i], sm_count));
  return geometries;
}

Result<std::vector<KernelKind>> candidate_kinds(int device) {
  auto capability = compute_capability(device);
  if (!capability) return std::move(capability).error();
  std::vector<KernelKind> kinds;
  // Order follows ALL_KERNEL_KINDS, which gives the measuring order.
  for (const KernelKind kind : ALL_KERNEL_KINDS) {
    if (kernel_variant(kind).candidate_on.contains(*capability)) kinds.push_back(kind);
  }
  // Applied after the capability filter, so the disabled list only ever removes fast86.
  if (fast86_disabled(device)) std::erase(kinds, KernelKind::fast86);
  return kinds;
}

void disable_fast86(int device) {
  std::lock_guard lock(fast86_lock);
  // Duplicates are allowed; fast86_disabled only checks whether the device is present.
  fast86_list().push_back(device);
}

bool fast86_disabled(int device) {
  std::lock_guard lock(fast86_lock);
  const auto& list = fast86_list();
  return std::find(list.begin(), list.end(), device) != list.end();
}

}  // namespace aza
