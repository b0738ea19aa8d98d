/*
 * Builds the --help text by walking the options declared on a CLI11 app and matching each one to
 * its table row by its first long name, to get the value name, help, choices and default. The help
 * and version flags are appended last. Each entry is a names line indented two spaces, then its
 * text indented ten.
 */
#include "app/cli_help.h"

#include <fmt/format.h>

#include "app/cli.h"
#include "app/cli_options.h"

namespace aza {
namespace {

std::string describe(const OptionSpec& spec) {
  std::string text(spec.help);
  if (spec.kind == ValueKind::Choice) {
    text += " [possible values: ";
    for (size_t i = 0; i < COLOR_CHOICES.size(); ++i) {
      if (i > 0) text += ", ";
      text += COLOR_CHOICES[i];
    }
    text += "]";
  }
  // For --wait-ms this appends " [default: 20000]"; options without a default text get nothing
  // added.
  if (const auto value = option_default_text(spec.name)) text += fmt::format(" [default: {}]", *value);
  return text;
}

void add_entry(std::string& out, std::string_view names, std::string_view text) {
  out += fmt::format("  {}\n          {}\n", names, text);
}

}  // namespace

std::string usage_line(std::string_view program) { return fmt::format("Usage: {} [OPTIONS]", program); }

std::string HelpFormatter::make_help(const CLI::App* app, std::string /*name*/, CLI::AppFormatMode /*mode*/) const {
  std::string out = fmt::format("{}\n\n{}\n\nOptions:\n", app->get_description(), usage_line(program_));
  // The options come from the definition itself, so what --help shows is
  // exactly what the parser accepts; hidden ones carry an empty group.
  for (const CLI::Option* option : app->get_options()) {
    if (option == app->get_help_ptr() || option == app->get_version_ptr()) continue;
    // define_options gives hidden rows an empty group, so --allow-unsigned-jobs is skipped here
    // while it is still parsed.
    if (option->get_group().empty() || option->get_lnames().empty()) continue;
    const std::string name = "--" + option->get_lnames().front();
    const OptionSpec* spec = find_option(name);
    if (spec == nullptr) continue;
    // Flags have no value name and show bare, as "    --retune".
    const std::string names = spec->value_name.empty() ? fmt::format("    {}", name)
                                                       : fmt::format("    {} <{}>", name, spec->value_name);
    add_entry(out, names, describe(*spec));
  }
  if (const CLI::Option* help = app->get_help_ptr()) add_entry(out, "-h, --help", help->get_description());
  if (const CLI::Option* version = app->get_version_ptr()) {
    add_entry(out, "-V, --version", version->get_description());
  }
  return out;
}

}  // namespace aza
