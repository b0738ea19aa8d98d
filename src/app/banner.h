// The start-up banner: brand art, captions, the settings the run will use,
// and the developer-fee notice.
//
// Everything the banner shows arrives in `BannerInfo`, filled by the start-up
// sequence once the pool clients exist, so the layout can be checked without
// GPUs or a pool.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "selftest/kernel_lineup.h"  // KERNEL_LINEUP, shared with the self-test header

namespace aza {

inline constexpr std::string_view DISPLAY_NAME = "DaveDavoz-AZA";

// One GPU of the list: its CUDA device number and, when it could be read,
// its description.
struct BannerCard {
  int device = 0;
  std::optional<std::string> description;
};

struct BannerInfo {
  std::string pool;
  std::string address;
  std::string worker;
  std::vector<BannerCard> cards;  // in GPU-list order, never empty
  std::string kernel;             // the Kernel row value, see `kernel_row_text`
};

// Addresses longer than 20 bytes keep their first 10 and last 8 bytes around
// "…"; a character that straddles a cut is kept whole.
std::string shorten_address(std::string_view address);

// "desc ×N" when every description is the same, else "0: desc, 1: desc".
std::string card_summary(std::span<const BannerCard> cards);

// The Kernel row: "<variant> (no autotune)" when the auto-tune is skipped
// (energy for auto), else "<--kernel text> — measured per GPU at start".
std::string kernel_row_text(bool no_autotune, std::string_view kernel_option);

// Looks up each device's description; a failure leaves it empty.
std::vector<BannerCard> describe_cards(std::span<const int> devices);

// The banner up to the empty line after the rows (the developer-fee line is
// logged separately).
std::string render_banner(const BannerInfo& info);

// "dev fee: 1% (mining time)" painted orange.
std::string dev_fee_line();

// Writes the banner to standard output, then logs the developer-fee line.
void print_banner(const BannerInfo& info);

}  // namespace aza
