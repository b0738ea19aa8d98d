#include "app/cli.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <variant>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/cli_help.h"
#include "app/cli_options.h"
#include "app/cli_values.h"

namespace aza {
namespace {

constexpr uint64_t U32_MAX = std::numeric_limits<uint32_t>::max();
constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();
constexpr uint64_t SIZE_MAX_VALUE = std::numeric_limits<size_t>::max();

// Checks one value of an option of the given kind; "" when it is fine.
std::string check_value(ValueKind kind, std::string_view value) {
  switch (kind) {
    case ValueKind::Flag:
    case ValueKind::Text: return "";
    case ValueKind::Choice:
      for (std::string_view choice : COLOR_CHOICES) {
        if (value == choice) return "";
      }
      return fmt::format("invalid value '{}' [possible values: auto, always, never]", value);
    case ValueKind::GpuList: {
      auto list = parse_gpu_list(value);
      return list ? "" : list.error().chain();
    }
    case ValueKind::U32:
    case ValueKind::U64:
    case ValueKind::Size: {
      const uint64_t max = kind == ValueKind::U32 ? U32_MAX : kind == ValueKind::U64 ? U64_MAX : SIZE_MAX_VALUE;
      auto number = parse_unsigned_decimal(value, max);
      return number ? "" : number.error().chain();
    }
    case ValueKind::F64: {
      auto number = parse_f64_decimal(value);
      return number ? "" : number.error().chain();
    }
  }
  return "";
}

// The text of a declared default as the help shows it: numbers in their
// shortest decimal form ("0" for the float 0.0).
std::optional<std::string> default_text(const OptionDefault& fallback) {
  if (const auto* text = std::get_if<std::string_view>(&fallback)) return std::string(*text);
  if (const auto* whole = std::get_if<uint64_t>(&fallback)) return fmt::format("{}", *whole);
  if (const auto* real = std::get_if<double>(&fallback)) return fmt::format("{}", *real);
  return std::nullopt;
}

std::string_view last_path_component(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.empty() ? COMMAND_NAME : name;
}

std::string usage_error_text(std::string_view message, std::string_view program) {
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, usage_line(program));
}

ParseExit usage_error(std::string_view message, std::string_view program) {
  return ParseExit{.status = 2, .text = usage_error_text(message, program), .to_stderr = true};
}

// CLI11 takes the next word as a value whatever it looks like, and lets a
// flag take "=value". Both hide mistakes (--pool --retune would mine against
// a pool called "--retune"), so words are normalised here first: every
// option value travels as its own word after the option, a separate value
// may not begin with '-', and a flag may not carry a value at all. Unknown
// words go through unchanged for CLI11 to report.
Result<std::vector<std::string>> normalise_words(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  words.reserve(args.size());
  for (size_t i = 1; i < args.size(); ++i) {
    if (!is_valid_utf8(args[i])) return fail("invalid UTF-8 was detected in one or more arguments");
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (!word.starts_with("--")) {
      words.push_back(word);
      continue;
    }
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const OptionSpec* spec = find_option(name);
    const bool builtin_flag = name == "--help" || name == "--version";
    if (spec == nullptr && !builtin_flag) {
      words.push_back(word);
      continue;
    }
    if (builtin_flag || spec->kind == ValueKind::Flag) {
      if (equals != std::string::npos) {
        return fail("unexpected value '{}' for '{}' found; no more were expected", word.substr(equals + 1), name);
      }
      words.push_back(name);
      continue;
    }
    words.push_back(name);
    if (equals != std::string::npos) {
      words.push_back(word.substr(equals + 1));
    } else if (i + 1 < args.size() && (!args[i + 1].starts_with('-') || args[i + 1] == "-")) {
      words.push_back(args[++i]);
    } else {
      return fail("a value is required for '{} <{}>' but none was supplied", name, spec->value_name);
    }
  }
  return words;
}

const std::vector<std::string>& values_of(const CLI::App& app, const OptionSpec& spec) {
  return app.get_option(std::string(spec.name))->results();
}

// The single value of an option, or its declared default text, or nothing.
std::optional<std::string> text_of(const CLI::App& app, const OptionSpec& spec) {
  const auto& values = values_of(app, spec);
  if (!values.empty()) return values.back();
  if (const auto fallback = option_default_text(spec.name)) return std::string(*fallback);
  return std::nullopt;
}

// Raised when a field cannot be taken from a successful parse; only a
// disagreement between the definition and the record can cause it.
CLI::ConversionError field_error(const OptionSpec& spec, const Error& cause) {
  return CLI::ConversionError(fmt::format("{}: {}", spec.name, cause.chain()));
}

// Takes each field from the parse result by its option's long name; a name
// the table lacks is a disagreement between the definition and the record.
class FieldReader {
 public:
  explicit FieldReader(const CLI::App& app) : app_(app) {}

  bool flag(std::string_view name) { return !values_of(app_, spec(name)).empty(); }

  std::optional<std::string> optional_text(std::string_view name) { return text_of(app_, spec(name)); }

  std::string text(std::string_view name) {
    const OptionSpec& option = spec(name);
    auto value = text_of(app_, option);
    if (!value) throw field_error(option, Error("no value and no default"));
    return *value;
  }

  template <class T>
  std::optional<T> optional_unsigned(std::string_view name, uint64_t max) {
    const OptionSpec& option = spec(name);
    const auto value = text_of(app_, option);
    if (!value) return std::nullopt;
    auto number = parse_unsigned_decimal(*value, max);
    if (!number) throw field_error(option, number.error());
    return static_cast<T>(*number);
  }

  template <class T>
  T unsigned_value(std::string_view name, uint64_t max) {
    auto value = optional_unsigned<T>(name, max);
    if (!value) throw field_error(spec(name), Error("no value and no default"));
    return *value;
  }

  std::optional<std::vector<int32_t>> gpu_list(std::string_view name) {
    const OptionSpec& option = spec(name);
    const auto& values = values_of(app_, option);
    if (values.empty()) return std::nullopt;
    std::vector<int32_t> joined;
    for (const std::string& value : values) {
      auto pieces = parse_gpu_list(value);
      if (!pieces) throw field_error(option, pieces.error());
      joined.insert(joined.end(), pieces->begin(), pieces->end());
    }
    return joined;
  }

  double float_value(std::string_view name) {
    const OptionSpec& option = spec(name);
    const auto value = text_of(app_, option);
    if (!value) throw field_error(option, Error("no value and no default"));
    auto number = parse_f64_decimal(*value);
    if (!number) throw field_error(option, number.error());
    return *number;
  }

 private:
  static const OptionSpec& spec(std::string_view name) {
    const OptionSpec* found = find_option(name);
    if (found == nullptr) throw CLI::ConversionError(fmt::format("{}: not an option of this command", name));
    return *found;
  }

  const CLI::App& app_;
};

Cli take_fields(const CLI::App& app) {
  FieldReader read(app);
  return Cli{
      .pool = read.text("--pool"),
      .cpu_spin = read.flag("--cpu-spin"),
      .color = read.text("--color"),
      .address = read.optional_text("--address"),
      .worker = read.optional_text("--worker"),
      .gpu_list = read.gpu_list("--gpu-list"),
      .iters = read.optional_unsigned<uint32_t>("--iters", U32_MAX),
      .blocks = read.optional_unsigned<uint32_t>("--blocks", U32_MAX),
      .kernel = read.text("--kernel"),
      .retune = read.flag("--retune"),
      .no_autotune = read.flag("--no-autotune"),
      .threads = read.optional_unsigned<uint32_t>("--threads", U32_MAX),
      .selftest = read.optional_text("--selftest"),
      .vectors = read.optional_text("--vectors"),
      .wait_ms = read.unsigned_value<uint64_t>("--wait-ms", U64_MAX),
      .stats_every = read.unsigned_value<uint64_t>("--stats-every", U64_MAX),
      .throttle_ms = read.unsigned_value<uint64_t>("--throttle-ms", U64_MAX),
      .cap = read.unsigned_value<uint32_t>("--cap", U32_MAX),
      .submit_threads = read.unsigned_value<size_t>("--submit-threads", SIZE_MAX_VALUE),
      .submit_queue = read.unsigned_value<size_t>("--submit-queue", SIZE_MAX_VALUE),
      .hashrate_hint = read.float_value("--hashrate-hint"),
      .dev_address = read.optional_text("--dev-address"),
      .dev_fee_period_s = read.unsigned_value<uint64_t>("--dev-fee-period-s", U64_MAX),
      .allow_unsigned_jobs = read.flag("--allow-unsigned-jobs"),
      .require_signed_jobs = read.flag("--require-signed-jobs"),
  };
}

}  // namespace

std::optional<std::string_view> option_default_text(std::string_view long_name) {
  // Kept for the whole process: the help and every parse read the same texts.
  static const std::map<std::string_view, std::string> TEXTS = [] {
    std::map<std::string_view, std::string> texts;
    for (const OptionSpec& spec : option_specs()) {
      if (auto text = default_text(spec.fallback)) texts.emplace(spec.name, std::move(*text));
    }
    return texts;
  }();
  const auto found = TEXTS.find(long_name);
  if (found == TEXTS.end()) return std::nullopt;
  return std::string_view(found->second);
}

void define_options(CLI::App& app, std::string_view program) {
  app.name(std::string(COMMAND_NAME));
  app.description(std::string(ABOUT_TEXT));
  // Unknown words are collected and reported by parse_arguments, first one
  // first; CLI11's own report lists them back to front.
  app.allow_extras(true);
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", fmt::format("{} {}", COMMAND_NAME, PROGRAM_VERSION), "Print version");
  app.formatter(std::make_shared<HelpFormatter>(std::string(program)));
  for (const OptionSpec& spec : option_specs()) {
    std::string names(spec.name);
    if (!spec.alias.empty()) names += "," + std::string(spec.alias);
    CLI::Option* option = nullptr;
    if (spec.kind == ValueKind::Flag) {
      option = app.add_flag(names)->disable_flag_override();
      option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    } else {
      option = app.add_option(names)->type_name(std::string(spec.value_name))->expected(1);
      option->allow_extra_args(false);
      // Only the GPU list may be repeated; its pieces are joined in order.
      option->multi_option_policy(spec.kind == ValueKind::GpuList ? CLI::MultiOptionPolicy::TakeAll
                                                                  : CLI::MultiOptionPolicy::Throw);
      const ValueKind kind = spec.kind;
      option->check(CLI::Validator([kind](std::string& value) { return check_value(kind, value); },
                                   std::string(spec.value_name)));
      if (const auto fallback = option_default_text(spec.name)) option->default_str(std::string(*fallback));
    }
    option->description(std::string(spec.help));
    if (spec.hidden) option->group("");
  }
}

std::string format_settings_error(const CLI::Error& error, std::string_view program) {
  // The usage line depends only on the program name, never on the state the
  // failing parse left behind.
  return usage_error_text(error.what(), program);
}

ParseOutcome parse_arguments(const std::vector<std::string>& args) {
  const std::string program(args.empty() ? COMMAND_NAME : last_path_component(args.front()));
  auto words = normalise_words(args);
  if (!words) return usage_error(words.error().chain(), program);

  CLI::App app;
  define_options(app, program);
  // CLI11 consumes its argument vector from the back.
  std::vector<std::string> reversed(words->rbegin(), words->rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return ParseExit{.status = 0, .text = app.help(), .to_stderr = false};
  } catch (const CLI::CallForVersion& version) {
    return ParseExit{0, fmt::format("{}\n", version.what()), false};
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what(), program);
  }
  for (const std::string& extra : app.remaining()) {
    // A bare "--" ends the options; only what follows it is out of place.
    if (extra != "--") return usage_error(fmt::format("unexpected argument '{}' found", extra), program);
  }
  try {
    return take_fields(app);
  } catch (const CLI::Error& error) {
    return ParseExit{.status = 2, .text = format_settings_error(error, program), .to_stderr = true};
  }
}

Cli parse_settings(int argc, const char* const* argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  ParseOutcome outcome = parse_arguments(args);
  if (auto* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);
  const auto& exit_request = std::get<ParseExit>(outcome);
  std::FILE* stream = exit_request.to_stderr ? stderr : stdout;
  std::fwrite(exit_request.text.data(), 1, exit_request.text.size(), stream);
  std::fflush(stream);
  std::exit(exit_request.status);
}

}  // namespace aza
