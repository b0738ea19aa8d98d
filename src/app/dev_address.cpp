/*
 * Picks the compiled-in developer address, using the placeholder when the build setting is empty.
 */
#include "app/dev_address.h"

#include "build_config.h"

namespace aza {
namespace {

constexpr std::string_view BUILD_SETTING = AZA_DEV_ADDRESS_SETTING;

}  // namespace

const std::string_view DEV_ADDRESS = BUILD_SETTING.empty() ? DEV_ADDRESS_PLACEHOLDER : BUILD_SETTING;

}  // namespace aza
