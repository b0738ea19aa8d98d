// Names the cases of a parameterised suite by what they vary, so that a test
// listing or a failure in CI says which case it was rather than its index.
// A suite whose cases carry a `name` passes `aza::test::ByName()` as its name
// generator; one whose parameter is a bare value writes its own, short, from
// that value. GoogleTest accepts letters, digits and '_' only, each name once
// per suite, and refuses to run the suite otherwise.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace aza::test {

struct ByName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace aza::test
