// The table of the command's options: names, value kinds, defaults and help
// texts, in the order the record holds them and the help lists them.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace aza {

enum class ValueKind { Flag, Text, Choice, GpuList, U32, U64, Size, F64 };

struct OptionSpec {
  std::string_view name;        // long form, with its dashes
  std::string_view alias;       // hidden second long form, or empty
  std::string_view value_name;  // empty for flags
  ValueKind kind;
  bool has_default;
  bool hidden;
  std::string_view help;
};

inline constexpr std::array<std::string_view, 3> COLOR_CHOICES = {"auto", "always", "never"};
inline constexpr std::string_view DEFAULT_POOL_URL = "http://127.0.0.1:9412";

std::span<const OptionSpec> option_specs();

// nullptr when the command has no such long option (aliases included).
const OptionSpec* find_option(std::string_view long_name);

}  // namespace aza
