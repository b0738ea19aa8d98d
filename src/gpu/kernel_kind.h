// The seven kernel variants and how an operator names them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace aza {

// The number of a variant is its order; tune.json and the messages use the
// name.
enum class KernelKind : uint8_t { energy = 0, compact, hb89, fast89, fast120, fast86, prime };

inline constexpr std::array<KernelKind, 7> ALL_KERNEL_KINDS{KernelKind::energy, KernelKind::compact, KernelKind::hb89,
                                                            KernelKind::fast89, KernelKind::fast120, KernelKind::fast86,
                                                            KernelKind::prime};

std::string_view kind_name(KernelKind kind);

// energy, compact and prime write eight moving limbs into nonce_lo; the
// others count with a 64-bit big-endian index.
bool is_limb_family(KernelKind kind);

// Surrounding Unicode white space is ignored and ASCII letters may be in any
// case; "e"/"energy", "c"/"compact" and the other names exactly. "auto" and
// anything else give none.
std::optional<KernelKind> parse_kernel_kind(std::string_view text);

}  // namespace aza
