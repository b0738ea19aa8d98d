// The self-test mode and the vector preflight on simulated GPUs of three
// generations. The variants are replayed on host engines here, so that these
// tests are about which GPU, variant, geometry, file and message; the real
// kernels are replayed in selftest_modules_test and through the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "case_name.h"
#include "host_engine.h"
#include "selftest/selftest_paths.h"
#include "selftest_test_support.h"
#include "sim_devices.h"

namespace aza {
namespace {

using test::capture;
using test::host_engine_factory;
using test::HostEngineFaults;
using testing::HasSubstr;

// Small production grids: the host engine hashes every nonce of them.
const GeometryOptions SMALL{1, 32, 2};

// Each test gets a fresh temp directory holding a file of the first three built-in vectors. dir is
// declared first so that it exists when file's initializer writes into it.
class SelftestMode : public test::SimMachine {
 protected:
  test::TempDir dir;
  std::string file = dir.write("vectors.txt", test::vector_text(test::builtin_vectors(3)));
};

// Splits text at each newline and keeps the lines that begin with prefix. A final line without a
// newline is still checked, and a trailing newline adds no empty line. For text GPU0 a, x, GPU1 on
// three lines and prefix GPU, the result is the first and third lines.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // rfind starting from position 0 can only match at the start, so this is a starts-with test.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return found;
}

// GPUs run in the given order and each one runs all its candidates, eleven in all, each followed
// by its own OK line.
TEST_F(SelftestMode, AutoReplaysEveryCandidateOfEveryGpuInOrder) {
  const std::vector<int> gpus{0, 1, 2};
  Status status;
  const auto out = capture([&] { status = selftest_mode(file, gpus, std::nullopt, SMALL, host_engine_factory()); });
  ASSERT_TRUE(status.ok()) << status.error().chain();
  EXPECT_THAT(out.out, testing::StartsWith("selftest: 3 vectors (" + file +
                                           ") — kernel V17 + HB89 + Fast86/Fast89/Fast120 (auto-selected per GPU)\n"));
  EXPECT_EQ(lines_starting(out.out, "GPU"),
            (std::vector<std::string>{"GPU0 [energy] :", "GPU0 [compact] :", "GPU0 [fast86] :", "GPU1 [energy] :",
                                      "GPU1 [compact] :", "GPU1 [hb89] :", "GPU1 [fast89] :", "GPU2 [energy] :",
                                      "GPU2 [compact] :", "GPU2 [fast120] :", "GPU2 [prime] :"}));
  EXPECT_EQ(lines_starting(out.out, "  selftest OK in").size(), 11u);
  EXPECT_THAT(out.out, testing::EndsWith("SELFTEST OK on 3 GPUs\n"));
}

// GPU 1 listed twice runs twice, and the summary counts the two list entries. The fixed 4×32×2
// grid is reported before SMALL's 1×32×2.
TEST_F(SelftestMode, AForcedVariantRunsAloneAndGpusAreCountedNotRuns) {
  const std::vector<int> gpus{1, 1};
  Status status;
  const auto out =
      capture([&] { status = selftest_mode(file, gpus, KernelKind::fast89, SMALL, host_engine_factory()); });
  ASSERT_TRUE(status.ok()) << status.error().chain();
  EXPECT_EQ(lines_starting(out.out, "GPU"), (std::vector<std::string>{"GPU1 [fast89] :", "GPU1 [fast89] :"}));
  EXPECT_THAT(out.out, HasSubstr(" checks OK (grids 4×32×2 and 1×32×2,"));
  EXPECT_THAT(out.out, testing::EndsWith("SELFTEST OK on 2 GPUs\n"));
}

// GPU 2 goes first. Its first candidate, energy, fails stage 3 through the injected h1 fault, the
// error names the GPU and variant, and GPU 0 never prints a line.
TEST_F(SelftestMode, TheFirstFailureEndsTheRunWithItsGpuAndVariant) {
  HostEngineFaults faults;
  faults.bad_first_half = {1};
  const std::vector<int> gpus{2, 0};
  Status status;
  const auto out =
      capture([&] { status = selftest_mode(file, gpus, std::nullopt, SMALL, host_engine_factory(faults)); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "GPU2 [energy] : selftest ÉCHOUÉ: selftest 3 : 1 h1 faux");
  EXPECT_EQ(lines_starting(out.out, "GPU"), (std::vector<std::string>{"GPU2 [energy] :"}));
  EXPECT_THAT(out.out, testing::Not(HasSubstr("SELFTEST OK")));
}

// On GPU 0 the first candidate, energy, already rejects the 1×512×1 grid after stage 3, so the run
// ends there.
TEST_F(SelftestMode, GeometryOptionsReachEveryVariantAndAreCheckedThere) {
  // 512 threads is more than compact's blocks may have.
  const std::vector<int> gpus{0};
  Status status;
  const auto out = capture([&] {
    status = selftest_mode(file, gpus, std::nullopt, GeometryOptions{1, 512, 1}, host_engine_factory());
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "GPU0 [energy] : selftest ÉCHOUÉ: invalid launch geometry for energy");
  EXPECT_THAT(out.out, HasSubstr("[3] GPU mining path"));
}

// use replaces the fixture's simulator setup with the same devices and a fault with code 101 on
// the attribute query. The resulting chain has no GPU or variant prefix.
TEST_F(SelftestMode, AMultiprocessorCountFailureComesBackUnchanged) {
  // The first attribute query of the mode is the multiprocessor count.
  use(three_generations(), {{"cudaDeviceGetAttribute", 1, 101}});
  const std::vector<int> gpus{0};
  Status status;
  capture([&] { status = selftest_mode(file, gpus, KernelKind::energy, SMALL, host_engine_factory()); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(), "cudaDeviceGetAttribute(SM, 0): invalid device ordinal");
}

// name picks the path: missing uses a path that is never written, directory uses the temp
// directory itself, and any other name uses a file holding bytes.
struct BadFile {
  std::string name;
  std::string bytes;    // empty name: no file at all
  std::string message;  // {path} stands for the file's path
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class SelftestModeBadFile : public test::SimMachine, public testing::WithParamInterface<BadFile> {};

TEST_P(SelftestModeBadFile, EndsTheRunWithTheMessageBeforeAnyGpuWork) {
  test::TempDir dir;
  const BadFile& c = GetParam();
  std::string path = (dir.path() / "missing.txt").string();
  if (c.name == "directory")
    path = dir.path().string();
  else if (c.name != "missing")
    path = dir.write("bad.txt", c.bytes);

  const std::vector<int> gpus{0};
  test::HostEngineCalls calls;
  Status status;
  const auto out =
      capture([&] { status = selftest_mode(path, gpus, std::nullopt, SMALL, host_engine_factory({}, &calls)); });
  ASSERT_FALSE(status.ok());
  std::string expected = c.message;
  // Six is the length of {path}; only its first occurrence is replaced.
  if (const auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
  EXPECT_EQ(status.error().chain(), expected);
  // No full hash ran, even in blank_only, where the error already names GPU0's energy variant.
  EXPECT_EQ(calls.hash_full, 0);
}

const std::string H64(64, 'a');
const std::string H128(128, 'b');

INSTANTIATE_TEST_SUITE_P(
    Files, SelftestModeBadFile,
    testing::Values(BadFile{"missing", "", "{path}: No such file or directory (os error 2)"},
                    BadFile{"directory", "", "{path}: Is a directory (os error 21)"},
                    BadFile{"not_utf8", H64 + " " + H128 + " \xff" + H128.substr(1) + "\n",
                            "{path}: stream did not contain valid UTF-8"},
                    BadFile{"two_fields", "\n" + H64 + " " + H128 + "\n", "{path}:2 : expected 3 fields"},
                    BadFile{"four_fields", H64 + " " + H128 + " " + H128 + " 00\n", "{path}:1 : expected 3 fields"},
                    BadFile{"odd_digits", H64 + " " + H128 + " " + H128.substr(1) + "\n", "Odd number of digits"},
                    BadFile{"bad_digit", H64 + " " + H128.substr(0, 5) + "g" + H128.substr(6) + " " + H128 + "\n",
                            "Invalid character 'g' at position 5"},
                    BadFile{"wrong_size", H64.substr(2) + " " + H128 + " " + H128 + "\n",
                            "{path}:1 : expected sizes 32/64/64"},
                    BadFile{"blank_only", "\n  \t\r\n\n", "GPU0 [energy] : selftest ÉCHOUÉ: no vector"}),
    test::ByName());

class VectorPreflight : public test::SimMachine {};

// GPU1 replays the four variants in the expected list, each reporting the vector count.
TEST_F(VectorPreflight, ReplaysEveryCandidateWhateverTheKernelOption) {
  const auto vectors = test::builtin_vectors(2);
  Status status;
  const auto out = capture([&] { status = vector_preflight(1, vectors, SMALL, host_engine_factory()); });
  ASSERT_TRUE(status.ok()) << status.error().chain();
  EXPECT_EQ(lines_starting(out.out, "GPU"),
            (std::vector<std::string>{"GPU1: selftest 2 vectors [energy]", "GPU1: selftest 2 vectors [compact]",
                                      "GPU1: selftest 2 vectors [hb89]", "GPU1: selftest 2 vectors [fast89]"}));
}

// A full-hash fault on vector 0 stops the preflight at the first variant, with its own refusal
// wording rather than the self-test mode's.
TEST_F(VectorPreflight, AFailureRefusesToStart) {
  HostEngineFaults faults;
  faults.bad_full_hash = {0};
  const auto vectors = test::builtin_vectors(2);
  Status status;
  capture([&] { status = vector_preflight(2, vectors, SMALL, host_engine_factory(faults)); });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().chain(),
            "GPU2 [energy]: selftest FAILED — refusing to start: selftest 2 : 1 hash(s) GPU faux");
}

// load_vector_file reports parse errors with the path and line number; x is one field where three
// are expected.
TEST_F(VectorPreflight, LoadsFilesWithThePathAsSourceName) {
  test::TempDir dir;
  const auto good = dir.write("ok.txt", test::vector_text(test::builtin_vectors(2)));
  const auto loaded = load_vector_file(good);
  ASSERT_TRUE(loaded.ok()) << loaded.error().chain();
  EXPECT_EQ(loaded->size(), 2u);
  const auto bad = dir.write("bad.txt", "x\n");
  EXPECT_EQ(load_vector_file(bad).error().chain(), bad + ":1 : expected 3 fields");
}

class Geometry_ : public test::SimMachine {};

// On an 8.6 device whose spec has 3 as its third field, the default is 384×256×2. Each option that
// is set replaces only its own part, and setting all three replaces the whole geometry.
TEST_F(Geometry_, OptionsReplaceOnlyTheirOwnPart) {
  use({{8, 6, 3}});
  const auto plain = selftest_geometry(KernelKind::fast86, 0, {});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, (Geometry{384, 256, 2}));
  const auto threads = selftest_geometry(KernelKind::fast86, 0, GeometryOptions{std::nullopt, 64, std::nullopt});
  EXPECT_EQ(*threads, (Geometry{384, 64, 2}));
  const auto all = selftest_geometry(KernelKind::energy, 0, GeometryOptions{5, 6, 7});
  EXPECT_EQ(*all, (Geometry{5, 6, 7}));
}

// fast86's validation grid matches the self-test default here, and an iters option changes only
// the last part.
TEST_F(Geometry_, Fast86ValidationGeometry) {
  use({{8, 6, 3}});
  EXPECT_EQ(*fast86_validation_geometry(0, {}), (Geometry{384, 256, 2}));
  EXPECT_EQ(*fast86_validation_geometry(0, GeometryOptions{std::nullopt, std::nullopt, 1}), (Geometry{384, 256, 1}));
}

}  // namespace
}  // namespace aza
