// The help text: about, usage, then every listed option in declaration order
// with its value name, help, default and possible values, and the help and
// version flags last.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace aza {

class HelpFormatter : public CLI::FormatterBase {
 public:
  explicit HelpFormatter(std::string program) : program_(std::move(program)) {}
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;

 private:
  std::string program_;
};

// "Usage: <program> [OPTIONS]".
std::string usage_line(std::string_view program);

}  // namespace aza
