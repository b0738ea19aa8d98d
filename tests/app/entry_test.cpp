// The parse's exit paths through the real program: streams and statuses.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program_version.h"

namespace {

// Outcome of one run of the program. status stays -1 unless the process exited normally, and out
// and err hold everything it wrote to each stream.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as raw bytes by streaming its buffer into a string.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the built binary through the shell with the given arguments and sends each stream to its
// own file so they can be compared separately. Standard input comes from /dev/null, so the program
// never waits for input.
ProgramRun run_program(const std::string& args) {
  // The process id and test name keep this folder apart from other tests and from test processes
  // running at the same time.
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("aza_entry_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  const std::string command = std::string(AZA_SIM_BINARY) + " " + args + " >" + (dir / "out").string() + " 2>" +
                              (dir / "err").string() + " </dev/null";
  // std::system returns a wait status, not the exit code, so WIFEXITED and WEXITSTATUS unpack it;
  // a run ended by a signal gives -1.
  const int raw = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = slurp(dir / "out");
  run.err = slurp(dir / "err");
  std::filesystem::remove_all(dir);
  return run;
}

TEST(Entry, VersionGoesToStandardOutputWithStatusZero) {
  const ProgramRun run = run_program("-V");
  EXPECT_EQ(run.status, 0);
  // The whole of standard output must be exactly this one line, trailing newline included.
  EXPECT_EQ(run.out, "davedavoz-aza " + std::string(aza::PROGRAM_VERSION) + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(Entry, HelpGoesToStandardOutputWithStatusZero) {
  const ProgramRun run = run_program("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Usage: davedavoz-aza-sim [OPTIONS]"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(Entry, UsageErrorGoesToStandardErrorWithStatusTwo) {
  // Passing --pool twice is a usage error: status 2, nothing on standard output, and an "error: "
  // line on standard error.
  const ProgramRun run = run_program("--pool a --pool b");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("error: ")) << run.err;
}

}  // namespace
