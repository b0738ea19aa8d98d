/*
 * Table-driven checks of two text helpers. value_text turns a JSON value into compact JSON with
 * any quote at either end stripped. pool_error_text prefixes a PoolError's message with its kind.
 * Each case struct carries a name that test::ByName uses for the case, and a PrintTo overload
 * makes the listings show readable text.
 */
#include "pool/value_text.h"

#include <gtest/gtest.h>

#include "case_name.h"
#include "pool/pool_error.h"

namespace aza {
namespace {

using nlohmann::json;

struct Shown {
  const char* name;
  json value;
  std::string text;
};

// Readable, stable names for the CTest list.
void PrintTo(const Shown& s, std::ostream* os) { *os << compact_json(s.value); }

class ValueText : public ::testing::TestWithParam<Shown> {};

// A text value comes back in JSON-escaped form without its surrounding quotes, so "a\"b" keeps its
// backslash. For "\"x\"" the first and last quote characters go, leaving a lone trailing
// backslash. Object keys come out sorted, and bytes that are not valid UTF-8 become the
// replacement character.
TEST_P(ValueText, ShowsCompactJsonWithoutOuterQuotes) { EXPECT_EQ(value_text(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueText,
    ::testing::Values(Shown{"number_as_text", "12.5", "12.5"}, Shown{"number", 12.5, "12.5"},
                      Shown{"null", nullptr, "null"}, Shown{"empty_text", "", ""}, Shown{"integer", 1234, "1234"},
                      Shown{"boolean", true, "true"}, Shown{"text", "abc", "abc"},
                      // inner escapes stay; every quote at either end goes
                      Shown{"inner_quote", "a\"b", "a\\\"b"}, Shown{"quoted_text", "\"x\"", "\\\"x\\"},
                      Shown{"object_keys_sorted", json::parse(R"({"b":1,"a":[1,"x"]})"), R"({"a":[1,"x"],"b":1})"},
                      Shown{"array", json::array({"x"}), "[\"x\"]"},
                      // bytes that are not UTF-8 do not make the log line fail
                      Shown{"not_utf8",
                            std::string("a\xff"
                                        "b"),
                            "a\xEF\xBF\xBD"
                            "b"}),
    test::ByName());

struct ErrorText {
  const char* name;
  PoolError error;
  std::string text;
};

void PrintTo(const ErrorText& e, std::ostream* os) { *os << e.text; }

class PoolErrorText : public ::testing::TestWithParam<ErrorText> {};

// An RPC error shows only its code and message, never its data member, and an empty message still
// leaves the colon and trailing space.
TEST_P(PoolErrorText, NamesTheKind) { EXPECT_EQ(pool_error_text(GetParam().error), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PoolErrorText,
    ::testing::Values(ErrorText{"network", PoolError::network("HTTP 500: boom"), "network: HTTP 500: boom"},
                      ErrorText{"rpc_with_data", PoolError::rpc(-32011, "no job", json{{"retry_in_ms", 5}}),
                                "RPC -32011: no job"},
                      ErrorText{"rpc_empty", PoolError::rpc(0, ""), "RPC 0: "},
                      ErrorText{"unsigned_job", PoolError::unsigned_job("bad sig"), "unsigned job: bad sig"}),
    test::ByName());

}  // namespace
}  // namespace aza
