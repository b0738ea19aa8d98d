#include "e2e_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace aza::e2e {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::map<std::string, std::string> base_environment(const fs::path& work) {
  std::map<std::string, std::string> env;
  for (const char* keep : {"PATH", "HOME", "LANG", "LC_ALL"}) {
    if (const char* value = std::getenv(keep)) env[keep] = value;
  }
  env["NO_COLOR"] = "1";
  env["XDG_CONFIG_HOME"] = (work / "config").string();
  return env;
}

}  // namespace

TempDir::TempDir(const std::string& tag) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? info->name() : "suite";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  path_ = fs::temp_directory_path() / ("aza_e2e_" + tag + "_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

PoolOnLoopback::PoolOnLoopback(testpool::TestPoolConfig config) {
  config.host = "127.0.0.1";
  config.port = 0;
  auto created = testpool::TestPool::create(std::move(config));
  if (!created) throw std::runtime_error(created.error().chain());
  pool_ = std::move(created).value();
  server_ = std::make_unique<testpool::PoolServer>(*pool_);
  auto port = server_->start("127.0.0.1", 0);
  if (!port) throw std::runtime_error(port.error().chain());
}

PoolOnLoopback::~PoolOnLoopback() {
  pool_->shutdown();
  server_->stop();
}

MinerProcess::MinerProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const fs::path& work)
    : out_path_(work / "stdout"), err_path_(work / "stderr") {
  auto full_env = base_environment(work);
  for (const auto& [name, value] : env) full_env[name] = value;
  std::vector<std::string> env_text;
  for (const auto& [name, value] : full_env) env_text.push_back(std::string(name).append("=").append(value));
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child starts from the default signal dispositions and mask, whatever
  // the test runner changed in this process.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
  }
}

MinerProcess::~MinerProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
}

std::string MinerProcess::out() const { return slurp(out_path_); }
std::string MinerProcess::err() const { return slurp(err_path_); }

bool MinerProcess::wait_for_out(const std::function<bool(const std::string&)>& ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (ready(out())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (pid_ > 0 && !status_) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = ExitStatus{WIFEXITED(raw), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
        return ready(out());
      }
    }
    std::this_thread::sleep_for(25ms);
  }
}

bool MinerProcess::wait_for_text(const std::string& text, std::chrono::milliseconds limit) {
  return wait_for_out([&](const std::string& out) { return out.find(text) != std::string::npos; }, limit);
}

bool MinerProcess::wait_for_text_after(const std::string& text, size_t from, std::chrono::milliseconds limit) {
  return wait_for_out(
      [&](const std::string& out) { return out.size() > from && out.find(text, from) != std::string::npos; }, limit);
}

void MinerProcess::interrupt() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGINT);
}

void MinerProcess::terminate() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
}

ExitStatus MinerProcess::wait_exit(std::chrono::milliseconds limit) {
  if (status_) return *status_;
  if (pid_ <= 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = ExitStatus{WIFEXITED(raw), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
      return *status_;
    }
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

Finished run_to_end(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const fs::path& work,
                    std::chrono::milliseconds limit) {
  MinerProcess process(program, args, env, work);
  Finished done;
  done.status = process.wait_exit(limit);
  done.out = process.out();
  done.err = process.err();
  return done;
}

size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::optional<uint64_t> number_after(const std::string& text, const std::string& line_start, const std::string& label) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(line_start)) continue;
    const auto at = line.find(label);
    if (at == std::string::npos) return std::nullopt;
    try {
      return std::stoull(line.substr(at + label.size()));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace aza::e2e
