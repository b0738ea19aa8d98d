// `--selftest` through the real program on simulated GPUs: the GPUs come from
// QTC_SIM_DEVICES, faults from QTC_SIM_FAULTS, and the verdict is the exit
// status with the closing line or the one "error: " line.
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "case_name.h"
#include "common/hex.h"
#include "selftest/embedded_vectors.h"
#include "selftest_test_support.h"

namespace aza {
namespace {

using testing::HasSubstr;

// Outcome of one program run: the exit status when it exited normally, plus the full stdout and
// stderr captured through files.
struct ProgramRun {
  bool exited = false;  // false: killed by a signal (a crash)
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps text in single quotes for the shell and writes each embedded quote as close-quote,
// backslash-quote, reopen, so a'b becomes 'a'\''b'.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SelftestProgram : public testing::Test {
 protected:
  test::TempDir dir;

  // Runs the program through the shell with the simulated devices, and the fault spec when one is
  // given, in its environment. NO_COLOR is removed and --color never is passed. stdin is
  // /dev/null, and both output streams go to fixed files in the temp dir that each run overwrites.
  ProgramRun run(const std::string& devices, const std::vector<std::string>& args, const std::string& faults = "") {
    std::string command = "env -u NO_COLOR QTC_SIM_DEVICES=" + quoted(devices);
    if (!faults.empty()) command += " QTC_SIM_FAULTS=" + quoted(faults);
    command.append(" ").append(quoted(AZA_PROGRAM)).append(" --color never");
    for (const auto& a : args) command.append(" ").append(quoted(a));
    const std::string out = (dir.path() / "out.txt").string();
    const std::string err = (dir.path() / "err.txt").string();
    command.append(" >").append(quoted(out)).append(" 2>").append(quoted(err)).append(" </dev/null");
    // std::system returns a wait status. WIFEXITED tells a normal exit from death by a signal, and
    // only after a normal exit is WEXITSTATUS the program's exit code.
    const int raw = std::system(command.c_str());
    ProgramRun r;
    r.exited = WIFEXITED(raw);
    r.status = r.exited ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  // The four smallest-hash vectors among the first 64 built-in ones.
  std::string small_file() {
    return dir.write("small.txt", test::vector_text(test::smallest(test::builtin_vectors(64), 4)));
  }
};

// Keeps the per-variant header lines: those starting with GPU that also contain a space followed
// by an opening bracket, such as GPU0 [energy] :.
std::vector<std::string> variant_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("GPU", 0) == 0 && line.find(" [") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string> SMALL_GRID{"--blocks", "4", "--threads", "32", "--iters", "2"};

// args is taken by value, so the caller's list is copied and then extended.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(SelftestProgram, EveryCandidateOfThreeGenerationsPassesOnAFileOfOurOwn) {
  const auto r = run("8.6:1,8.9:1,12.0:1", with({"--selftest", small_file()}, SMALL_GRID));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(variant_lines(r.out),
            (std::vector<std::string>{"GPU0 [energy] :", "GPU0 [compact] :", "GPU0 [fast86] :", "GPU1 [energy] :",
                                      "GPU1 [compact] :", "GPU1 [hb89] :", "GPU1 [fast89] :", "GPU2 [energy] :",
                                      "GPU2 [compact] :", "GPU2 [fast120] :", "GPU2 [prime] :"}));
  EXPECT_THAT(r.out, testing::EndsWith("SELFTEST OK on 3 GPUs\n"));
}

// The embedded text itself is written as the file, so the program reads 4096 vectors from it and
// every stage must pass all of them.
TEST_F(SelftestProgram, TheBuiltInSetWrittenToAFilePassesEverywhere) {
  const std::string file = dir.write("builtin.txt", std::string(EMBEDDED_VECTORS));
  const auto r = run("8.6:1,8.9:1,12.0:1", with({"--selftest", file}, SMALL_GRID));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("selftest: 4096 vectors (" + file + ") — kernel V17 + HB89"));
  EXPECT_EQ(variant_lines(r.out).size(), 11u);
  EXPECT_THAT(r.out, HasSubstr("  [3] GPU mining path (midstate+P3+P4): 4096/4096 OK\n"));
  EXPECT_THAT(r.out, testing::EndsWith("SELFTEST OK on 3 GPUs\n"));
}

// With no grid options, the run uses the production default, 128×256×2 on this 8.6 device,
// alongside the fixed 4×32×2 grid.
TEST_F(SelftestProgram, TheDefaultProductionGeometryPasses) {
  const auto r = run("8.6:1", {"--selftest", small_file(), "--kernel", "fast86"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("checks OK (grids 4×32×2 and 128×256×2, all host-rehashed < target)"));
}

struct Forced {
  std::string kernel;
  std::string devices;
};

class ForcedKernel : public SelftestProgram, public testing::WithParamInterface<Forced> {};

// A forced kernel runs alone on GPU 0; this includes fast86 on an 8.9 device.
TEST_P(ForcedKernel, RunsThatVariantAlone) {
  const auto r = run(GetParam().devices, with({"--selftest", small_file(), "--kernel", GetParam().kernel}, SMALL_GRID));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(variant_lines(r.out), (std::vector<std::string>{"GPU0 [" + GetParam().kernel + "] :"}));
  EXPECT_THAT(r.out, testing::EndsWith("SELFTEST OK on 1 GPUs\n"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForcedKernel,
                         testing::Values(Forced{"energy", "8.6:1"}, Forced{"compact", "12.0:1"},
                                         Forced{"hb89", "8.9:1"}, Forced{"fast89", "8.9:1"},
                                         Forced{"fast120", "12.0:1"}, Forced{"fast86", "8.9:1"},
                                         Forced{"prime", "12.0:1"}),
                         [](const auto& info) { return info.param.kernel; });

// Two stored hashes are altered, so the host check in stage 1 already fails 2 of 6. The program
// then exits with status 1 and one error line.
TEST_F(SelftestProgram, AWrongVectorFailsStageOneWithItsCount) {
  auto vectors = test::builtin_vectors(6);
  vectors[4].hash[0] ^= 1;
  vectors[1].hash[63] ^= 1;
  const auto file = dir.write("wrong.txt", test::vector_text(vectors));
  const auto r = run("8.6:1", with({"--selftest", file}, SMALL_GRID));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: GPU0 [energy] : selftest ÉCHOUÉ: selftest 1: 2 vector(s) wrong host-side\n");
  EXPECT_THAT(r.out, HasSubstr("  [1] host qp-poseidon-core 3.1.0       : 4/6 OK  <<< FAILED\n"));
}

// QTC_SIM_FAULTS takes the fault as text. The crash may surface at any of the calls listed by
// crashed_hash_full_errors.
TEST_F(SelftestProgram, ACrashedKernelFailsWithTheEngineError) {
  const auto r = run("8.9:1", with({"--selftest", small_file(), "--kernel", "hb89"}, SMALL_GRID),
                     "cudaLaunchKernel@1=719");
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines;
  for (const std::string& error : test::crashed_hash_full_errors("GPU 0 [hb89]")) {
    lines.push_back("error: GPU0 [hb89] : selftest ÉCHOUÉ: " + error + "\n");
  }
  EXPECT_THAT(r.err, testing::AnyOfArray(lines));
}

// Both the fixed grid and the option grid appear in the output, showing energy passed before
// compact failed in stage four.
TEST_F(SelftestProgram, ThreadsAboveAVariantsBoundFailInStageFour) {
  // energy may use 1024 threads on 12.0 and passes; compact stops at 256.
  const auto r = run("12.0:1", {"--selftest", small_file(), "--threads", "512", "--blocks", "1", "--iters", "1"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: GPU0 [compact] : selftest ÉCHOUÉ: invalid launch geometry for compact\n");
  EXPECT_THAT(r.out, HasSubstr("grids 4×32×2 and 1×512×1, all host-rehashed < target)"));
}

// The --vectors file does not exist, yet the run succeeds, because in selftest mode only the
// --selftest file is read.
TEST_F(SelftestProgram, TheVectorsOptionIsNotReadInSelftestMode) {
  const auto r = run("8.6:1", with({"--selftest", small_file(), "--kernel", "compact", "--vectors",
                                    (dir.path() / "absent.txt").string()},
                                   SMALL_GRID));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;
}

// One bad input: name picks the path as in the file cases, bytes fill the file, and error is the
// expected message.
struct BadInput {
  std::string name;
  std::string bytes;
  std::string error;  // {path}: the file's path
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class SelftestProgramBadInput : public SelftestProgram, public testing::WithParamInterface<BadInput> {};

TEST_P(SelftestProgramBadInput, ExitsWithOneErrorLine) {
  const BadInput& c = GetParam();
  std::string path = (dir.path() / "absent.txt").string();
  if (c.name == "directory")
    path = dir.path().string();
  else if (c.name != "missing")
    path = dir.write("input.txt", c.bytes);
  const auto r = run("8.6:1", with({"--selftest", path}, SMALL_GRID));
  // A run killed by a signal fails here, before the status checks.
  ASSERT_TRUE(r.exited) << "the program crashed";
  EXPECT_EQ(r.status, 1);
  std::string expected = c.error;
  if (const auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
  EXPECT_EQ(r.err, "error: " + expected + "\n");
}

const std::string HDR(64, '0');
const std::string N128(128, '1');

INSTANTIATE_TEST_SUITE_P(
    Files, SelftestProgramBadInput,
    testing::Values(BadInput{"missing", "", "{path}: No such file or directory (os error 2)"},
                    BadInput{"directory", "", "{path}: Is a directory (os error 21)"},
                    BadInput{"not_utf8", HDR + " \xc3\x28" + N128 + "\n", "{path}: stream did not contain valid UTF-8"},
                    BadInput{"one_field", HDR + "\n", "{path}:1 : expected 3 fields"},
                    BadInput{"four_fields", "\r\n" + HDR + " " + N128 + " " + N128 + " " + HDR + "\r\n",
                             "{path}:2 : expected 3 fields"},
                    BadInput{"odd_hex", HDR + "0 " + N128 + " " + N128, "Odd number of digits"},
                    BadInput{"bad_hex", HDR + " " + N128 + " " + N128.substr(0, 127) + "z",
                             "Invalid character 'z' at position 127"},
                    BadInput{"wrong_sizes", HDR + " " + N128 + " " + HDR, "{path}:1 : expected sizes 32/64/64"},
                    BadInput{"empty", "", "GPU0 [energy] : selftest ÉCHOUÉ: no vector"}),
    test::ByName());

}  // namespace
}  // namespace aza
