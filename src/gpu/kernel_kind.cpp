#include "gpu/kernel_kind.h"

#include <string>

#include "common/unicode_space.h"

namespace aza {

std::string_view kind_name(KernelKind kind) {
  switch (kind) {
    case KernelKind::energy: return "energy";
    case KernelKind::compact: return "compact";
    case KernelKind::hb89: return "hb89";
    case KernelKind::fast89: return "fast89";
    case KernelKind::fast120: return "fast120";
    case KernelKind::fast86: return "fast86";
    case KernelKind::prime: return "prime";
  }
  return "?";
}

bool is_limb_family(KernelKind kind) {
  return kind == KernelKind::energy || kind == KernelKind::compact || kind == KernelKind::prime;
}

std::optional<KernelKind> parse_kernel_kind(std::string_view text) {
  std::string lowered(trim_unicode_space(text));
  if (lowered.empty()) return std::nullopt;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "e") return KernelKind::energy;
  if (lowered == "c") return KernelKind::compact;
  for (KernelKind kind : ALL_KERNEL_KINDS) {
    if (lowered == kind_name(kind)) return kind;
  }
  return std::nullopt;
}

}  // namespace aza
