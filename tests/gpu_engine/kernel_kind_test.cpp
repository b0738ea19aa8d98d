/*
 * Tests the kernel-kind parser and naming: each case pairs operator text with the kind it must
 * yield or with nullopt, and a second test checks that every kind's name parses back to it, the
 * joined list of names, and which kinds belong to the limb family.
 */
#include "gpu/kernel_kind.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace aza {
namespace {

struct KindCase {
  const char* name;
  const char* text;
  std::optional<KernelKind> kind;
};

class ParseKernelKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ParseKernelKind, ReadsOperatorSpellings) {
  // Case and surrounding whitespace are ignored, and e and c stand for energy and compact, but
  // auto, blank text, an inner space or a misspelling yields nullopt.
  EXPECT_EQ(parse_kernel_kind(GetParam().text), GetParam().kind) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseKernelKind,
    ::testing::Values(KindCase{"upper_case_in_spaces", "  FAST120 \t", KernelKind::fast120},
                      KindCase{"letter_e", "E", KernelKind::energy}, KindCase{"energy", "energy", KernelKind::energy},
                      KindCase{"letter_c", "c", KernelKind::compact},
                      KindCase{"capitalised", "Compact", KernelKind::compact},
                      KindCase{"hb89", "hb89", KernelKind::hb89}, KindCase{"fast89", "fast89", KernelKind::fast89},
                      KindCase{"fast86", "fast86", KernelKind::fast86},
                      KindCase{"unicode_spaces", "\xc2\xa0prime\xe2\x80\x83", KernelKind::prime},
                      KindCase{"auto", "auto", std::nullopt}, KindCase{"empty", "", std::nullopt},
                      KindCase{"blank", "   ", std::nullopt}, KindCase{"inner_space", "fast 86", std::nullopt},
                      KindCase{"misspelt", "energie", std::nullopt}),
    test::ByName());

TEST(KernelKind, NamesAndFamilies) {
  for (KernelKind kind : ALL_KERNEL_KINDS) {
    EXPECT_EQ(parse_kernel_kind(kind_name(kind)), kind);
  }
  EXPECT_EQ(kind_name_list(), "energy, compact, hb89, fast89, fast120, fast86 or prime");
  // energy, compact and prime form the limb family; hb89, fast89, fast120 and fast86 do not,
  // matching the limb_base checks in the engine tests.
  EXPECT_TRUE(is_limb_family(KernelKind::energy));
  EXPECT_TRUE(is_limb_family(KernelKind::compact));
  EXPECT_TRUE(is_limb_family(KernelKind::prime));
  EXPECT_FALSE(is_limb_family(KernelKind::hb89));
  EXPECT_FALSE(is_limb_family(KernelKind::fast89));
  EXPECT_FALSE(is_limb_family(KernelKind::fast120));
  EXPECT_FALSE(is_limb_family(KernelKind::fast86));
}

}  // namespace
}  // namespace aza
