// What the start-up, the auto-tune and the self-test ask about one GPU.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "gpu/kernel_kind.h"

namespace aza {

// One batch shape; blocks × threads × iters nonces per batch.
struct Geometry {
  uint32_t blocks = 0;
  uint32_t threads = 0;
  uint32_t iters = 0;

  uint64_t batch_size() const { return uint64_t{blocks} * threads * iters; }
  bool operator==(const Geometry&) const = default;
};

// A zero-terminated byte string from the engine layer as text: invalid UTF-8
// becomes U+FFFD, a null pointer "?".
std::string c_string_lossy(const char* text);

// How many GPUs the runtime sees, or "cudaGetDeviceCount: {reason}".
Result<int> device_count();

// major × 10 + minor (86, 89, 120), or "CUDA capability query failed: {code}".
Result<int> compute_capability(int device);

// Whether a variant may run on a GPU of that capability: its row's runs_on
// (gpu/kernel_variants.inc).
bool kind_runs_on(KernelKind kind, int capability);

// Which of a variant's two refusal texts a capability check gives.
enum class RefusalWording { startup, engine };

// Fails with the variant's refusal when the device's capability is not one it
// runs on. A variant that runs everywhere is not checked and the capability
// is not queried; a failed query gives "CUDA capability query failed: {code}".
Status check_kind_runs_on(int device, KernelKind kind, RefusalWording wording);

// "NAME (N SM, cc M.m)".
Result<std::string> device_description(int device);

// The device's PCI bus id ("0000:01:00.0"), or none when the runtime cannot
// say.
std::optional<std::string> pci_bus_id(int device);

// Multiprocessor count, at least 1.
Result<int> sm_count(int device);

// The largest block size the variant may launch with on the device: 1024 on
// the capabilities of its row's wide_on (energy and prime on 12.0), else its
// engine's; a failed capability query gives the engine's.
uint32_t max_threads_per_block(KernelKind kind, int device);

Geometry default_geometry(KernelKind kind, int device, int sm_count);

// The geometries the auto-tune's second stage tries after the default, in
// order, before any is checked against the launch limits.
std::vector<Geometry> refining_geometries(KernelKind kind, int device, int sm_count);

// The variants worth measuring on the device, in measuring order.
Result<std::vector<KernelKind>> candidate_kinds(int device);

// Devices on which fast86 failed its start-up validation. Only grows.
void disable_fast86(int device);
bool fast86_disabled(int device);

}  // namespace aza
