/*
 * Names, lists and parses kernel variants by reading each kind's row in KERNEL_VARIANTS.
 */
#include "gpu/kernel_kind.h"

#include "common/unicode_space.h"
#include "gpu/kernel_variant.h"

namespace aza {

std::string_view kind_name(KernelKind kind) { return kernel_variant(kind).name; }

std::string kind_name_list() {
  std::string list;
  for (const KernelKind kind : ALL_KERNEL_KINDS) {
    // ", " goes before every name but the last, which gets " or ": three kinds a, b, c give "a, b
    // or c", and a single kind gives just its name.
    if (!list.empty()) list += kind == ALL_KERNEL_KINDS.back() ? " or " : ", ";
    list += kind_name(kind);
  }
  return list;
}

bool is_limb_family(KernelKind kind) { return kernel_variant(kind).family == KernelFamily::limb; }

std::optional<KernelKind> parse_kernel_kind(std::string_view text) {
  std::string lowered(trim_unicode_space(text));
  // Rejecting blank text here also means an empty short_name in a row can never be matched.
  if (lowered.empty()) return std::nullopt;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const KernelKind kind : ALL_KERNEL_KINDS) {
    const KernelVariant& variant = kernel_variant(kind);
    if (lowered == variant.name || lowered == variant.short_name) return kind;
  }
  return std::nullopt;
}

}  // namespace aza
