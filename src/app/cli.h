// The command line and the options record it fills.
//
// Parsing is CLI11's job; this unit declares the command to it and adds the
// rules CLI11 does not have out of the box: values that begin with '-' only in
// the attached form, flags that refuse a value, plain-decimal integers with
// exact ranges, and a help text listing the options in declaration order.
// The outcome is a value so that tests can exercise help, version and usage
// errors without a subprocess; only `parse_settings` ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "program_version.h"  // PROGRAM_VERSION, shown by -V

namespace CLI {
class App;
class Error;
}  // namespace CLI

namespace aza {

inline constexpr std::string_view COMMAND_NAME = "davedavoz-aza";
inline constexpr std::string_view ABOUT_TEXT =
    "davedavoz-aza — Quantus CUDA miner (QPoW Poseidon2) for the DazoZive bridge";

struct Cli {
  std::string pool;
  bool cpu_spin = false;
  std::string color;
  std::optional<std::string> address;
  std::optional<std::string> worker;
  std::optional<std::vector<int32_t>> gpu_list;  // absent: every GPU
  std::optional<uint32_t> iters;
  std::optional<uint32_t> blocks;
  std::string kernel;
  bool retune = false;
  bool no_autotune = false;
  std::optional<uint32_t> threads;
  std::optional<std::string> selftest;
  std::optional<std::string> vectors;
  uint64_t wait_ms = 0;
  uint64_t stats_every = 0;
  uint64_t throttle_ms = 0;
  uint32_t cap = 0;
  size_t submit_threads = 0;
  size_t submit_queue = 0;
  double hashrate_hint = 0.0;
  std::optional<std::string> dev_address;
  uint64_t dev_fee_period_s = 0;
  bool allow_unsigned_jobs = false;  // accepted for old command lines, read by nothing
  bool require_signed_jobs = false;
};

// The parse ended the run: help or version (status 0, text for standard
// output) or a usage error (status 2, text for standard error).
struct ParseExit {
  int status = 0;
  std::string text;
  bool to_stderr = false;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// Parses a full argument vector (the first word is the program path, whose
// last component names the program in the usage line).
ParseOutcome parse_arguments(const std::vector<std::string>& args);

// The process's own command line: returns the record, or prints the help,
// version or usage error and exits with 0 or 2.
Cli parse_settings(int argc, const char* const* argv);

// Declares the about text, version, help flag and the 25 options on `app`.
// `program` is the name shown in usage lines.
void define_options(CLI::App& app, std::string_view program = COMMAND_NAME);

// The usage-error report for a library error: the error, the usage line of a
// freshly built definition, and the hint to try --help.
std::string format_settings_error(const CLI::Error& error, std::string_view program = COMMAND_NAME);

// The default of an option as the help shows it and as it is parsed
// ("20000" for --wait-ms), or nullopt for options without one. The texts are
// built once, on first use.
std::optional<std::string_view> option_default_text(std::string_view long_name);

}  // namespace aza
