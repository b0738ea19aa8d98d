#include "common/url_text.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace aza {
namespace {

struct UrlCase {
  const char* name;
  const char* url;
  const char* shown;
};

class UrlWithoutPasswordTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlWithoutPasswordTest, HidesOnlyThePassword) {
  EXPECT_EQ(url_without_password(GetParam().url), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlWithoutPasswordTest,
    testing::Values(UrlCase{"no_user", "http://pool.example:8080/rpc", "http://pool.example:8080/rpc"},
                    UrlCase{"user_and_password", "http://alice:s3cret@pool.example:8080/rpc",
                            "http://alice:***@pool.example:8080/rpc"},
                    UrlCase{"user_only", "http://alice@pool.example/", "http://alice@pool.example/"},
                    // A password may itself hold ":" and "@".
                    UrlCase{"password_with_colon_and_at", "http://alice:a:b@c@pool.example",
                            "http://alice:***@pool.example"},
                    // An "@" after the host belongs to the path, not to a user part.
                    UrlCase{"at_in_path", "http://pool.example/x@y:z", "http://pool.example/x@y:z"},
                    UrlCase{"no_scheme", "bob:pw@host:1", "bob:***@host:1"}, UrlCase{"empty", "", ""}),
    test::ByName());

}  // namespace
}  // namespace aza
