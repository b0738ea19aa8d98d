#include "pool/value_text.h"

#include <gtest/gtest.h>

#include "pool/pool_error.h"

namespace aza {
namespace {

using nlohmann::json;

struct Shown {
  json value;
  std::string text;
};

// Readable, stable names for the CTest list.
void PrintTo(const Shown& s, std::ostream* os) { *os << compact_json(s.value); }

class ValueText : public ::testing::TestWithParam<Shown> {};

TEST_P(ValueText, ShowsCompactJsonWithoutOuterQuotes) { EXPECT_EQ(value_text(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, ValueText,
                         ::testing::Values(Shown{"12.5", "12.5"}, Shown{12.5, "12.5"}, Shown{nullptr, "null"},
                                           Shown{"", ""}, Shown{1234, "1234"}, Shown{true, "true"}, Shown{"abc", "abc"},
                                           // inner escapes stay; every quote at either end goes
                                           Shown{"a\"b", "a\\\"b"}, Shown{"\"x\"", "\\\"x\\"},
                                           Shown{json::parse(R"({"b":1,"a":[1,"x"]})"), R"({"a":[1,"x"],"b":1})"},
                                           Shown{json::array({"x"}), "[\"x\"]"},
                                           // bytes that are not UTF-8 do not make the log line fail
                                           Shown{std::string("a\xff"
                                                             "b"),
                                                 "a\xEF\xBF\xBD"
                                                 "b"}));

struct ErrorText {
  PoolError error;
  std::string text;
};

void PrintTo(const ErrorText& e, std::ostream* os) { *os << e.text; }

class PoolErrorText : public ::testing::TestWithParam<ErrorText> {};

TEST_P(PoolErrorText, NamesTheKind) { EXPECT_EQ(pool_error_text(GetParam().error), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, PoolErrorText,
                         ::testing::Values(ErrorText{PoolError::network("HTTP 500: boom"), "network: HTTP 500: boom"},
                                           ErrorText{PoolError::rpc(-32011, "no job", json{{"retry_in_ms", 5}}),
                                                     "RPC -32011: no job"},
                                           ErrorText{PoolError::rpc(0, ""), "RPC 0: "},
                                           ErrorText{PoolError::unsigned_job("bad sig"), "unsigned job: bad sig"}));

}  // namespace
}  // namespace aza
