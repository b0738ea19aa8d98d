/*
 * Builds and prints the startup banner. The six-line art comes first, with name, algorithm and
 * version captions beside its second to fourth lines, followed by labelled rows for pool, address,
 * worker, cards and kernel. The pool URL is shown with its password removed and the address is
 * shortened. print_banner writes the text to stdout, flushes it, and then logs the coloured
 * dev-fee line.
 */
#include "app/banner.h"

#include <array>
#include <cstdio>

#include <fmt/format.h>

#include "app/cli.h"
#include "common/url_text.h"
#include "gpu/kernel_kind.h"
#include "ui/log_line.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {
namespace {

// Lines 2 to 4 keep their trailing spaces: the captions after them must start
// in the same column.
constexpr std::array<std::string_view, 6> ART = {
    "  ██╗   ██╗███████╗██╗     ██╗  ██╗", "  ██║   ██║██╔════╝██║     ██║ ██╔╝", "  ██║   ██║█████╗  ██║     █████╔╝ ",
    "  ╚██╗ ██╔╝██╔══╝  ██║     ██╔═██╗ ", "   ╚████╔╝ ███████╗███████╗██║  ██╗", "    ╚═══╝  ╚══════╝╚══════╝╚═╝  ╚═╝",
};

// Addresses of up to 20 bytes are shown whole; longer ones keep about the first 10 and last 8
// bytes around an ellipsis.
constexpr size_t ADDRESS_SHOWN_WHOLE = 20;
constexpr size_t ADDRESS_HEAD = 10;
constexpr size_t ADDRESS_TAIL = 8;

// The share of mining time given to the developer, in percent.
constexpr double DEV_FEE_PERCENT = 1.0;

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::string row(std::string_view label, std::string_view value) {
  return fmt::format("  {}{}\n", paint(fmt::format("{:<12}", label), COLOR_GREY), paint(value, COLOR_WHITE));
}

// A card without a description is shown by its device index, e.g. "GPU2".
std::string description_of(const BannerCard& card) {
  return card.description ? *card.description : fmt::format("GPU{}", card.device);
}

}  // namespace

std::string shorten_address(std::string_view address) {
  if (address.size() <= ADDRESS_SHOWN_WHOLE) return std::string(address);
  // Moving the cut forward past continuation bytes keeps a multibyte character from being split.
  // For a 30-byte ASCII address, head stays 10 and tail is 22, which gives the first 10 bytes,
  // "…", then the last 8.
  size_t head = ADDRESS_HEAD;
  while (head < address.size() && is_continuation(address[head])) ++head;
  size_t tail = address.size() - ADDRESS_TAIL;
  while (tail > head && is_continuation(address[tail])) --tail;
  return fmt::format("{}…{}", address.substr(0, head), address.substr(tail));
}

// Three identical cards give "X ×3". Mixed cards are listed by index, as "0: A, 1: B".
std::string card_summary(std::span<const BannerCard> cards) {
  if (cards.empty()) return "";
  const std::string first = description_of(cards.front());
  bool all_equal = true;
  for (const BannerCard& card : cards) all_equal = all_equal && description_of(card) == first;
  if (all_equal) return fmt::format("{} ×{}", first, cards.size());
  std::string summary;
  for (size_t i = 0; i < cards.size(); ++i) {
    if (i > 0) summary += ", ";
    summary += fmt::format("{}: {}", i, description_of(cards[i]));
  }
  return summary;
}

std::string kernel_row_text(bool no_autotune, std::string_view kernel_option) {
  if (!no_autotune) return fmt::format("{} — measured per GPU at start", kernel_option);
  // Without autotune, the option is parsed and shown by its kind name. An option that does not
  // parse is shown as energy.
  const auto kind = parse_kernel_kind(kernel_option);
  return fmt::format("{} (no autotune)", kind_name(kind.value_or(KernelKind::energy)));
}

std::string render_banner(const BannerInfo& info) {
  std::string out = "\n";
  out += paint_bold(ART[0], COLOR_FLAME) + "\n";
  out += fmt::format("{}   {}\n", paint_bold(ART[1], COLOR_FLAME), paint_bold(DISPLAY_NAME, COLOR_WHITE));
  out += fmt::format("{}   {}\n", paint_bold(ART[2], COLOR_FLAME), paint("Quantus · Poseidon2 (GPU)", COLOR_WHITE));
  out += fmt::format("{}   {}\n", paint_bold(ART[3], COLOR_FLAME),
                     paint(fmt::format("v{} · {}", PROGRAM_VERSION, KERNEL_LINEUP), COLOR_GREY));
  out += paint_bold(ART[4], COLOR_FLAME) + "\n";
  out += paint_bold(ART[5], COLOR_FLAME) + "\n";
  out += "\n";
  out += row("Pool", url_without_password(info.pool));
  out += row("Address", shorten_address(info.address));
  out += row("Worker", info.worker);
  out += row("Cards", card_summary(info.cards));
  out += row("Kernel", info.kernel);
  out += "\n";
  return out;
}

std::string dev_fee_line() { return paint(fmt::format("dev fee: {}% (mining time)", DEV_FEE_PERCENT), COLOR_ORANGE); }

void print_banner(const BannerInfo& info) {
  const std::string text = render_banner(info);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  // The dev-fee line is logged only after the banner has been flushed, so it appears below it.
  log_line(dev_fee_line());
}

}  // namespace aza
