// tune.json: where it lives, what is accepted when reading it, the exact
// bytes written, and how a failed save is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <sstream>

#include "case_name.h"
#include "tune/tune_cache_file.h"
#include "tune/tune_cache_json.h"
#include "tune/tune_cache_path.h"
#include "tune/tune_record.h"
#include "tune_test_support.h"
#include "ui/color.h"

namespace aza {
namespace {

namespace fs = std::filesystem;

// Tunings carry PROGRAM_VERSION, generated from the build's project version:
// a placeholder left unreplaced or an empty version would make every key
// collide across versions.
TEST(TuneVersion, IsTheProgramVersion) {
  // The pattern has to match the whole string, so it passes only three dot-separated runs of
  // digits. An empty version or any text around the numbers fails.
  EXPECT_THAT(std::string(PROGRAM_VERSION), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
}

TEST(TuneRecord, MeasuredTextCountsWholeSecondsFromTheEpoch) {
  using std::chrono::system_clock;
  // 1700000000999 ms is 1700000000.999 s. Only whole seconds are kept, so the fraction is dropped
  // rather than rounded up.
  EXPECT_EQ(measured_text(system_clock::time_point(std::chrono::milliseconds(1700000000999)), "RTX"),
            "unix 1700000000 on RTX");
  // A time five seconds before the epoch is written as unix 0, so a negative count never reaches
  // the text.
  EXPECT_EQ(measured_text(system_clock::time_point(-std::chrono::seconds(5)), "RTX"), "unix 0 on RTX");
}

TEST(TuneRecord, LookupIsByExactKey) {
  // A tuning's seven fields run in order: variant, blocks, threads, iters, rate, measured text and
  // version.
  const TuneCache cache{{"GPU|a|0W|2.2.0", Tuning{"energy", 1, 2, 3, 4.0, "m", "2.2.0"}}};
  EXPECT_EQ(lookup_tuning(cache, "GPU|a|0W|2.2.0"), cache.at("GPU|a|0W|2.2.0"));
  // A key that differs only in letter case is not found.
  EXPECT_EQ(lookup_tuning(cache, "gpu|a|0W|2.2.0"), std::nullopt);
  // A trailing space also misses, so lookup does no trimming or case folding of keys.
  EXPECT_EQ(lookup_tuning(cache, "GPU|a|0W|2.2.0 "), std::nullopt);
}

// ---- path -------------------------------------------------------------

struct PathCase {
  const char* name;
  // Each variable is either unset (nullopt) or set, possibly to an empty string; the rules treat
  // these two states differently.
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  const char* expected;
};

class TuneCachePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(TuneCachePath, FollowsTheConfigurationFolderRules) {
  const PathCase& c = GetParam();
  // The reader answers only the two variables named in the case, and any other name reads as
  // unset. This way the path can depend on nothing but these two.
  const EnvReader env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_CONFIG_HOME") return c.xdg;
    if (std::string_view(name) == "HOME") return c.home;
    return std::nullopt;
  };
  EXPECT_EQ(tune_cache_path(env), fs::path(c.expected));
}

// A non-empty configuration folder wins even when it is relative, and it is used as given. An
// empty one, or one the case names as not UTF-8, falls back to HOME/.config. An empty or rejected
// HOME still yields .config, now relative to the working folder.
INSTANTIATE_TEST_SUITE_P(
    Rules, TuneCachePath,
    ::testing::Values(
        PathCase{"xdg_wins", "/x/cfg", "/home/u", "/x/cfg/davedavoz-aza/tune.json"},
        PathCase{"xdg_relative", "rel", std::nullopt, "rel/davedavoz-aza/tune.json"},
        PathCase{"empty_xdg_falls_back_to_home", "", "/home/u", "/home/u/.config/davedavoz-aza/tune.json"},
        PathCase{"non_utf8_xdg_falls_back_to_home", "/x/\xff", "/home/u", "/home/u/.config/davedavoz-aza/tune.json"},
        PathCase{"home_only", std::nullopt, "/home/u", "/home/u/.config/davedavoz-aza/tune.json"},
        PathCase{"empty_home_is_relative", std::nullopt, "", ".config/davedavoz-aza/tune.json"},
        PathCase{"non_utf8_home", std::nullopt, "/home/\xc3", ".config/davedavoz-aza/tune.json"},
        PathCase{"nothing_set", "", std::nullopt, ".config/davedavoz-aza/tune.json"}),
    test::ByName());

// ---- reading ----------------------------------------------------------

constexpr const char* KEY = "GPU A|0000:01:00.0|200W|2.2.0";

// These values match GOOD_MEMBERS member for member, so parsing that text must give exactly this
// tuning.
Tuning sample_tuning() { return {"fast89", 168, 128, 2, 1234.5, "unix 1700000000 on GPU A", "2.2.0"}; }

// Wraps member text in a one-entry document under KEY, so each case only has to spell out the
// members.
std::string entry_object(std::string_view members) {
  return std::string(R"({"GPU A|0000:01:00.0|200W|2.2.0": {)") + std::string(members) + "}}";
}

// Every member is valid here. The cases below change one piece through replace and keep the rest
// intact.
constexpr const char* GOOD_MEMBERS = R"("variant": "fast89", "blocks": 168, "threads": 128, "iters": 2, "mhs": 1234.5,)"
                                     R"( "measured": "unix 1700000000 on GPU A", "version": "2.2.0")";

TEST(TuneCacheRead, AcceptsTheObjectForm) {
  auto cache = parse_tune_cache(entry_object(GOOD_MEMBERS));
  ASSERT_TRUE(cache.ok()) << cache.error().chain();
  EXPECT_EQ(*cache, (TuneCache{{KEY, sample_tuning()}}));
}

struct LenientCase {
  const char* name;
  std::string text;
  Tuning expected;
};

class TuneCacheLenient : public ::testing::TestWithParam<LenientCase> {};

TEST_P(TuneCacheLenient, ReadsTheEntry) {
  auto cache = parse_tune_cache(GetParam().text);
  ASSERT_TRUE(cache.ok()) << cache.error().chain();
  EXPECT_EQ(*cache, (TuneCache{{KEY, GetParam().expected}}));
}

// Only the first occurrence is changed. If `from` is absent, a test failure is recorded and the
// text is returned as it was, so a mistyped case cannot quietly pass as an unchanged valid
// document.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

Tuning with_mhs(double mhs) {
  Tuning t = sample_tuning();
  t.mhs = mhs;
  return t;
}

// These are the shapes the reader accepts. A seven-element array in field order can stand for an
// object, and unknown members are ignored even when they hold repeated or wrongly typed names.
// Members may come in any order, and a rate may be a whole number. JSON white space may surround
// the document, and counts may run from 0 to 4294967295, the largest 32-bit unsigned value.
INSTANTIATE_TEST_SUITE_P(
    Shapes, TuneCacheLenient,
    ::testing::Values(
        LenientCase{
            "array_of_seven",
            R"({"GPU A|0000:01:00.0|200W|2.2.0": ["fast89", 168, 128, 2, 1234.5, "unix 1700000000 on GPU A", "2.2.0"]})",
            sample_tuning()},
        LenientCase{"extra_members_ignored",
                    entry_object(std::string(R"("note": {"blocks": "x", "blocks": 1}, )") + GOOD_MEMBERS +
                                 R"(, "extra": [null])"),
                    sample_tuning()},
        LenientCase{"members_in_any_order",
                    entry_object(R"("version": "2.2.0", "measured": "unix 1700000000 on GPU A", "mhs": 1234.5,)"
                                 R"( "iters": 2, "threads": 128, "blocks": 168, "variant": "fast89")"),
                    sample_tuning()},
        LenientCase{"integer_rate", entry_object(replace(GOOD_MEMBERS, "1234.5", "1234")), with_mhs(1234.0)},
        LenientCase{"json_white_space", std::string(" \t\r\n") + entry_object(GOOD_MEMBERS) + " \t\r\n",
                    sample_tuning()},
        LenientCase{
            "whole_rate",
            R"({"GPU A|0000:01:00.0|200W|2.2.0": ["fast89", 168, 128, 2, 900, "unix 1700000000 on GPU A", "2.2.0"]})",
            with_mhs(900.0)},
        LenientCase{
            "count_limits",
            R"({"GPU A|0000:01:00.0|200W|2.2.0": ["fast89", 0, 4294967295, 2, 1234.5, "unix 1700000000 on GPU A", "2.2.0"]})",
            Tuning{"fast89", 0, 4294967295u, 2, 1234.5, "unix 1700000000 on GPU A", "2.2.0"}}),
    test::ByName());

struct RejectCase {
  const char* name;
  std::string text;
};

class TuneCacheRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(TuneCacheRejects, DiscardsTheWholeText) {
  // A valid first entry must not survive a bad second one.
  EXPECT_FALSE(parse_tune_cache(GetParam().text).ok()) << GetParam().text;
}

// The first entry is always valid and only the second carries the fault. A parser that kept the
// entries read before the error would therefore keep the first one and fail this expectation.
std::string second_entry(std::string_view members) {
  return std::string(R"({"GPU A|0000:01:00.0|200W|2.2.0": {)") + GOOD_MEMBERS + R"(}, "GPU B|x|0W|2.2.0": {)" +
         std::string(members) + "}}";
}

// Each of these discards the whole text: empty or blank input, truncation, a top level that is not
// an object, or anything after the object, including a form feed, which is not JSON white space.
// The same goes for a null or quoted rate, a missing or repeated member, and counts that are
// quoted, negative, above 32 bits, fractional or written with a decimal point even when whole.
// Arrays of six or eight elements and entries that are text or null are also rejected.
INSTANTIATE_TEST_SUITE_P(
    Faults, TuneCacheRejects,
    ::testing::Values(RejectCase{"empty", ""}, RejectCase{"blank", " \n"},
                      RejectCase{"truncated", R"({"GPU A|0000:01:00.0|200W|2.2.0": {"variant": "fast89")"},
                      RejectCase{"not_an_object", "[]"}, RejectCase{"null_document", "null"},
                      RejectCase{"text_after_object", entry_object(GOOD_MEMBERS) + " x"},
                      RejectCase{"second_object", entry_object(GOOD_MEMBERS) + "{}"},
                      RejectCase{"form_feed_is_not_white_space", entry_object(GOOD_MEMBERS) + "\f"},
                      RejectCase{"byte_order_mark", "\xEF\xBB\xBF" + entry_object(GOOD_MEMBERS)},
                      RejectCase{"null_rate", second_entry(replace(GOOD_MEMBERS, "1234.5", "null"))},
                      RejectCase{"text_rate", second_entry(replace(GOOD_MEMBERS, "1234.5", "\"1234.5\""))},
                      RejectCase{"missing_version", second_entry(replace(GOOD_MEMBERS, R"(, "version": "2.2.0")", ""))},
                      RejectCase{"repeated_blocks", second_entry(std::string(GOOD_MEMBERS) + R"(, "blocks": 168)")},
                      RejectCase{"blocks_as_text", second_entry(replace(GOOD_MEMBERS, "168", "\"168\""))},
                      RejectCase{"blocks_negative", second_entry(replace(GOOD_MEMBERS, "168", "-1"))},
                      RejectCase{"blocks_above_u32", second_entry(replace(GOOD_MEMBERS, "168", "4294967296"))},
                      RejectCase{"blocks_fraction", second_entry(replace(GOOD_MEMBERS, "168", "1.5"))},
                      RejectCase{"blocks_float_whole", second_entry(replace(GOOD_MEMBERS, "168", "168.0"))},
                      RejectCase{"threads_null", second_entry(replace(GOOD_MEMBERS, "128", "null"))},
                      RejectCase{"variant_number", second_entry(replace(GOOD_MEMBERS, "\"fast89\"", "89"))},
                      RejectCase{"measured_null",
                                 second_entry(replace(GOOD_MEMBERS, "\"unix 1700000000 on GPU A\"", "null"))},
                      RejectCase{"array_of_six", R"({"k": ["fast89", 168, 128, 2, 1234.5, "m"]})"},
                      RejectCase{"array_of_eight", R"({"k": ["fast89", 168, 128, 2, 1234.5, "m", "2.2.0", 1]})"},
                      RejectCase{"entry_is_text", R"({"k": "fast89"})"}, RejectCase{"entry_is_null", R"({"k": null})"}),
    test::ByName());

// Repeated top-level keys are accepted, and the later value replaces the earlier one. A repeated
// member inside one entry, by contrast, rejects the document.
TEST(TuneCacheRead, LaterOfRepeatedKeysWins) {
  const std::string text = std::string(R"({"k": ["energy", 1, 2, 3, 1.0, "m", "v"], "k": )") +
                           R"(["compact", 4, 5, 6, 2.0, "n", "w"]})";
  auto cache = parse_tune_cache(text);
  ASSERT_TRUE(cache.ok()) << cache.error().chain();
  EXPECT_EQ(*cache, (TuneCache{{"k", Tuning{"compact", 4, 5, 6, 2.0, "n", "w"}}}));
}

// ---- writing ----------------------------------------------------------

TEST(TuneCacheWrite, EmptyCacheIsTwoBraces) { EXPECT_EQ(serialise_tune_cache({}), "{}"); }

TEST(TuneCacheWrite, ExactPrettyFormat) {
  const TuneCache cache{
      {"A \"quoted\"\\name|dev0|0W|2.2.0", {"energy", 64, 256, 2, 100.0, "not measured (--no-autotune)", "2.2.0"}},
      {"B\tctl\x01|0000:02:00.0|288W|2.2.0", {"prime", 5440, 1024, 2, 0.0, "unix 5 on B\n", "2.2.0"}},
  };
  const std::string expected =
      "{\n"
      "  \"A \\\"quoted\\\"\\\\name|dev0|0W|2.2.0\": {\n"
      "    \"variant\": \"energy\",\n"
      "    \"blocks\": 64,\n"
      "    \"threads\": 256,\n"
      "    \"iters\": 2,\n"
      "    \"mhs\": 100.0,\n"
      "    \"measured\": \"not measured (--no-autotune)\",\n"
      "    \"version\": \"2.2.0\"\n"
      "  },\n"
      "  \"B\\tctl\\u0001|0000:02:00.0|288W|2.2.0\": {\n"
      "    \"variant\": \"prime\",\n"
      "    \"blocks\": 5440,\n"
      "    \"threads\": 1024,\n"
      "    \"iters\": 2,\n"
      "    \"mhs\": 0.0,\n"
      "    \"measured\": \"unix 5 on B\\n\",\n"
      "    \"version\": \"2.2.0\"\n"
      "  }\n"
      "}";
  EXPECT_EQ(serialise_tune_cache(cache), expected);
}

TEST(TuneCacheWrite, EscapesEveryControlCharacterAndKeepsUtf8) {
  EXPECT_EQ(json_quoted("\b\f\n\r\t\x1f\x7f"), R"("\b\f\n\r\t\u001f)"
                                               "\x7f\"");
  EXPECT_EQ(json_quoted("GeForce RTX 4090 — é"), "\"GeForce RTX 4090 — é\"");
}

struct RateCase {
  const char* name;
  double value;
  const char* text;
};

class TuneCacheRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(TuneCacheRate, ShortestPlainDecimal) { EXPECT_EQ(json_rate(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Values, TuneCacheRate,
                         ::testing::Values(RateCase{"zero", 0.0, "0.0"}, RateCase{"whole", 100.0, "100.0"},
                                           RateCase{"one_decimal", 1234.5, "1234.5"}, RateCase{"tenth", 0.1, "0.1"},
                                           RateCase{"inexact_sum", 0.1 + 0.2, "0.30000000000000004"},
                                           RateCase{"tiny", 1.5e-7, "0.00000015"},
                                           RateCase{"huge", 1e21, "1000000000000000000000.0"},
                                           RateCase{"infinity", std::numeric_limits<double>::infinity(), "null"},
                                           RateCase{"nan", std::numeric_limits<double>::quiet_NaN(), "null"}),
                         test::ByName());

TEST(TuneCacheWrite, ReadsBackWhatItWrites) {
  TuneCache cache;
  // The rates include 1/3, which needs many digits, a tiny and a huge magnitude, and the double
  // just above 1.0. Exact equality after the round trip shows the written digits parse back to the
  // same bits.
  const double rates[] = {0.0, 1.0 / 3.0, 98765.4321, 2.5e-9, 7e15, std::nextafter(1.0, 2.0)};
  int n = 0;
  for (double rate : rates) {
    // Each key carries quotes and each measured text a tab, so escaping is exercised both ways.
    // Device 0 gets 0 blocks, which the reader accepts.
    cache[fmt::format("GPU{} \"x\"|dev{}|{}W|2.2.0", n, n, n)] =
        Tuning{"fast120", 64u * n, 256, 4, rate, fmt::format("unix {} on\tGPU", n), "2.2.0"};
    ++n;
  }
  auto back = parse_tune_cache(serialise_tune_cache(cache));
  ASSERT_TRUE(back.ok()) << back.error().chain();
  EXPECT_EQ(*back, cache);
}

// ---- files ------------------------------------------------------------

class TuneCacheFile : public ::testing::Test {
 protected:
  // Each test gets a new temporary folder. The file sits two folders below it, and neither exists
  // yet, so a save has to create both.
  fs::path root = test::fresh_temp_dir("tune_cache_file");
  fs::path path = root / "cfg" / "davedavoz-aza" / "tune.json";
  void SetUp() override { store_color(false); }  // log lines compare as plain text
  // Removes the whole tree, including files and folders the tests made in place of tune.json.
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(TuneCacheFile, SaveCreatesTheFoldersAndLoadReadsItBack) {
  const TuneCache cache{{KEY, sample_tuning()}};
  ASSERT_TRUE(save_tune_cache_to(path, cache).ok());
  EXPECT_EQ(test::read_file(path), serialise_tune_cache(cache));
  // The save writes through a temporary next to the target and leaves it behind on success.
  EXPECT_FALSE(fs::exists(path.parent_path() / "tune.json.tmp"));
  EXPECT_EQ(load_tune_cache_from(path), cache);
}

TEST_F(TuneCacheFile, SaveReplacesTheWholeFile) {
  fs::create_directories(path.parent_path());
  // The old file is longer than the new text, so any leftover tail would show in the comparison
  // below.
  test::write_file(path, std::string(4096, ' ') + "{}");
  const TuneCache cache{{KEY, sample_tuning()}};
  ASSERT_TRUE(save_tune_cache_to(path, cache).ok());
  EXPECT_EQ(test::read_file(path), serialise_tune_cache(cache));
}

TEST_F(TuneCacheFile, LoadGivesEmptyForMissingUnreadableOrBadFiles) {
  // Load reports no error of its own. Every case below, from a missing file to a null rate, yields
  // an empty cache.
  EXPECT_TRUE(load_tune_cache_from(path).empty()) << "missing";

  fs::create_directories(path);  // a folder where the file should be
  EXPECT_TRUE(load_tune_cache_from(path).empty()) << "unreadable";
  fs::remove(path);

  const std::string good = serialise_tune_cache({{KEY, sample_tuning()}});
  test::write_file(path, replace(good, "GPU A\"", "GPU \xff\""));
  EXPECT_TRUE(load_tune_cache_from(path).empty()) << "not UTF-8";

  // A null rate is what json_rate writes for infinity or NaN, so such a saved file loads as empty.
  test::write_file(path, replace(good, "1234.5", "null"));
  EXPECT_TRUE(load_tune_cache_from(path).empty()) << "null rate";

  test::write_file(path, good + "\n");
  EXPECT_EQ(load_tune_cache_from(path).size(), 1u) << "a trailing line break is white space";
}

TEST_F(TuneCacheFile, OversizedFilesAreUnreadableCaches) {
  fs::create_directories(path.parent_path());
  const std::string good = serialise_tune_cache({{KEY, sample_tuning()}});
  // Space padding brings the file to exactly MAX_TUNE_CACHE_BYTES, which still loads. One byte
  // more is refused even though that byte is only white space.
  test::write_file(path, good + std::string(MAX_TUNE_CACHE_BYTES - good.size(), ' '));
  EXPECT_EQ(load_tune_cache_from(path).size(), 1u) << "at the bound";
  test::write_file(path, good + std::string(MAX_TUNE_CACHE_BYTES + 1 - good.size(), ' '));
  EXPECT_TRUE(load_tune_cache_from(path).empty()) << "one byte more";
}

TEST_F(TuneCacheFile, WhatIsNotARegularFileIsNeitherWaitedForNorRead) {
  fs::create_directories(path.parent_path());
  // A link to an endless device must not be read to its end.
  fs::create_symlink("/dev/zero", path);
  EXPECT_TRUE(load_tune_cache_from(path).empty()) << "endless device";
  fs::remove(path);

  // Opening a FIFO for reading blocks until a writer appears. The load therefore runs on its own
  // thread, so a hang shows up as a timeout rather than a stuck test.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto loaded = std::async(std::launch::async, [&] { return load_tune_cache_from(path); });
  // Ten seconds bounds the wait. Opening the FIFO for writing and closing it at once lets a
  // blocked reader's open return and see end of file, so get() can finish.
  if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Release the blocked reader before failing, so the test can end.
    const int writer = ::open(path.c_str(), O_WRONLY);
    ::close(writer);
    ADD_FAILURE() << "the load waited for a writer on a FIFO";
  }
  EXPECT_TRUE(loaded.get().empty());
}

TEST_F(TuneCacheFile, FolderThatCannotBeCreatedIsAnErrorValue) {
  fs::create_directories(root / "cfg");
  // A plain file takes the folder's place, so creating the folder fails.
  test::write_file(root / "cfg" / "davedavoz-aza", "a file, not a folder");
  const Status saved = save_tune_cache_to(path, {{KEY, sample_tuning()}});
  ASSERT_FALSE(saved.ok());
  // The outer message names the folder that could not be made.
  EXPECT_EQ(saved.error().message(), fmt::format("mkdir {}", path.parent_path().string()));
  // There are two causes, and the second must be non-empty; only its presence is checked, not its
  // wording.
  ASSERT_EQ(saved.error().causes().size(), 2u);
  EXPECT_FALSE(saved.error().causes()[1].empty());
}

TEST_F(TuneCacheFile, UnwritableTemporaryGivesTheSystemText) {
  // A folder named like the temporary makes opening it fail with EISDIR. chain() is then exactly
  // the system's text for that code, with no outer message.
  fs::create_directories(path.parent_path() / "tune.json.tmp");
  const Status saved = save_tune_cache_to(path, {});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().chain(), std::generic_category().message(EISDIR));
}

TEST_F(TuneCacheFile, FailedRenameGivesTheSystemTextAndLeavesNoTemporary) {
  // A non-empty folder at the target makes the final rename fail. The error has one cause, the
  // temporary is removed, and the folder keeps its contents.
  fs::create_directories(path / "occupied");  // tune.json is a non-empty folder
  const Status saved = save_tune_cache_to(path, {});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().causes().size(), 1u);
  EXPECT_FALSE(fs::exists(path.parent_path() / "tune.json.tmp"));
  EXPECT_TRUE(fs::is_directory(path / "occupied"));
}

TEST_F(TuneCacheFile, StartUpSaveLogsOnlyTheOuterMessageAndCarriesOn) {
  fs::create_directories(root / "cfg");
  test::write_file(root / "cfg" / "davedavoz-aza", "a file, not a folder");
  ::testing::internal::CaptureStdout();
  // The logged save turns a failure into false plus one "[tune]" line holding the outer message
  // only, without its causes. It prints nothing on success.
  const bool saved = save_tune_cache_logged_to(path, {{KEY, sample_tuning()}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(saved);
  EXPECT_EQ(out, fmt::format("[tune] cache not saved: mkdir {}\n", path.parent_path().string()));

  // With the blocking file gone, the same path saves, and an empty cache is written as "{}".
  fs::remove(root / "cfg" / "davedavoz-aza");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(save_tune_cache_logged_to(path, {}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(test::read_file(path), "{}");
}

TEST_F(TuneCacheFile, DefaultPathFollowsTheEnvironment) {
  // Pointing the configuration folder at root/cfg makes the default path equal the fixture's path.
  // The path-free save and load then round-trip through it.
  test::ScopedEnv xdg("XDG_CONFIG_HOME", (root / "cfg").string());
  EXPECT_EQ(tune_cache_path(), path);
  const TuneCache cache{{KEY, sample_tuning()}};
  ASSERT_TRUE(save_tune_cache(cache).ok());
  EXPECT_EQ(load_tune_cache(), cache);
}

}  // namespace
}  // namespace aza
