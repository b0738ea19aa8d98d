#include "ui/log_line.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "ui/palette.h"

namespace aza {
namespace {

// Builds one expected coloured run; for example, span(COLOR_RED, "x", true) gives BOLD + COLOR_RED
// + "x" + RESET.
std::string span(std::string_view colour, std::string_view text, bool bold = false) {
  std::string out;
  if (bold) out += BOLD;
  out += colour;
  out += text;
  out += RESET;
  return out;
}

struct PieceCase {
  const char* name;
  std::string piece;
  std::string expected;
};

class ColourPiece : public testing::TestWithParam<PieceCase> {};

TEST_P(ColourPiece, PaintsByContent) { EXPECT_EQ(colour_log_piece(GetParam().piece), GetParam().expected); }

// PAINTED already holds an escape code, so it is left whole even though it contains "failed", a
// word that would otherwise turn a piece red.
const std::string PAINTED = std::string(COLOR_GREEN) + "done failed" + std::string(RESET);

// Read together, the cases show the order of the rules: a piece with an escape code is kept,
// failure words in any case give red, selftest OK gives green, and indented detail lines split at
// the first spaced colon or else at the first colon. Bracket tags are cut after the last spaced
// colon, a GPU line is bold white, and anything else is grey.
INSTANTIATE_TEST_SUITE_P(
    Rules, ColourPiece,
    testing::Values(
        PieceCase{"already_painted_kept_even_if_failed", PAINTED, PAINTED},
        PieceCase{"failed_anywhere_is_red", "GPU0 launch FAILED now", span(COLOR_RED, "GPU0 launch FAILED now", true)},
        PieceCase{"error_prefix_any_case", "ERROR: x", span(COLOR_RED, "ERROR: x", true)},
        PieceCase{"refusing_any_case", "REFUSING to start", span(COLOR_RED, "REFUSING to start", true)},
        PieceCase{"mismatch_inside_tag_line", "[gpu1] hash mismatch", span(COLOR_RED, "[gpu1] hash mismatch", true)},
        PieceCase{"indented_error_is_not_an_error_prefix", "  error later", span(COLOR_GREY, "  error later")},
        PieceCase{"indented_selftest_ok_is_green", "   selftest OK fast86",
                  span(COLOR_GREEN, "   selftest OK fast86", true)},
        PieceCase{"upper_selftest_ok_is_green", "SELFTEST OK on 2 GPUs",
                  span(COLOR_GREEN, "SELFTEST OK on 2 GPUs", true)},
        PieceCase{"indented_upper_selftest_ok_is_grey", "  SELFTEST OK", span(COLOR_GREY, "  SELFTEST OK")},
        PieceCase{"detail_split_at_first_spaced_colon", "  [a]: x : y",
                  span(COLOR_GREY, "  [a]: x") + span(COLOR_GREEN, " : y")},
        PieceCase{"detail_split_at_colon", "  [a] key: v: w",
                  span(COLOR_GREY, "  [a] key") + span(COLOR_GREEN, ": v: w")},
        PieceCase{"detail_without_separator_is_grey", "  [a] nothing", span(COLOR_GREY, "  [a] nothing")},
        PieceCase{"pool_tag_dim_value_white", "[pool] job 7 : new",
                  span(COLOR_DIM, "[pool]") + span(COLOR_GREY, " job 7 : ") + span(COLOR_WHITE, "new", true)},
        PieceCase{"cut_after_last_spaced_colon", "[tune] a : b : c",
                  span(COLOR_ORANGE, "[tune]") + span(COLOR_GREY, " a : b : ") + span(COLOR_WHITE, "c", true)},
        PieceCase{"stats_tag_bold_flame", "[stats] 1 MH/s",
                  span(COLOR_FLAME, "[stats]", true) + span(COLOR_GREY, " 1 MH/s")},
        PieceCase{"other_tag_alone_gives_empty_grey", "[gpu0]",
                  span(COLOR_ORANGE, "[gpu0]", true) + span(COLOR_GREY, "")},
        PieceCase{"tag_rest_with_escape_kept", "[gpu0] " + std::string(COLOR_GREEN) + "x : y",
                  span(COLOR_ORANGE, "[gpu0]", true) + " " + std::string(COLOR_GREEN) + "x : y"},
        PieceCase{"bracket_without_close_is_grey", "[open", span(COLOR_GREY, "[open")},
        PieceCase{"gpu_line_bold_white", "GPU 0: sim", span(COLOR_WHITE, "GPU 0: sim", true)},
        PieceCase{"anything_else_grey", "hello", span(COLOR_GREY, "hello")}),
    test::ByName());

// With colour off, the whole text comes back as one line with a single line feed, and tags inside
// it are not coloured.
TEST(RenderLogLines, ColourOffKeepsTextAndAddsOneBreak) {
  const auto lines = render_log_lines("first\nsecond [pool] : x", false, "12:34:56");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "first\nsecond [pool] : x\n");
}

TEST(RenderLogLines, ColourOnStampsEveryLineAndLeavesBlankLinesBare) {
  const std::string stamp = span(COLOR_DIM, "01:02:03");
  // The three pieces plus the empty piece after the last line feed make four lines; each non-blank
  // piece gets its own stamp and colour.
  const auto lines = render_log_lines("alpha\n \t\u00a0\nGPU x\n", true, "01:02:03");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], stamp + " " + span(COLOR_GREY, "alpha") + "\n");
  EXPECT_EQ(lines[1], "\n");  // spaces, a tab and a no-break space only
  EXPECT_EQ(lines[2], stamp + " " + span(COLOR_WHITE, "GPU x", true) + "\n");
  EXPECT_EQ(lines[3], "\n");  // the piece after the trailing line feed
}

// A piece of spaces alone counts as blank, so it gets neither a stamp nor any colour.
TEST(RenderLogLines, SpacesOnlyGiveOneBareBreak) {
  const auto lines = render_log_lines("   ", true, "00:00:00");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "\n");
}

TEST(LocalClockStamp, IsTwoDigitFields) {
  const std::string stamp = local_clock_stamp();
  ASSERT_EQ(stamp.size(), 8u);
  EXPECT_EQ(stamp[2], ':');
  EXPECT_EQ(stamp[5], ':');
  // Digits at positions 0, 1, 3, 4, 6 and 7 require leading zeros, as in 09:05:03.
  for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_TRUE(std::isdigit(stamp[i])) << stamp;
  EXPECT_LT(std::stoi(stamp.substr(0, 2)), 24);
  EXPECT_LT(std::stoi(stamp.substr(3, 2)), 60);
}

}  // namespace
}  // namespace aza
