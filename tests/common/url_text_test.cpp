#include "common/url_text.h"

#include <gtest/gtest.h>

namespace aza {
namespace {

struct UrlCase {
  const char* url;
  const char* shown;
};

class UrlWithoutPasswordTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlWithoutPasswordTest, HidesOnlyThePassword) {
  EXPECT_EQ(url_without_password(GetParam().url), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlWithoutPasswordTest,
                         testing::Values(UrlCase{"http://pool.example:8080/rpc", "http://pool.example:8080/rpc"},
                                         UrlCase{"http://alice:s3cret@pool.example:8080/rpc",
                                                 "http://alice:***@pool.example:8080/rpc"},
                                         UrlCase{"http://alice@pool.example/", "http://alice@pool.example/"},
                                         // A password may itself hold ":" and "@".
                                         UrlCase{"http://alice:a:b@c@pool.example", "http://alice:***@pool.example"},
                                         // An "@" after the host belongs to the path, not to a user part.
                                         UrlCase{"http://pool.example/x@y:z", "http://pool.example/x@y:z"},
                                         UrlCase{"bob:pw@host:1", "bob:***@host:1"}, UrlCase{"", ""}));

}  // namespace
}  // namespace aza
