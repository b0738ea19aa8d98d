#include "gpu/device_info.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "gpu/engine_ops.h"
#include "common/utf8.h"
#include "qtc_prime.h"

namespace aza {
namespace {

std::mutex fast86_lock;
std::vector<int>& fast86_list() {
  static std::vector<int> devices;
  return devices;
}

}  // namespace

std::string c_string_lossy(const char* text) {
  if (text == nullptr) return "?";
  return utf8_lossy_prefix(std::string_view(text, std::strlen(text)), SIZE_MAX);
}

Result<int> compute_capability(int device) {
  int capability = 0;
  if (const int rc = qtc_compute_capability(device, &capability); rc != 0) {
    return fail("CUDA capability query failed: {}", rc);
  }
  return capability;
}

bool kind_runs_on(KernelKind kind, int capability) {
  switch (kind) {
    case KernelKind::energy:
    case KernelKind::compact: return true;
    case KernelKind::hb89:
    case KernelKind::fast89: return capability == 89;
    case KernelKind::fast86: return capability == 86 || capability == 89;
    case KernelKind::fast120:
    case KernelKind::prime: return capability == 120;
  }
  return false;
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
  buffer[sizeof buffer - 1] = '\0';
  return c_string_lossy(buffer);
}

Result<int> sm_count(int device) {
  int count = 0;
  const int rc = qtc_sm_count(device, &count);
  if (rc != 0 || count < 1) {
    return fail("cudaDeviceGetAttribute(SM, {}): {}", device, c_string_lossy(qtc_error_string(rc)));
  }
  return count;
}

uint32_t max_threads_per_block(KernelKind kind, int device) {
  if (kind == KernelKind::energy || kind == KernelKind::prime) {
    int capability = 0;
    if (qtc_compute_capability(device, &capability) == 0 && capability == 120) return 1024;
  }
  return static_cast<uint32_t>(engine_ops(kind).threads_per_block());
}

Geometry default_geometry(KernelKind kind, int device, int sm_count) {
  const uint32_t s = static_cast<uint32_t>(std::max(sm_count, 1));
  if ((kind == KernelKind::energy || kind == KernelKind::prime) && max_threads_per_block(kind, device) >= 1024) {
    return {32 * s, 1024, 2};
  }
  if (kind == KernelKind::hb89) return {64 * s, 1024, 1};
  if (engine_ops(kind).threads_per_block() < 256) return {168 * s, 128, 2};
  return {128 * s, 256, 2};
}

Result<std::vector<KernelKind>> candidate_kinds(int device) {
  auto capability = compute_capability(device);
  if (!capability) return std::move(capability).error();
  std::vector<KernelKind> kinds{KernelKind::energy, KernelKind::compact};
  switch (*capability) {
    case 86: kinds.push_back(KernelKind::fast86); break;
    case 89: kinds.insert(kinds.end(), {KernelKind::hb89, KernelKind::fast89}); break;
    case 120: kinds.insert(kinds.end(), {KernelKind::fast120, KernelKind::prime}); break;
    default: break;
  }
  if (fast86_disabled(device)) std::erase(kinds, KernelKind::fast86);
  return kinds;
}

void disable_fast86(int device) {
  std::lock_guard lock(fast86_lock);
  fast86_list().push_back(device);
}

bool fast86_disabled(int device) {
  std::lock_guard lock(fast86_lock);
  const auto& list = fast86_list();
  return std::find(list.begin(), list.end(), device) != list.end();
}

}  // namespace aza
