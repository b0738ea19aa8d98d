// Colour fixed off for this executable: the banner is then plain text.
#include "app/banner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "program_version.h"
#include "ui/color.h"

namespace aza {
namespace {

class BannerPlain : public testing::Test {
 protected:
  static void SetUpTestSuite() { store_color(false); }
};

struct AddressCase {
  const char* name;
  std::string address;
  std::string shown;
};

class ShortenAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(ShortenAddress, KeepsHeadAndTail) { EXPECT_EQ(shorten_address(GetParam().address), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortenAddress,
    testing::Values(AddressCase{"empty", "", ""},
                    AddressCase{"twenty_bytes_whole", "abcdefghij0123456789", "abcdefghij0123456789"},
                    AddressCase{"twenty_one_bytes", "abcdefghijKLM12345678", "abcdefghij…12345678"},
                    AddressCase{"ss58", "qzmDAVE0123456789abcdefghijklmnopqrstuvwxyzXYZ12345", "qzmDAVE012…XYZ12345"},
                    // "é" is two bytes straddling both cut points; it is kept whole.
                    AddressCase{"multibyte_not_split",
                                "abcdefghi\xc3\xa9xxxxxxxxxxxxxxx\xc3\xa9"
                                "1234567",
                                "abcdefghi\xc3\xa9…\xc3\xa9"
                                "1234567"}),
    test::ByName());

struct CardsCase {
  const char* name;
  std::vector<BannerCard> cards;
  std::string summary;
};

class CardSummary : public testing::TestWithParam<CardsCase> {};

TEST_P(CardSummary, GroupsEqualCards) { EXPECT_EQ(card_summary(GetParam().cards), GetParam().summary); }

const std::string A = "SIM-A (2 SM, cc 8.6)";
const std::string B = "SIM-B (4 SM, cc 8.9)";

INSTANTIATE_TEST_SUITE_P(Lists, CardSummary,
                         testing::Values(CardsCase{"one_card", {{0, A}}, A + " ×1"},
                                         CardsCase{"two_equal", {{0, A}, {3, A}}, A + " ×2"},
                                         CardsCase{"two_different", {{0, A}, {1, B}}, "0: " + A + ", 1: " + B},
                                         CardsCase{"unreadable_use_device_numbers",
                                                   {{2, std::nullopt}, {5, std::nullopt}},
                                                   "0: GPU2, 1: GPU5"},
                                         CardsCase{"one_unreadable", {{7, std::nullopt}}, "GPU7 ×1"}),
                         test::ByName());

TEST(KernelRowText, NamesTheVariantOrRepeatsTheOption) {
  EXPECT_EQ(kernel_row_text(true, "auto"), "energy (no autotune)");
  EXPECT_EQ(kernel_row_text(true, "fast89"), "fast89 (no autotune)");
  EXPECT_EQ(kernel_row_text(false, "auto"), "auto — measured per GPU at start");
  EXPECT_EQ(kernel_row_text(false, " Fast89 "), " Fast89  — measured per GPU at start");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Display columns of UTF-8 text whose characters are all one column wide.
size_t columns(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

TEST_F(BannerPlain, LaysOutArtCaptionsAndRows) {
  const BannerInfo info{.pool = "http://127.0.0.1:9412",
                        .address = "qzmDAVE0123456789abcdefghijklmnopqrstuvwxyzXYZ12345",
                        .worker = "rig-7",
                        .cards = {{0, A}, {1, A}},
                        .kernel = kernel_row_text(false, "auto")};
  const std::string text = render_banner(info);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  ASSERT_TRUE(text.starts_with("\n"));
  ASSERT_TRUE(text.ends_with("\n\n"));

  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "");
  // The captions after art lines 2 to 4.
  const std::vector<std::string> captions = {"DaveDavoz-AZA", "Quantus · Poseidon2 (GPU)",
                                             "v" + std::string(PROGRAM_VERSION) +
                                                 " · V17 + HB89 + Fast86/Fast89/Fast120 (auto-selected per GPU)"};
  // Block faces and double-line outlines only.
  const std::vector<std::string_view> glyphs = {" ", "█", "═", "║", "╔", "╗", "╚", "╝"};
  for (size_t i = 1; i <= 6; ++i) {
    EXPECT_TRUE(lines[i].starts_with("  ")) << i;
    std::string_view art = lines[i];
    if (i >= 2 && i <= 4) {
      const std::string& caption = captions[i - 2];
      ASSERT_GT(art.size(), caption.size() + 3) << i;
      art.remove_suffix(caption.size() + 3);
    }
    size_t drawn = 0;
    while (!art.empty()) {
      bool known = false;
      for (std::string_view glyph : glyphs) {
        if (art.starts_with(glyph)) {
          drawn += glyph != " ";
          art.remove_prefix(glyph.size());
          known = true;
          break;
        }
      }
      if (!known) break;
    }
    EXPECT_GT(drawn, 10u) << i;
    EXPECT_TRUE(art.empty()) << "line " << i << " has other characters";
  }
  // They all start in the same column.
  size_t caption_column = 0;
  for (size_t i = 0; i < captions.size(); ++i) {
    const std::string& line = lines[2 + i];
    const size_t at = line.find("   " + captions[i]);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(captions[i])) << line;
    if (i == 0) caption_column = columns(line.substr(0, at));
    EXPECT_EQ(columns(line.substr(0, at)), caption_column) << line;
  }
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "  Pool        http://127.0.0.1:9412");
  EXPECT_EQ(lines[9], "  Address     qzmDAVE012…XYZ12345");
  EXPECT_EQ(lines[10], "  Worker      rig-7");
  EXPECT_EQ(lines[11], "  Cards       " + A + " ×2");
  EXPECT_EQ(lines[12], "  Kernel      auto — measured per GPU at start");
  EXPECT_EQ(lines[13], "");
}

TEST_F(BannerPlain, PoolRowHidesThePassword) {
  const BannerInfo info{.pool = "http://alice:s3cret@127.0.0.1:9412/rpc",
                        .address = "qz",
                        .worker = "rig",
                        .cards = {{0, A}},
                        .kernel = kernel_row_text(false, "auto")};
  const std::string text = render_banner(info);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_NE(text.find("  Pool        http://alice:***@127.0.0.1:9412/rpc\n"), std::string::npos);
}

TEST_F(BannerPlain, DevFeeLineIsPlainAndUnstamped) {
  EXPECT_EQ(dev_fee_line(), "dev fee: 1% (mining time)");
  testing::internal::CaptureStdout();
  print_banner(BannerInfo{.pool = "p", .address = "a", .worker = "w", .cards = {{0, A}}, .kernel = "k"});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.ends_with("\n\ndev fee: 1% (mining time)\n")) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace aza
