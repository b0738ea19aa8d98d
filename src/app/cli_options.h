// The table of the command's options: names, value kinds, defaults and help
// texts, in the order the record holds them and the help lists them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace aza {

enum class ValueKind { Flag, Text, Choice, GpuList, U32, U64, Size, F64 };

// The defaults of the options that have one. The table declares them to the
// parser and the help; the records filled after start-up (`MiningSettings`)
// start from the same values.
inline constexpr std::string_view DEFAULT_POOL_URL = "http://127.0.0.1:9412";
inline constexpr std::string_view DEFAULT_COLOR = "auto";
inline constexpr std::string_view DEFAULT_KERNEL = "auto";
inline constexpr uint64_t DEFAULT_WAIT_MS = 20'000;
inline constexpr uint64_t DEFAULT_STATS_EVERY_S = 10;
inline constexpr uint64_t DEFAULT_THROTTLE_MS = 0;
inline constexpr uint32_t DEFAULT_CAP = 256;
inline constexpr size_t DEFAULT_SUBMIT_THREADS = 4;
inline constexpr size_t DEFAULT_SUBMIT_QUEUE = 64;
inline constexpr double DEFAULT_HASHRATE_HINT = 0.0;
inline constexpr uint64_t DEFAULT_DEV_FEE_PERIOD_S = 1000;

// An option's default: none (flags and optional values), a text, or a number
// whose text the help shows and the parser reads like a given value.
using OptionDefault = std::variant<std::monostate, std::string_view, uint64_t, double>;

// One row of the table; rows name their fields, and what a row leaves out
// is empty, absent or false.
struct OptionSpec {
  std::string_view name = {};        // long form, with its dashes
  std::string_view alias = {};       // hidden second long form, or empty
  std::string_view value_name = {};  // empty for flags
  ValueKind kind = ValueKind::Flag;
  OptionDefault fallback = {};
  bool hidden = false;  // accepted, not listed by --help
  std::string_view help = {};
};

inline constexpr std::array<std::string_view, 3> COLOR_CHOICES = {"auto", "always", "never"};

std::span<const OptionSpec> option_specs();

// nullptr when the command has no such long option (aliases included).
const OptionSpec* find_option(std::string_view long_name);

}  // namespace aza
