/*
 * Checks oversized_template_member, which returns either no value or a reason naming an over-long
 * template member and its size in bytes. A full template from real_template must pass. Each
 * parameterised case then overwrites one member of that template with an oversized value and
 * expects the exact reason text. The last test shows that values exactly at the limits still pass,
 * so the bound is a strict "longer than" comparison.
 */
#include "pool/template_bounds.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace aza {
namespace {

using nlohmann::json;

// Holds every member a template carries, at realistic sizes. extra is 100 000 bytes and still
// passes, which shows that members the checker does not read are not measured.
json real_template() {
  return json{{"nonce_prefix", "0x01020304"},
              {"share_target", std::string(128, 'f')},
              {"block_target", std::string(128, '0')},
              {"job_id", "a3f09c1e2b7d4c5a8e6f01234567890abcdef0123456789abcdef0123456789#12"},
              {"mining_hash", std::string(64, 'a')},
              {"share_difficulty", 1e12},
              {"net_difficulty", "1234567890"},
              {"sig", std::string(128, 'b')},
              {"sig_alg", "ed25519-velk-qtc-job-v1"},
              {"extra", std::string(100'000, 'x')}};
}

TEST(TemplateBounds, RealTemplatesPassAndUnreadMembersAreNotMeasured) {
  EXPECT_EQ(oversized_template_member(real_template()), std::nullopt);
  // A JSON array is not an object, yet it yields no reason here; refusing such input falls to the
  // template parser.
  EXPECT_EQ(oversized_template_member(json::array()), std::nullopt) << "left to the parser";
}

struct Oversize {
  const char* name;
  const char* member;
  json value;
  const char* reason;
};

class TemplateBoundsRefuse : public testing::TestWithParam<Oversize> {};

TEST_P(TemplateBoundsRefuse, NamesTheMemberAndItsSize) {
  json t = real_template();
  t[GetParam().member] = GetParam().value;
  // The array case expects 304 bytes for a 300-digit string. A non-text member is therefore
  // measured in its serialised JSON form, where two quotes and two brackets add four bytes.
  EXPECT_EQ(oversized_template_member(t), std::optional<std::string>(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Members, TemplateBoundsRefuse,
    testing::Values(Oversize{"job_id_one_byte_over", "job_id", std::string(MAX_JOB_ID_BYTES + 1, 'i'),
                             "job_id of 129 bytes, longer than 128"},
                    Oversize{"job_id_of_a_mebibyte", "job_id", std::string(1 << 20, 'i'),
                             "job_id of 1048576 bytes, longer than 128"},
                    Oversize{"mining_hash", "mining_hash", std::string(300, ' '),
                             "mining_hash of 300 bytes, longer than 256"},
                    Oversize{"share_difficulty_array", "share_difficulty", json::array({std::string(300, '9')}),
                             "share_difficulty of 304 bytes, longer than 256"},
                    Oversize{"net_difficulty", "net_difficulty", std::string(257, '9'),
                             "net_difficulty of 257 bytes, longer than 256"},
                    Oversize{"sig_alg", "sig_alg", std::string(257, 'e'), "sig_alg of 257 bytes, longer than 256"}),
    test::ByName());

TEST(TemplateBounds, TheLimitsThemselvesPass) {
  json t = real_template();
  // Exactly MAX_JOB_ID_BYTES and MAX_TEMPLATE_TEXT_BYTES are accepted, while the refusal cases
  // start one byte above each limit.
  t["job_id"] = std::string(MAX_JOB_ID_BYTES, 'i');
  t["sig"] = std::string(MAX_TEMPLATE_TEXT_BYTES, 'b');
  EXPECT_EQ(oversized_template_member(t), std::nullopt);
}

}  // namespace
}  // namespace aza
