/*
 * Tests Result, Status and the Error context chain. parse_positive and load build a two-level
 * failure, so the chain can be read outermost first. The other tests pin that context on a success
 * does nothing and that context on an lvalue Error leaves the original as it was.
 */
#include "common/error.h"

#include <gtest/gtest.h>

namespace aza {
namespace {

// fail formats its message fmt-style and converts into a failing Result.
Result<int> parse_positive(int v) {
  if (v <= 0) return fail("value {} is not positive", v);
  return v;
}

Status load(int v) {
  auto parsed = parse_positive(v);
  // The inner error is wrapped in "reading settings" before being handed back as a failing Status.
  if (!parsed) return std::move(parsed).error().context("reading settings");
  return {};
}

TEST(Error, ChainPrintsOutermostFirst) {
  Status s = load(-2).context("start-up");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().chain(), "start-up: reading settings: value -2 is not positive");
  // message() gives only the outermost text; chain() joins every level with ": ".
  EXPECT_EQ(s.error().message(), "start-up");
  EXPECT_EQ(fmt::format("error: {}", s.error()), "error: start-up: reading settings: value -2 is not positive");
}

TEST(Error, SuccessCarriesValueAndIgnoresContext) {
  auto r = parse_positive(7).context("unused");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 7);
  EXPECT_TRUE(load(3).ok());
}

TEST(Error, ContextOnLvalueKeepsOriginal) {
  Error inner("inner");
  Error outer = inner.context("outer");
  EXPECT_EQ(inner.chain(), "inner");
  EXPECT_EQ(outer.chain(), "outer: inner");
  // The new error holds two causes: its own text and the inner one.
  ASSERT_EQ(outer.causes().size(), 2u);
}

}  // namespace
}  // namespace aza
