// Kept apart from the banner layout: reading descriptions needs the GPU
// engine layer, which the layout itself does not.
#include <optional>

#include "app/banner.h"
#include "gpu/device_info.h"

namespace aza {

std::vector<BannerCard> describe_cards(std::span<const int> devices) {
  std::vector<BannerCard> cards;
  cards.reserve(devices.size());
  for (const int device : devices) {
    auto description = device_description(device);
    cards.push_back({device, description ? std::optional<std::string>(*description) : std::nullopt});
  }
  return cards;
}

}  // namespace aza
