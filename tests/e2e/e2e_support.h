// Running the real miner program against a test pool on loopback.
//
// The pool lives in the test process (an ephemeral port, its accounting read
// directly); the miner is a child process whose standard output and error go
// to files that the test polls. Every wait is bounded, and a child still
// alive when its `MinerProcess` goes away is killed, so a hung miner fails
// its test instead of hanging the suite.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testpool/pool_server.h"
#include "testpool/test_pool.h"

namespace aza::e2e {

using namespace std::chrono_literals;

inline constexpr std::chrono::seconds DEFAULT_WAIT{20};

// A scratch folder removed with its contents at the end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The test pool served over HTTP on 127.0.0.1 and a free port.
class PoolOnLoopback {
 public:
  explicit PoolOnLoopback(testpool::TestPoolConfig config = {});
  ~PoolOnLoopback();
  [[nodiscard]] testpool::TestPool& pool() { return *pool_; }
  [[nodiscard]] std::string url() const { return server_->url(); }

 private:
  std::unique_ptr<testpool::TestPool> pool_;
  std::unique_ptr<testpool::PoolServer> server_;
};

struct ExitStatus {
  bool exited = false;  // false: killed by a signal or still running at the deadline
  int code = -1;
};

class MinerProcess {
 public:
  // Starts `program` with `args`; `env` is added to (or replaces entries of)
  // a clean environment that keeps PATH and HOME, sets NO_COLOR and points
  // XDG_CONFIG_HOME into `work` so no test touches a real tune cache.
  MinerProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& work);
  ~MinerProcess();
  MinerProcess(const MinerProcess&) = delete;
  MinerProcess& operator=(const MinerProcess&) = delete;

  [[nodiscard]] std::string out() const;
  [[nodiscard]] std::string err() const;

  // Polls standard output until `ready` holds on it; false at the deadline.
  bool wait_for_out(const std::function<bool(const std::string&)>& ready,
                    std::chrono::milliseconds limit = DEFAULT_WAIT);
  bool wait_for_text(const std::string& text, std::chrono::milliseconds limit = DEFAULT_WAIT);
  // Waits until `text` appears after the byte offset `from`.
  bool wait_for_text_after(const std::string& text, size_t from, std::chrono::milliseconds limit = DEFAULT_WAIT);

  [[nodiscard]] pid_t pid() const { return pid_; }
  void interrupt();
  void terminate();
  ExitStatus wait_exit(std::chrono::milliseconds limit = DEFAULT_WAIT);

 private:
  pid_t pid_ = -1;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  std::optional<ExitStatus> status_;
};

// Runs a program to its end (bounded) and returns its exit and outputs.
struct Finished {
  ExitStatus status;
  std::string out;
  std::string err;
};
Finished run_to_end(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::filesystem::path& work,
                    std::chrono::milliseconds limit = DEFAULT_WAIT);

// Number of non-overlapping occurrences of `needle`.
size_t count_of(const std::string& haystack, const std::string& needle);

// The lines of `text` that contain `needle`.
std::vector<std::string> lines_with(const std::string& text, const std::string& needle);

// The number after `label` in the first line starting with `line_start`
// ("summary:", "accepted "), or none.
std::optional<uint64_t> number_after(const std::string& text, const std::string& line_start, const std::string& label);

}  // namespace aza::e2e
