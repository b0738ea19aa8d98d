// The kernel variants and how an operator names them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace aza {

// One value per row of gpu/kernel_variants.inc, in its order: the number of
// a variant is its row; tune.json and the messages use the name.
enum class KernelKind : uint8_t {
#define AZA_KERNEL_VARIANT(variant, ...) variant,
#include "gpu/kernel_variants.inc"
#undef AZA_KERNEL_VARIANT
};

inline constexpr std::array ALL_KERNEL_KINDS{
#define AZA_KERNEL_VARIANT(variant, ...) KernelKind::variant,
#include "gpu/kernel_variants.inc"
#undef AZA_KERNEL_VARIANT
};

// The numbers the variants have always had; new rows only add to them.
static_assert(static_cast<int>(KernelKind::energy) == 0 && static_cast<int>(KernelKind::compact) == 1 &&
              static_cast<int>(KernelKind::hb89) == 2 && static_cast<int>(KernelKind::fast89) == 3 &&
              static_cast<int>(KernelKind::fast120) == 4 && static_cast<int>(KernelKind::fast86) == 5 &&
              static_cast<int>(KernelKind::prime) == 6);

std::string_view kind_name(KernelKind kind);

// Every name in numbering order, "energy, compact, ... or prime".
std::string kind_name_list();

// energy, compact and prime write eight moving limbs into nonce_lo; the
// others count with a 64-bit big-endian index.
bool is_limb_family(KernelKind kind);

// Surrounding Unicode white space is ignored and ASCII letters may be in any
// case; a variant's name or its short name ("e"/"energy", "c"/"compact").
// "auto" and anything else give none.
std::optional<KernelKind> parse_kernel_kind(std::string_view text);

}  // namespace aza
