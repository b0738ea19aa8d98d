#include "app/cli.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/mining_run.h"
#include "case_name.h"

namespace aza {
namespace {

std::vector<std::string> argv_of(std::vector<std::string> words) {
  words.insert(words.begin(), "/usr/local/bin/davedavoz-aza");
  return words;
}

Cli parsed(std::vector<std::string> words) {
  ParseOutcome outcome = parse_arguments(argv_of(std::move(words)));
  if (const auto* exit_request = std::get_if<ParseExit>(&outcome)) {
    ADD_FAILURE() << "parse ended with " << exit_request->status << ": " << exit_request->text;
    return Cli{};
  }
  return std::get<Cli>(outcome);
}

TEST(ParseArguments, NoArgumentsGivesEveryDefault) {
  const Cli cli = parsed({});
  EXPECT_EQ(cli.pool, "http://127.0.0.1:9412");
  EXPECT_FALSE(cli.cpu_spin);
  EXPECT_EQ(cli.color, "auto");
  EXPECT_FALSE(cli.address);
  EXPECT_FALSE(cli.worker);
  EXPECT_FALSE(cli.gpu_list);
  EXPECT_FALSE(cli.iters);
  EXPECT_FALSE(cli.blocks);
  EXPECT_EQ(cli.kernel, "auto");
  EXPECT_FALSE(cli.retune);
  EXPECT_FALSE(cli.no_autotune);
  EXPECT_FALSE(cli.threads);
  EXPECT_FALSE(cli.selftest);
  EXPECT_FALSE(cli.vectors);
  EXPECT_EQ(cli.wait_ms, 20000u);
  EXPECT_EQ(cli.stats_every, 10u);
  EXPECT_EQ(cli.throttle_ms, 0u);
  EXPECT_EQ(cli.cap, 256u);
  EXPECT_EQ(cli.submit_threads, 4u);
  EXPECT_EQ(cli.submit_queue, 64u);
  EXPECT_EQ(cli.hashrate_hint, 0.0);
  EXPECT_FALSE(cli.dev_address);
  EXPECT_EQ(cli.dev_fee_period_s, 1000u);
  EXPECT_FALSE(cli.allow_unsigned_jobs);
  EXPECT_FALSE(cli.require_signed_jobs);
}

// A run set up without a command line starts from what the parser gives
// for no arguments.
TEST(ParseArguments, MiningSettingsStartFromTheOptionDefaults) {
  const Cli cli = parsed({});
  const MiningSettings settings;
  EXPECT_EQ(settings.wait_ms, cli.wait_ms);
  EXPECT_EQ(settings.stats_every_s, cli.stats_every);
  EXPECT_EQ(settings.throttle_ms, cli.throttle_ms);
  EXPECT_EQ(settings.submit_threads, cli.submit_threads);
  EXPECT_EQ(settings.submit_queue, cli.submit_queue);
  EXPECT_EQ(settings.hashrate_hint, cli.hashrate_hint);
}

TEST(ParseArguments, EveryOptionReachesItsField) {
  const Cli cli = parsed({"--pool",
                          "http://pool:1/",
                          "--cpu-spin",
                          "--color=never",
                          "--address",
                          "qzA",
                          "--worker",
                          "rig",
                          "--gpu-list",
                          "3",
                          "--iters",
                          "7",
                          "--blocks=8",
                          "--kernel",
                          "Fast 89",
                          "--retune",
                          "--no-autotune",
                          "--threads",
                          "5000",
                          "--selftest",
                          "v.txt",
                          "--vectors",
                          "w.txt",
                          "--wait-ms",
                          "18446744073709551615",
                          "--stats-every",
                          "0",
                          "--throttle-ms",
                          "+5",
                          "--cap",
                          "4294967295",
                          "--submit-threads",
                          "0",
                          "--submit-queue",
                          "0",
                          "--hashrate-hint",
                          "1.5e6",
                          "--dev-address",
                          "qzD",
                          "--dev-fee-period-s",
                          "100",
                          "--allow-unsigned-jobs",
                          "--require-signed-jobs"});
  EXPECT_EQ(cli.pool, "http://pool:1/");
  EXPECT_TRUE(cli.cpu_spin);
  EXPECT_EQ(cli.color, "never");
  EXPECT_EQ(cli.address, "qzA");
  EXPECT_EQ(cli.worker, "rig");
  EXPECT_EQ(cli.gpu_list, std::vector<int32_t>{3});
  EXPECT_EQ(cli.iters, 7u);
  EXPECT_EQ(cli.blocks, 8u);
  EXPECT_EQ(cli.kernel, "Fast 89");
  EXPECT_TRUE(cli.retune);
  EXPECT_TRUE(cli.no_autotune);
  EXPECT_EQ(cli.threads, 5000u);
  EXPECT_EQ(cli.selftest, "v.txt");
  EXPECT_EQ(cli.vectors, "w.txt");
  EXPECT_EQ(cli.wait_ms, UINT64_MAX);
  EXPECT_EQ(cli.stats_every, 0u);
  EXPECT_EQ(cli.throttle_ms, 5u);
  EXPECT_EQ(cli.cap, 4294967295u);
  EXPECT_EQ(cli.submit_threads, 0u);
  EXPECT_EQ(cli.submit_queue, 0u);
  EXPECT_EQ(cli.hashrate_hint, 1.5e6);
  EXPECT_EQ(cli.dev_address, "qzD");
  EXPECT_EQ(cli.dev_fee_period_s, 100u);
  EXPECT_TRUE(cli.allow_unsigned_jobs);
  EXPECT_TRUE(cli.require_signed_jobs);
}

struct AcceptedCase {
  const char* name;
  std::vector<std::string> words;
  std::function<void(const Cli&)> check;
};

class Accepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(Accepted, Parses) { GetParam().check(parsed(GetParam().words)); }

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Accepted,
    testing::Values(
        AcceptedCase{"gpu_list_and_alias_join_in_order",
                     {"--gpu-list", "0,2", "--gpu-devices", "1"},
                     [](const Cli& c) {
                       EXPECT_EQ(c.gpu_list, (std::vector<int32_t>{0, 2, 1}));
                     }},
        AcceptedCase{"attached_negative_gpu",
                     {"--gpu-list=-1"},
                     [](const Cli& c) { EXPECT_EQ(c.gpu_list, std::vector<int32_t>{-1}); }},
        AcceptedCase{
            "attached_negative_hint", {"--hashrate-hint=-3"}, [](const Cli& c) { EXPECT_EQ(c.hashrate_hint, -3.0); }},
        AcceptedCase{"zero_iters_parse", {"--iters", "0"}, [](const Cli& c) { EXPECT_EQ(c.iters, 0u); }},
        AcceptedCase{"color_always", {"--color", "always"}, [](const Cli& c) { EXPECT_EQ(c.color, "always"); }},
        AcceptedCase{"attached_value_keeps_equals",
                     {"--pool=http://h/?a=b"},
                     [](const Cli& c) { EXPECT_EQ(c.pool, "http://h/?a=b"); }},
        AcceptedCase{"empty_attached_text", {"--worker="}, [](const Cli& c) { EXPECT_EQ(c.worker, ""); }},
        AcceptedCase{"lone_dash_is_a_value", {"--vectors", "-"}, [](const Cli& c) { EXPECT_EQ(c.vectors, "-"); }},
        AcceptedCase{"value_may_look_like_an_option_when_attached",
                     {"--worker=--retune"},
                     [](const Cli& c) {
                       EXPECT_EQ(c.worker, "--retune");
                       EXPECT_FALSE(c.retune);
                     }},
        AcceptedCase{"double_dash_alone_ends_options", {"--retune", "--"}, [](const Cli& c) { EXPECT_TRUE(c.retune); }},
        AcceptedCase{"unsigned_jobs_flag_changes_nothing_else",
                     {"--allow-unsigned-jobs"},
                     [](const Cli& c) {
                       EXPECT_TRUE(c.allow_unsigned_jobs);
                       EXPECT_FALSE(c.require_signed_jobs);
                     }}),
    test::ByName());

struct RefusedCase {
  const char* name;
  std::vector<std::string> words;
  const char* message_part;
};

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, IsAUsageErrorOnStandardError) {
  ParseOutcome outcome = parse_arguments(argv_of(GetParam().words));
  const auto* exit_request = std::get_if<ParseExit>(&outcome);
  ASSERT_NE(exit_request, nullptr);
  EXPECT_EQ(exit_request->status, 2);
  EXPECT_TRUE(exit_request->to_stderr);
  EXPECT_TRUE(exit_request->text.starts_with("error: ")) << exit_request->text;
  EXPECT_NE(exit_request->text.find(GetParam().message_part), std::string::npos) << exit_request->text;
  // The usage line names the program by the last component of its path.
  EXPECT_NE(exit_request->text.find("Usage: davedavoz-aza [OPTIONS]"), std::string::npos);
  EXPECT_NE(exit_request->text.find("--help"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    UsageErrors, Refused,
    testing::Values(RefusedCase{"empty_gpu_piece", {"--gpu-list", "0,,1"}, "0,,1"},
                    RefusedCase{"trailing_comma", {"--gpu-list", "0,"}, "0,"},
                    RefusedCase{"empty_gpu_value", {"--gpu-list", ""}, "--gpu-list"},
                    RefusedCase{"gpu_out_of_range", {"--gpu-list", "2147483648"}, "2147483648"},
                    RefusedCase{"detached_negative_gpu", {"--gpu-list", "-1"}, "--gpu-list <GPU_LIST>"},
                    RefusedCase{"detached_negative_hint", {"--hashrate-hint", "-5"}, "--hashrate-hint"},
                    RefusedCase{"negative_iters", {"--iters=-1"}, "-1"},
                    RefusedCase{"u32_overflow", {"--cap", "4294967296"}, "4294967296"},
                    RefusedCase{"u64_overflow", {"--wait-ms", "18446744073709551616"}, "18446744073709551616"},
                    RefusedCase{"hex_is_not_decimal", {"--blocks", "0x10"}, "0x10"},
                    RefusedCase{"float_not_a_number", {"--hashrate-hint", "fast"}, "fast"},
                    RefusedCase{"color_case", {"--color", "AUTO"}, "AUTO"},
                    RefusedCase{"repeated_text", {"--pool", "A", "--pool", "B"}, "--pool"},
                    RefusedCase{"repeated_number", {"--cap=1", "--cap=2"}, "--cap"},
                    RefusedCase{"repeated_flag", {"--retune", "--retune"}, "--retune"},
                    RefusedCase{"flag_with_value", {"--retune=yes"}, "'yes'"},
                    RefusedCase{"flag_with_empty_value", {"--cpu-spin="}, "--cpu-spin"},
                    RefusedCase{"missing_value", {"--pool"}, "--pool <POOL>"},
                    RefusedCase{"option_as_value", {"--pool", "--retune"}, "--pool <POOL>"},
                    RefusedCase{"unknown_option", {"--po", "a"}, "'--po'"},
                    RefusedCase{"positional", {"mine"}, "'mine'"},
                    RefusedCase{"positional_after_double_dash", {"--", "x"}, "'x'"},
                    RefusedCase{"unknown_short", {"-x"}, "'-x'"},
                    RefusedCase{"invalid_utf8", {"--worker", "\xff"}, "UTF-8"}),
    test::ByName());

ParseExit exit_of(std::vector<std::string> words) {
  ParseOutcome outcome = parse_arguments(argv_of(std::move(words)));
  const auto* exit_request = std::get_if<ParseExit>(&outcome);
  if (exit_request == nullptr) {
    ADD_FAILURE() << "parse did not end the run";
    return {};
  }
  return *exit_request;
}

TEST(ParseArguments, VersionPrintsNameAndVersion) {
  for (const char* flag : {"-V", "--version"}) {
    const ParseExit result = exit_of({flag});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.to_stderr);
    EXPECT_EQ(result.text, "davedavoz-aza " + std::string(PROGRAM_VERSION) + "\n");
  }
}

std::vector<std::string> listed_options(const std::string& help) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = help.find("\n  ", at)) != std::string::npos) {
    at += 3;
    const size_t start = help.find_first_not_of(' ', at);
    if (start - at > 4) continue;  // help text lines are indented deeper
    const size_t end = help.find_first_of(" \n", start);
    names.push_back(help.substr(start, end - start));
  }
  return names;
}

TEST(ParseArguments, HelpListsVisibleOptionsInOrderThenHelpAndVersion) {
  const ParseExit help = exit_of({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_FALSE(help.to_stderr);
  EXPECT_EQ(exit_of({"--help"}).text, help.text);
  EXPECT_TRUE(help.text.starts_with(std::string(ABOUT_TEXT) + "\n"));
  EXPECT_NE(help.text.find("Usage: davedavoz-aza [OPTIONS]"), std::string::npos);

  const std::vector<std::string> expected = {"--pool",
                                             "--cpu-spin",
                                             "--color",
                                             "--address",
                                             "--worker",
                                             "--gpu-list",
                                             "--iters",
                                             "--blocks",
                                             "--kernel",
                                             "--retune",
                                             "--no-autotune",
                                             "--threads",
                                             "--selftest",
                                             "--vectors",
                                             "--wait-ms",
                                             "--stats-every",
                                             "--throttle-ms",
                                             "--cap",
                                             "--submit-threads",
                                             "--submit-queue",
                                             "--hashrate-hint",
                                             "--dev-address",
                                             "--dev-fee-period-s",
                                             "--require-signed-jobs",
                                             "-h,",
                                             "-V,"};
  EXPECT_EQ(listed_options(help.text), expected);
  EXPECT_EQ(help.text.find("--gpu-devices"), std::string::npos);
  EXPECT_EQ(help.text.find("--allow-unsigned-jobs"), std::string::npos);

  for (const char* shown : {"--pool <POOL>", "[default: http://127.0.0.1:9412]", "--selftest <FICHIER>",
                            "[default: 20000]", "[default: 0]", "[default: 256]", "[default: 1000]",
                            "[possible values: auto, always, never]", "Stats period (s) [default: 10]"}) {
    EXPECT_NE(help.text.find(shown), std::string::npos) << shown;
  }
}

TEST(OptionDefaultText, IsStableAndMatchesTheHelp) {
  const auto first = option_default_text("--hashrate-hint");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "0");
  EXPECT_EQ(option_default_text("--hashrate-hint")->data(), first->data());  // built once
  EXPECT_EQ(*option_default_text("--submit-queue"), "64");
  EXPECT_FALSE(option_default_text("--address"));
  EXPECT_FALSE(option_default_text("--retune"));
}

}  // namespace
}  // namespace aza
