// The developer-fee payout address compiled into the program.
//
// Set at build time with -DAZA_DEV_ADDRESS=<SS58>. A build without it keeps
// the placeholder, and such a program refuses to mine unless --dev-address
// names the address: mining the fee share to a made-up address would lose it.
#pragma once

#include <string_view>

namespace aza {

inline constexpr std::string_view DEV_ADDRESS_PLACEHOLDER = "REPLACE_WITH_DEV_ADDRESS";

// The build setting, or the placeholder when the setting was left empty.
extern const std::string_view DEV_ADDRESS;

}  // namespace aza
