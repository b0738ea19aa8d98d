// The submit threads' lines and block banner with colour off, and the
// difficulty estimate they show.
#include "pipeline/submit_messages.h"

#include <cmath>

#include <gtest/gtest.h>

#include "case_name.h"
#include "ui/color.h"

namespace aza {
namespace {

using Bytes64 = std::array<uint8_t, 64>;

// One difficulty case: fill writes into an all-zero 64-byte hash, and expected is compared with
// exact double equality.
struct DiffCase {
  const char* name;
  std::function<void(Bytes64&)> fill;
  double expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

class HashDifficulty : public ::testing::TestWithParam<DiffCase> {};

TEST_P(HashDifficulty, EstimatesTwoToThe512OverTheHash) {
  Bytes64 hash{};
  GetParam().fill(hash);
  EXPECT_EQ(hash_difficulty(hash), GetParam().expected);
}

// The cases pin the estimate to an 8-byte big-endian window that starts at the first nonzero byte.
// SecondByte reads 2^56 at byte 1, so the hash is 2^56·2^440 = 2^496 and 2^512/2^496 = 65536.
// OnlyEightBytesCount ignores byte 8 and gives 2^8.
INSTANTIATE_TEST_SUITE_P(Cases, HashDifficulty,
                         ::testing::Values(DiffCase{"AllZeroIsInfinite", [](Bytes64&) {}, INFINITY},
                                           DiffCase{"LastByteOne", [](Bytes64& h) { h[63] = 1; }, std::ldexp(1.0, 512)},
                                           DiffCase{"TopBitSet", [](Bytes64& h) { h[0] = 0x80; }, 2.0},
                                           DiffCase{"AllOnes", [](Bytes64& h) { h.fill(0xff); }, 1.0},
                                           DiffCase{"SecondByte", [](Bytes64& h) { h[1] = 1; }, 65536.0},
                                           DiffCase{"PastTheEndReadsZero",
                                                    [](Bytes64& h) {
                                                      // Byte 60 starts the window, so bytes 64 to 67 read
                                                      // as zero. The window is 2^56 + 255·2^32 and the
                                                      // hash is that window times 2^-32, so the difficulty
                                                      // is 2^544 over the window.
                                                      h[60] = 1;
                                                      h[63] = 0xff;
                                                    },
                                                    std::ldexp(1.0, 64 + 480) /
                                                        (std::ldexp(1.0, 56) + std::ldexp(255.0, 32))},
                                           DiffCase{"OnlyEightBytesCount",
                                                    [](Bytes64& h) {
                                                      h[0] = 1;
                                                      h[8] = 0xff;
                                                    },
                                                    std::ldexp(1.0, 8)}),
                         test::ByName());

class SubmitLines : public ::testing::Test {
 protected:
  void SetUp() override {
    // Colour off, so the expected strings carry no escape codes.
    store_color(false);
    nonce_.fill(0);
    // Nonce bytes 0..63 make the 8-byte nonce preview read 0001020304050607.
    for (size_t i = 0; i < 64; ++i) nonce_[i] = static_cast<uint8_t>(i);
    hash_.fill(0);
    // Only bytes 1 and 2 are set, so the 12-byte hash preview reads 0001ab followed by zeros.
    hash_[1] = 0x01;
    hash_[2] = 0xab;
  }
  Bytes64 nonce_{};
  Bytes64 hash_{};
};

TEST_F(SubmitLines, TextsWithColourOff) {
  const std::string tag = session_tag(true);
  EXPECT_EQ(tag, " [dev fee]");
  EXPECT_EQ(session_tag(false), "");
  EXPECT_EQ(retry_line(2, "", "Couldn't connect to server", 1),
            "[GPU2] soumission: Couldn't connect to server — retry 1/3");
  EXPECT_EQ(lost_line(0, tag, "j#1", "Timeout was reached"),
            "[GPU0] [dev fee] share LOST (network) job j#1 : Timeout was reached");
  EXPECT_EQ(stale_line(1, "", "j#1", "stale job"), "[GPU1] share STALE job j#1 : stale job");
  EXPECT_EQ(duplicate_line(1, "", "j#1", nonce_), "[GPU1] share DUPLICATE job j#1 (nonce 0001020304050607…)");
  // Error data prints as compact JSON with its keys sorted, so the object given as b then a comes
  // out as a then b.
  EXPECT_EQ(rejected_line(1, "", "j#1", -32001, "low difficulty share", {{"b", 1}, {"a", "x"}}, hash_, 65536.0),
            "[GPU1] share REJECTED job j#1 (-32001: low difficulty share {\"a\":\"x\",\"b\":1}) hash "
            "0001ab000000000000000000… diff≈65536.000");
  // An empty message still keeps its separating space, and null data prints as null, hence the two
  // spaces before null.
  EXPECT_EQ(rejected_line(1, "", "j#1", 7, "", nullptr, hash_, 1.5),
            "[GPU1] share REJECTED job j#1 (7:  null) hash 0001ab000000000000000000… diff≈1.500");
  EXPECT_EQ(accepted_line(3, "", "j#1", 2.25, 1500, "1234"),
            "[GPU3] share ACCEPTED job j#1 diff≈2.250 (1500 ms) → next diff 1234");
  // An empty next difficulty still prints the arrow and label, and the line ends on a trailing
  // space.
  EXPECT_EQ(accepted_line(3, "", "j#1", 2.25, 0, ""), "[GPU3] share ACCEPTED job j#1 diff≈2.250 (0 ms) → next diff ");
  EXPECT_EQ(late_line(0, "", "j#1", 1.0), "[GPU0] share accepted but LATE (job superseded) job j#1 diff≈1.000");
  EXPECT_EQ(other_status_line(0, "", "BLOCK", "j#1", true),
            "[GPU0] share accepted, status « BLOCK » job j#1 (local block=true)");
}

TEST_F(SubmitLines, DiffShowsInfAndLargeValuesInFull) {
  // Infinity prints as inf, and 2^512 is written out in full digits with three decimals rather
  // than in exponent form.
  EXPECT_EQ(late_line(0, "", "j", INFINITY), "[GPU0] share accepted but LATE (job superseded) job j diff≈inf");
  EXPECT_EQ(late_line(0, "", "j", std::ldexp(1.0, 512)),
            "[GPU0] share accepted but LATE (job superseded) job j diff≈"
            "13407807929942597099574024998205846127479365820592393377723561443721764030073546976801874298166903"
            "427690031858186486050853753882811946569946433649006084096.000");
}

TEST_F(SubmitLines, BlockBanner) {
  Job job;
  job.job_id = "tpl9#4";
  job.height = 1234;
  // The banner shows the whole 64-byte nonce as 128 hex digits, unlike the 8-byte preview in the
  // duplicate line.
  const std::string nonce_hex =
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
      "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f";
  EXPECT_EQ(block_banner(job, 65536.0, nonce_, hash_),
            "\n  ★  BLOCK FOUND  ★  job tpl9#4 hauteur 1234 diff≈65536.000 nonce " + nonce_hex +
                " hash 0001ab000000000000000000…\n\n");
  // With no height, the banner prints a question mark in its place.
  job.height.reset();
  EXPECT_NE(block_banner(job, 1.0, nonce_, hash_).find("hauteur ? diff"), std::string::npos);
}

}  // namespace
}  // namespace aza
