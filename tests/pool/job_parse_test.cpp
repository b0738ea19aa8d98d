/*
 * Tests parse_job by editing a known-good template one member at a time. good_template supplies a
 * valid job. Each Edit changes or erases members, and error_of reduces the outcome to "parsed" or
 * the error chain, so each case compares a single string. The edit cases pin down which hex
 * spellings, lengths and missing members are accepted or refused, and the order in which checks
 * fire. Separate suites cover how height is converted and how difficulties are turned into text.
 */
#include "pool/job_parse.h"

#include <gtest/gtest.h>

#include <functional>

#include "case_name.h"
#include "common/hex.h"

namespace aza {
namespace {

using nlohmann::json;

// Joins texts; keeps GCC 12's -Wrestrict false positive on "lit" + string away.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

// 128 hex digits (64 bytes) whose first byte is 00 and the rest ff. Compared with BLOCK, the first
// bytes tie and the second byte ff beats 00, so SHARE is the larger target.
const std::string SHARE = cat({std::string(2, '0'), std::string(126, 'f')});  // 00ff..ff
const std::string BLOCK = std::string(8, '0') + std::string(120, 'f');        // 00000000ff..ff
// 64 hex digits, the 32 bytes a mining_hash must decode to.
const std::string HASH = "ad763674ec79cfea8b8e1503fd9e1fffb8754f196def1adebde4133f2d7d37f5";

json good_template() {
  return json{{"nonce_prefix", "01020304"}, {"share_target", SHARE},     {"block_target", BLOCK},
              {"job_id", "tmpl#2"},         {"mining_hash", HASH},       {"height", 12345},
              {"share_difficulty", 1000},   {"net_difficulty", "9.5e12"}};
}

// Always parses with is_dev false, because the edit cases only check acceptance and error text.
std::string error_of(const json& tmpl) {
  auto job = parse_job(tmpl, false);
  return job ? std::string("parsed") : job.error().chain();
}

// is_dev is copied from the second argument and not read from the template, so the same template
// yields both values.
TEST(ParseJob, BuildsEveryField) {
  auto job = parse_job(good_template(), true);
  ASSERT_TRUE(job.ok()) << job.error().chain();
  EXPECT_EQ(job->job_id, "tmpl#2");
  EXPECT_EQ(job->height, 12345u);
  EXPECT_EQ(job->share_difficulty, "1000");
  EXPECT_EQ(job->net_difficulty, "9.5e12");
  EXPECT_EQ(hex_encode(job->mining_hash), HASH);
  EXPECT_EQ(hex_encode(job->share_target), SHARE);
  EXPECT_EQ(hex_encode(job->block_target), BLOCK);
  EXPECT_EQ(hex_encode(job->nonce_prefix), "01020304");
  EXPECT_TRUE(job->is_dev);
  EXPECT_FALSE(parse_job(good_template(), false)->is_dev);
}

struct Edit {
  std::string name;
  std::function<void(json&)> change;
  std::string error;  // "parsed" when the template is still accepted
};

// Makes gtest print the case name instead of dumping the struct's bytes.
void PrintTo(const Edit& e, std::ostream* os) { *os << e.name; }

class TemplateForms : public ::testing::TestWithParam<Edit> {};

TEST_P(TemplateForms, AreAcceptedOrRefusedWithTheirText) {
  json tmpl = good_template();
  GetParam().change(tmpl);
  EXPECT_EQ(error_of(tmpl), GetParam().error);
}

// The lambda keeps a pointer to the member name, which is fine for the string literals passed
// here. It copies the value, so each Edit owns it.
auto set(const char* member, const json& value) {
  return [member, value](json& t) { t[member] = value; };
}
auto erase(const char* member) {
  return [member](json& t) { t.erase(member); };
}

// The cases record observed rules. Targets and hash allow surrounding whitespace and a lowercase
// 0x. nonce_prefix refuses a leading blank, and an uppercase 0X counts as two extra characters. A
// non-string or null member reads as absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateForms,
    ::testing::Values(
        // nonce_prefix
        Edit{"prefix_double_0x", set("nonce_prefix", "0x0x01020304"), "parsed"},
        Edit{"prefix_upper_case_digits", set("nonce_prefix", "0A0B0C0D"), "parsed"},
        Edit{"prefix_leading_blank", set("nonce_prefix", " 01020304"), "Invalid character ' ' at position 0"},
        Edit{"prefix_upper_X", set("nonce_prefix", "0X01020304"), "Invalid character 'X' at position 1"},
        Edit{"prefix_three_bytes", set("nonce_prefix", "010203"), "nonce_prefix: expected 4 bytes"},
        Edit{"prefix_five_bytes", set("nonce_prefix", "0x0102030405"), "nonce_prefix: expected 4 bytes"},
        Edit{"prefix_odd", set("nonce_prefix", "0102030"), "Odd number of digits"},
        Edit{"prefix_missing", erase("nonce_prefix"), "champ nonce_prefix absent"},
        Edit{"prefix_number", set("nonce_prefix", 16909060), "champ nonce_prefix absent"},
        // targets
        Edit{"share_missing", erase("share_target"), "champ share_target absent"},
        Edit{"block_null", set("block_target", nullptr), "champ block_target absent"},
        Edit{"share_short", set("share_target", SHARE.substr(1)), "expected 128 hex digits, got 127"},
        Edit{"block_bad_digit", set("block_target", cat({"00000g", BLOCK.substr(6)})),
             "Invalid character 'g' at position 5"},
        Edit{"targets_prefixed_and_spaced",
             [](json& t) {
               // Accepted even though the same blank is refused on nonce_prefix, so trimming
               // applies to targets but not to the prefix.
               t["share_target"] = cat({" 0x", SHARE, "\n"});
             },
             "parsed"},
        Edit{"targets_equal", set("share_target", BLOCK), "parsed"},
        Edit{"share_below_block", set("share_target", std::string(9, '0') + std::string(119, 'f')),
             "share_target < block_target"},
        // the order of checks: a bad target is reported before a missing job_id
        Edit{"order_target_before_id",
             [](json& t) {
               // job_id is missing, yet the error names the target: "x" is one digit against the
               // expected 128. This shows targets are checked first.
               t.erase("job_id");
               t["block_target"] = "x";
             },
             "expected 128 hex digits, got 1"},
        Edit{"order_ratio_before_hash",
             [](json& t) {
               // mining_hash is not a string, yet the ratio error wins. An all-zero share target
               // is below BLOCK, so the ratio check runs before the hash is read.
               t["mining_hash"] = 5;
               t["share_target"] = std::string(128, '0');
             },
             "share_target < block_target"},
        // job_id
        Edit{"id_missing", erase("job_id"), "champ job_id absent"},
        Edit{"id_kept_verbatim", set("job_id", "  x#1 "), "parsed"},
        // mining_hash
        Edit{"hash_spaced", set("mining_hash", cat({"  ", HASH, "\r\n"})), "parsed"},
        Edit{"hash_prefixed", set("mining_hash", cat({"0x", HASH})), "parsed"},
        Edit{"hash_no_break_space", set("mining_hash", cat({"\xC2\xA0", HASH})), "parsed"},
        Edit{"hash_63", set("mining_hash", HASH.substr(1)), "expected 64 hex digits, got 63"},
        Edit{"hash_upper_X", set("mining_hash", cat({"0X", HASH})), "expected 64 hex digits, got 66"},
        Edit{"hash_bad_digit", set("mining_hash", cat({"z", HASH.substr(1)})), "Invalid character 'z' at position 0"},
        Edit{"hash_missing", erase("mining_hash"), "champ mining_hash absent"},
        // never failing members
        Edit{"no_height_no_difficulties",
             [](json& t) {
               t.erase("height");
               t.erase("share_difficulty");
               t.erase("net_difficulty");
             },
             "parsed"}),
    test::ByName());

// Any non-object fails on the first member looked up, nonce_prefix, with the same text as a
// missing member.
TEST(ParseJob, NonObjectTemplatesLackTheFirstMember) {
  for (const json& v : {json::array({1}), json("abc"), json(nullptr), json(5)}) {
    EXPECT_EQ(error_of(v), "champ nonce_prefix absent") << v;
  }
}

// height is std::nullopt wherever the value is not a non-negative JSON integer; the job still
// parses.
struct Height {
  const char* name;
  json value;
  std::optional<uint64_t> height;
};

void PrintTo(const Height& h, std::ostream* os) { *os << h.value.dump(); }

class Heights : public ::testing::TestWithParam<Height> {};

TEST_P(Heights, OnlyNonNegativeIntegersCount) {
  json tmpl = good_template();
  tmpl["height"] = GetParam().value;
  auto job = parse_job(tmpl, false);
  ASSERT_TRUE(job.ok());
  EXPECT_EQ(job->height, GetParam().height);
}

// 18446744073709551615 is parsed from text so that it stays an unsigned JSON integer. "1e3" parses
// as a float, so it is refused even though its value is whole.
INSTANTIATE_TEST_SUITE_P(Cases, Heights,
                         ::testing::Values(Height{"zero", 0, 0u},
                                           Height{"largest", json::parse("18446744073709551615"), UINT64_MAX},
                                           Height{"negative", -5, std::nullopt}, Height{"fraction", 1.5, std::nullopt},
                                           Height{"exponent_form", json::parse("1e3"), std::nullopt},
                                           Height{"text", "7", std::nullopt}, Height{"null", nullptr, std::nullopt}),
                         test::ByName());

// Each value becomes text through its JSON form. 1234.5 becomes "1234.5", a string keeps its bare
// text without quotes, null becomes "null", and object keys come out sorted. An erased member
// gives an empty string.
TEST(ParseJob, DifficultiesAreShownAsReceived) {
  json tmpl = good_template();
  const std::vector<std::pair<json, std::string>> cases{
      {1234.5, "1234.5"}, {"abc", "abc"}, {nullptr, "null"}, {json::parse(R"({"b":1,"a":2})"), R"({"a":2,"b":1})"}};
  for (const auto& [value, text] : cases) {
    tmpl["share_difficulty"] = value;
    tmpl["net_difficulty"] = value;
    auto job = parse_job(tmpl, false);
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(job->share_difficulty, text);
    EXPECT_EQ(job->net_difficulty, text);
  }
  tmpl.erase("share_difficulty");
  EXPECT_EQ(parse_job(tmpl, false)->share_difficulty, "");
}

}  // namespace
}  // namespace aza
