#include "common/shown_text.h"

#include <string>

#include <gtest/gtest.h>

#include "case_name.h"

namespace aza {
namespace {

struct ShownCase {
  const char* name;
  std::string in;
  std::string out;
};

class VisibleTextTest : public testing::TestWithParam<ShownCase> {};

TEST_P(VisibleTextTest, ControlCharactersAreWrittenVisibly) { EXPECT_EQ(visible_text(GetParam().in), GetParam().out); }

// Newline, carriage return and tab are escaped too, so the output stays on one line. A backslash
// already in the text is left as typed, as escape_lookalike shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleTextTest,
    testing::Values(ShownCase{"plain", "abc#1", "abc#1"},
                    // OSC retitle then clear screen.
                    ShownCase{"osc_and_csi", "\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},
                    ShownCase{"line_breaks_and_tab", "a\nb\r\tc", "a\\x0ab\\x0d\\x09c"},
                    ShownCase{"nul", std::string("x\0y", 3), "x\\x00y"}, ShownCase{"del", "del\x7f", "del\\x7f"},
                    // C1 CSI and NEL, written as UTF-8.
                    ShownCase{"c1_as_utf8",
                              "\xc2\x9b"
                              "2J\xc2\x85",
                              "\\u009b2J\\u0085"},
                    // A raw C1 byte is not UTF-8: it becomes U+FFFD, not a control.
                    ShownCase{"raw_c1_byte",
                              "\x9b"
                              "2J",
                              "\xEF\xBF\xBD"
                              "2J"},
                    // Printable non-ASCII text is kept.
                    ShownCase{"printable_non_ascii", "\xc2\xa0\xc3\xa9\xe2\x80\xa6", "\xc2\xa0\xc3\xa9\xe2\x80\xa6"},
                    ShownCase{"escape_lookalike", "back\\x1b", "back\\x1b"}),
    test::ByName());

TEST(QuotedTextTest, KeepsTheFirstCharactersThenEscapes) {
  // Exactly QUOTED_TEXT_CHARS characters are kept, so "tail" is dropped.
  const std::string long_text = std::string(QUOTED_TEXT_CHARS, 'a') + "tail";
  EXPECT_EQ(quoted_text(long_text), std::string(QUOTED_TEXT_CHARS, 'a'));
  // Counted in characters, not bytes.
  const std::string accents = [] {
    std::string s;
    for (size_t i = 0; i < QUOTED_TEXT_CHARS + 5; ++i) s += "\xc3\xa9";
    return s;
  }();
  // Each accented letter takes two bytes, so the kept prefix is QUOTED_TEXT_CHARS × 2 bytes long.
  EXPECT_EQ(quoted_text(accents).size(), QUOTED_TEXT_CHARS * 2);
  EXPECT_EQ(quoted_text("\x1b[2J"), "\\x1b[2J");
}

TEST(VisibleTextTest, ShowingTwiceChangesNothing) {
  const std::string once = visible_text("id\x1b\xc2\x9b\n");
  // The escapes written the first time contain only printable characters, so a second pass finds
  // nothing to change.
  EXPECT_EQ(visible_text(once), once);
}

}  // namespace
}  // namespace aza
