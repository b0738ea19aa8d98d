/*
 * Tests how the miner identity is settled from options, a hostname file and a compiled dev
 * address. HostnameFile gives each test a private temporary folder, removed in TearDown. Its
 * write() puts the given bytes in a file named hostname there and returns the path; each call
 * overwrites that file. The parameterized cases feed file contents to default_worker_name, which
 * trims spaces, Unicode ones included, and falls back to "gpu" for blank, non-UTF-8, oversized,
 * missing or unreadable input. settle_identity combines a Cli with that file, and
 * settle_dev_address is checked alone for trimming, fallback and refusal of the placeholder.
 */
#include "app/identity.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "case_name.h"

namespace aza {
namespace {

namespace fs = std::filesystem;

class HostnameFile : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep the folder private to one test even when several test
    // processes run at once.
    dir_ = fs::temp_directory_path() / ("aza_identity_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode writes the bytes unchanged, so \r and invalid UTF-8 reach the reader as given. The
  // temporary stream is closed at the end of the statement, before the path is returned.
  fs::path write(const std::string& contents) {
    fs::path path = dir_ / "hostname";
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  fs::path dir_;
};

// name labels each instance through test::ByName.
struct HostnameCase {
  const char* name;
  std::string contents;
  std::string worker;
};

// Joins the fixture's temporary folder with a parameter, so each case gets a fresh hostname file.
class HostnameContents : public HostnameFile, public testing::WithParamInterface<HostnameCase> {};

TEST_P(HostnameContents, GiveTheWorkerName) {
  EXPECT_EQ(default_worker_name(write(GetParam().contents)), GetParam().worker);
}

// Only the ends are trimmed: in "surrounding_space" the inner space of "rig 07" stays, while the
// tab, \r\n and trailing blank line go.
INSTANTIATE_TEST_SUITE_P(Files, HostnameContents,
                         testing::Values(HostnameCase{"plain_line", "rig-07\n", "rig-07"},
                                         HostnameCase{"surrounding_space", " \t rig 07 \r\n\n", "rig 07"},
                                         HostnameCase{"blank", " \n\t\n", "gpu"}, HostnameCase{"empty", "", "gpu"},
                                         HostnameCase{"not_utf8", "rig\xff\n", "gpu"},
                                         HostnameCase{"unicode_space", "\xe3\x80\x80rig\xc2\xa0\n", "rig"},
                                         HostnameCase{"unicode_blank", "\xe3\x80\x80\n", "gpu"},
                                         HostnameCase{"utf8_name", "r\xc3\xa9seau\n", "r\xc3\xa9seau"},
                                         // Far too long for a host name: not mistaken for one, not read whole.
                                         HostnameCase{"huge", std::string(100'000, 'a'), "gpu"}),
                         test::ByName());

TEST_F(HostnameFile, MissingOrUnreadableFileGivesGpu) {
  EXPECT_EQ(default_worker_name(dir_ / "absent"), "gpu");
  EXPECT_EQ(default_worker_name(dir_), "gpu");  // a folder cannot be read as a file
}

// U+3000 (ideographic space) and U+00A0 (no-break space) in UTF-8.
const std::string IDEOGRAPHIC = "\xe3\x80\x80";
const std::string NO_BREAK = "\xc2\xa0";

TEST_F(HostnameFile, WorkerOptionIsTrimmedAndBlankCountsAsAbsent) {
  struct Case {
    std::optional<std::string> option;
    std::string worker;
  };
  // A blank option, even one made only of Unicode spaces, counts as absent. The worker then falls
  // back to the hostname file, whose leading ideographic space is trimmed to give "host".
  const Case cases[] = {
      {"rig-1", "rig-1"},     {NO_BREAK + " rig 2\t" + IDEOGRAPHIC, "rig 2"},
      {"", "host"},           {IDEOGRAPHIC + NO_BREAK + " ", "host"},
      {std::nullopt, "host"},
  };
  for (const Case& c : cases) {
    Cli cli;
    cli.address = "addr";
    cli.dev_address = "devaddr";
    cli.worker = c.option;
    auto identity = settle_identity(cli, write(IDEOGRAPHIC + "host\n"), "compiled");
    ASSERT_TRUE(identity) << identity.error().chain();
    EXPECT_EQ(identity->worker, c.worker) << c.option.value_or("(absent)");
  }
}

TEST_F(HostnameFile, AddressIsRequiredTrimmedAndBlankCountsAsAbsent) {
  // Each of the four forms must give the same required-address error: no option, empty, only an
  // ideographic space, or space, no-break space and newline.
  for (const std::optional<std::string>& absent :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{IDEOGRAPHIC},
        std::optional<std::string>{" " + NO_BREAK + "\n"}}) {
    Cli cli;
    cli.dev_address = "devaddr";
    cli.address = absent;
    auto missing = settle_identity(cli, dir_ / "absent", "compiled");
    ASSERT_FALSE(missing) << absent.value_or("(absent)");
    EXPECT_EQ(missing.error().chain(), "--address required (Quantus SS58 address)");
  }

  Cli cli;
  cli.dev_address = "devaddr";
  cli.address = IDEOGRAPHIC + " spaced " + NO_BREAK;
  // With the hostname file missing, the worker becomes "gpu", and the address keeps only "spaced"
  // once the Unicode and ASCII spaces around it are trimmed.
  auto identity = settle_identity(cli, dir_ / "absent", "compiled");
  ASSERT_TRUE(identity) << identity.error().chain();
  EXPECT_EQ(identity->address, "spaced");
  EXPECT_EQ(identity->worker, "gpu");
  EXPECT_EQ(identity->dev_address, "devaddr");
}

struct DevAddressCase {
  const char* name;
  std::optional<std::string> option;
  std::string compiled;
  std::optional<std::string> settled;  // none: the "not configured" error
};

class DevAddress : public testing::TestWithParam<DevAddressCase> {};

TEST_P(DevAddress, Settles) {
  const auto& c = GetParam();
  // The option wins when it has text after trimming. An absent or blank option falls back to the
  // compiled value, itself trimmed, as in spaces_fall_back.
  auto settled = settle_dev_address(c.option, c.compiled);
  if (c.settled) {
    ASSERT_TRUE(settled) << settled.error().chain();
    EXPECT_EQ(*settled, *c.settled);
  } else {
    ASSERT_FALSE(settled);
    EXPECT_EQ(settled.error().chain(),
              "dev address not configured (DEV_ADDRESS = « REPLACE_WITH_DEV_ADDRESS »): rebuild with the final "
              "Quantus address in src/devfee, or pass it with --dev-address <SS58>");
  }
}

// The placeholder is refused whether it is compiled in or passed as the option, even when a real
// compiled address exists. Blank on both sides, in ASCII or Unicode spaces, gives the same error.
INSTANTIATE_TEST_SUITE_P(
    Sources, DevAddress,
    testing::Values(DevAddressCase{"option_trimmed", " qzOption \n", "qzBuilt", "qzOption"},
                    DevAddressCase{"spaces_fall_back", "   ", " qzBuilt ", "qzBuilt"},
                    DevAddressCase{"absent_falls_back", std::nullopt, "qzBuilt", "qzBuilt"},
                    DevAddressCase{"placeholder_refused", std::nullopt, "REPLACE_WITH_DEV_ADDRESS", std::nullopt},
                    DevAddressCase{"placeholder_option_refused", "REPLACE_WITH_DEV_ADDRESS", "qzBuilt", std::nullopt},
                    DevAddressCase{"nothing_at_all", "", "  ", std::nullopt},
                    DevAddressCase{"unicode_spaces_fall_back", "\xe3\x80\x80\xc2\xa0", "qzBuilt", "qzBuilt"},
                    DevAddressCase{"unicode_trimmed", "\xe2\x80\x83qzOption\xe3\x80\x80", "qzBuilt", "qzOption"},
                    DevAddressCase{"unicode_spaces_nothing_at_all", "\xe3\x80\x80", "\xc2\xa0", std::nullopt}),
    test::ByName());

}  // namespace
}  // namespace aza
