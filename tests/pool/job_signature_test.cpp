/*
 * Tests the byte layout of job_signing_message and the checks made by verify_job_signature. The
 * Signature fixture holds a TestSigner and a sample job. signed_template signs the message for a
 * chosen address and stores the hex as "sig". verify passes the test signer's public key, while
 * the overload without a key uses the compiled-in one. Parameterised suites flip one job field, or
 * rewrite the signature text, and expect either acceptance or the bad-signature text. Other tests
 * cover the sig_alg name, non-string signatures under both policies, and keys that fail to parse.
 */
#include "pool/job_signature.h"

#include <gtest/gtest.h>

#include <functional>

#include "case_name.h"
#include "test_signer.h"

namespace aza {
namespace {

using nlohmann::json;

constexpr std::string_view USER = "qzUserAddress";
constexpr std::string_view DEV = "qzDevAddress";
constexpr std::string_view UNSIGNED_TEXT = "job not signed (no 'sig' field) and --require-signed-jobs is set";
constexpr std::string_view BAD_SIG_TEXT = "signature does not verify with the DazoZive key";

// Gives each field a distinct fill so its offsets can be spotted in the message: the hash is 1
// through 32, share is 0x80, block is 0x10, and the prefix is de ad be ef.
Job sample_job() {
  Job job;
  job.job_id = "tmpl-42#3";
  for (size_t i = 0; i < 32; ++i) job.mining_hash[i] = static_cast<uint8_t>(i + 1);
  job.share_target.fill(0x80);
  job.block_target.fill(0x10);
  job.nonce_prefix = {0xde, 0xad, 0xbe, 0xef};
  job.height = 77;
  job.share_difficulty = "1000";
  job.net_difficulty = "5e9";
  return job;
}

std::string error_text(const Status& s) { return s ? std::string("accepted") : s.error().chain(); }

// Layout: a 15-byte tag and a 0 byte, the hash at 16..47, share at 48..111, block at 112..175, and
// the prefix at 176..179. Then come a two-byte length, the job id, a two-byte length, and the
// address. Here j is 9 and a is 13, so the size is 184 + 9 + 13 = 206.
TEST(JobSigningMessage, LaysOutEveryFieldAtItsOffset) {
  const Job job = sample_job();
  const auto msg = job_signing_message(job, USER);
  const size_t j = job.job_id.size(), a = USER.size();
  ASSERT_EQ(msg.size(), 184 + j + a);
  EXPECT_EQ(std::string(msg.begin(), msg.begin() + 15), "velk-qtc-job-v1");
  EXPECT_EQ(msg[15], 0);
  EXPECT_EQ(msg[16], 1);     // mining_hash[0]
  EXPECT_EQ(msg[47], 32);    // mining_hash[31]
  EXPECT_EQ(msg[48], 0x80);  // share_target
  EXPECT_EQ(msg[111], 0x80);
  EXPECT_EQ(msg[112], 0x10);  // block_target
  EXPECT_EQ(msg[175], 0x10);
  EXPECT_EQ(msg[176], 0xde);  // nonce_prefix
  EXPECT_EQ(msg[179], 0xef);
  EXPECT_EQ(msg[180], 0);
  EXPECT_EQ(msg[181], j);
  EXPECT_EQ(std::string(msg.begin() + 182, msg.begin() + 182 + static_cast<long>(j)), job.job_id);
  EXPECT_EQ(msg[182 + j], 0);
  EXPECT_EQ(msg[183 + j], a);
  EXPECT_EQ(std::string(msg.begin() + 184 + static_cast<long>(j), msg.end()), USER);
}

// The lengths are written high byte first and truncated to 16 bits. 65536 is 0x10000, so both
// bytes are 0 while all 65536 id bytes are still appended. 0x1234 gives the bytes 12 and 34.
TEST(JobSigningMessage, LengthFieldsKeepTheLow16Bits) {
  Job job = sample_job();
  job.job_id.assign(65536, 'x');
  auto msg = job_signing_message(job, USER);
  EXPECT_EQ(msg.size(), 184 + 65536 + USER.size());
  EXPECT_EQ(msg[180], 0);
  EXPECT_EQ(msg[181], 0);
  job.job_id.assign(0x1234, 'y');
  msg = job_signing_message(job, "");
  EXPECT_EQ(msg[180], 0x12);
  EXPECT_EQ(msg[181], 0x34);
}

class Signature : public ::testing::Test {
 protected:
  test::TestSigner signer;
  Job job = sample_job();

  json signed_template(std::string_view address) const {
    return json{{"sig", signer.sign_hex(job_signing_message(job, address))}};
  }
  // Defaults to the user address and to accepting unsigned jobs.
  Status verify(const json& tmpl, const Job& j, std::string_view address = USER, bool accept_unsigned = true) const {
    return verify_job_signature(tmpl, j, address, accept_unsigned, signer.public_hex());
  }
};

TEST_F(Signature, CorrectSignatureVerifiesWhateverThePolicy) {
  const json tmpl = signed_template(USER);
  EXPECT_EQ(error_text(verify(tmpl, job, USER, true)), "accepted");
  EXPECT_EQ(error_text(verify(tmpl, job, USER, false)), "accepted");
}

// The address is part of the signed message, so a signature made for one session's address fails
// under the other's.
TEST_F(Signature, TheOtherSessionsAddressDoesNotVerify) {
  EXPECT_EQ(error_text(verify(signed_template(USER), job, DEV)), BAD_SIG_TEXT);
  EXPECT_EQ(error_text(verify(signed_template(DEV), job, DEV)), "accepted");
  EXPECT_EQ(error_text(verify(signed_template(DEV), job, USER)), BAD_SIG_TEXT);
}

// With no key argument the compiled-in key is used, and it does not match the test signer's key.
TEST_F(Signature, TheCompiledInKeyRefusesATestSignature) {
  EXPECT_EQ(error_text(verify_job_signature(signed_template(USER), job, USER, true)), BAD_SIG_TEXT);
}

struct Tamper {
  std::string name;
  std::function<void(Job&)> change;
  bool still_valid;
};

void PrintTo(const Tamper& t, std::ostream* os) { *os << t.name; }

class SignedFields : public Signature, public ::testing::WithParamInterface<Tamper> {};

// Fields outside the message (height, difficulties, is_dev) can change freely. Any signed byte, or
// a longer job_id that also changes the length bytes, breaks verification.
TEST_P(SignedFields, OneChangedByteBreaksTheSignatureButDisplayFieldsDoNot) {
  const json tmpl = signed_template(USER);
  Job changed = job;
  GetParam().change(changed);
  EXPECT_EQ(error_text(verify(tmpl, changed)), GetParam().still_valid ? "accepted" : BAD_SIG_TEXT);
}

INSTANTIATE_TEST_SUITE_P(Fields, SignedFields,
                         ::testing::Values(Tamper{"mining_hash", [](Job& j) { j.mining_hash[31] ^= 1; }, false},
                                           Tamper{"share_target", [](Job& j) { j.share_target[0] ^= 1; }, false},
                                           Tamper{"block_target", [](Job& j) { j.block_target[63] ^= 0x80; }, false},
                                           Tamper{"nonce_prefix", [](Job& j) { j.nonce_prefix[2] ^= 1; }, false},
                                           Tamper{"job_id", [](Job& j) { j.job_id.back() = '4'; }, false},
                                           Tamper{"job_id_longer", [](Job& j) { j.job_id += "x"; }, false},
                                           Tamper{"height", [](Job& j) { j.height = 1; }, true},
                                           Tamper{"share_difficulty", [](Job& j) { j.share_difficulty = "2"; }, true},
                                           Tamper{"net_difficulty", [](Job& j) { j.net_difficulty = "3"; }, true},
                                           Tamper{"is_dev", [](Job& j) { j.is_dev = true; }, true}),
                         test::ByName());

struct SigText {
  std::string name;
  std::function<std::string(const std::string&)> rewrite;
};

void PrintTo(const SigText& t, std::ostream* os) { *os << t.name; }

class SignatureForms : public Signature, public ::testing::WithParamInterface<SigText> {};

// Unlike the job parser's hex fields, no prefix, whitespace or length other than 128 digits is
// tolerated. Every such form fails with the plain bad-signature text rather than a parse error.
TEST_P(SignatureForms, OnlyTheExact128DigitsAreAccepted) {
  const std::string good = signer.sign_hex(job_signing_message(job, USER));
  const json tmpl{{"sig", GetParam().rewrite(good)}};
  EXPECT_EQ(error_text(verify(tmpl, job)), BAD_SIG_TEXT);
}

INSTANTIATE_TEST_SUITE_P(Refused, SignatureForms,
                         ::testing::Values(SigText{"prefixed", [](const std::string& s) { return "0x" + s; }},
                                           SigText{"leading_blank", [](const std::string& s) { return " " + s; }},
                                           SigText{"trailing_newline", [](const std::string& s) { return s + "\n"; }},
                                           SigText{"digits127", [](const std::string& s) { return s.substr(0, 127); }},
                                           SigText{"digits129", [](const std::string& s) { return s + "0"; }},
                                           SigText{"digits126", [](const std::string& s) { return s.substr(0, 126); }},
                                           SigText{"not_hex", [](const std::string& s) { return "zz" + s.substr(2); }},
                                           SigText{"empty", [](const std::string&) { return std::string(); }}),
                         test::ByName());

TEST_F(Signature, UpperCaseDigitsAreStillHex) {
  std::string sig = signer.sign_hex(job_signing_message(job, USER));
  for (char& c : sig) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(error_text(verify(json{{"sig", sig}}, job)), "accepted");
}

// sig_alg is compared case-sensitively only when it is a string; any other type is skipped. The
// final all-zero signature proves the signature is still checked after sig_alg is ignored.
TEST_F(Signature, SchemeNameIsComparedExactly) {
  json tmpl = signed_template(USER);
  tmpl["sig_alg"] = JOB_SIG_SCHEME;
  EXPECT_EQ(error_text(verify(tmpl, job)), "accepted");
  tmpl["sig_alg"] = "ED25519-VELK-QTC-JOB-V1";
  EXPECT_EQ(error_text(verify(tmpl, job)), "unknown signature scheme 'ED25519-VELK-QTC-JOB-V1'");
  tmpl["sig_alg"] = "ed25519";
  EXPECT_EQ(error_text(verify(tmpl, job)), "unknown signature scheme 'ed25519'");
  tmpl["sig_alg"] = 5;  // not a string: ignored, the signature is verified
  EXPECT_EQ(error_text(verify(tmpl, job)), "accepted");
  tmpl["sig"] = std::string(128, '0');
  EXPECT_EQ(error_text(verify(tmpl, job)), BAD_SIG_TEXT);
}

// A sig that is not a string counts as no signature at all, so the policy alone decides. Even an
// unknown sig_alg is not reported in that case.
TEST_F(Signature, ANonStringSigCountsAsUnsigned) {
  for (const json& sig : {json(nullptr), json(5), json::array()}) {
    const json tmpl{{"sig", sig}, {"sig_alg", "whatever"}};
    EXPECT_EQ(error_text(verify(tmpl, job, USER, true)), "accepted") << sig;
    EXPECT_EQ(error_text(verify(tmpl, job, USER, false)), UNSIGNED_TEXT) << sig;
  }
  EXPECT_EQ(error_text(verify(json::object(), job, USER, false)), UNSIGNED_TEXT);
}

// A key that is too short, or is not hex, gives the same bad-signature text rather than an error
// of its own.
TEST_F(Signature, AKeyThatIsNotAKeyRefuses) {
  const json tmpl = signed_template(USER);
  EXPECT_EQ(error_text(verify_job_signature(tmpl, job, USER, true, "00")), BAD_SIG_TEXT);
  EXPECT_EQ(error_text(verify_job_signature(tmpl, job, USER, true, std::string(64, 'g'))), BAD_SIG_TEXT);
}

}  // namespace
}  // namespace aza
