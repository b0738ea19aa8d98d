// The outcome of parsing one setting of the simulation: the value, or what
// was wrong with it, prefixed by the names of the settings it sat in
// ("QTC_SIM_DEVICES: invalid device ..."). The simulation keeps its own small
// type for this so that it depends on nothing of the program it stands under.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace qtc_sim {

class ParseError {
 public:
  explicit ParseError(std::string text) : text_(std::move(text)) {}

  // The same error, said to be about `outer`.
  ParseError context(std::string_view outer) const { return ParseError(fmt::format("{}: {}", outer, text_)); }
  // "outer: ...: what was wrong".
  const std::string& chain() const { return text_; }

 private:
  std::string text_;
};

template <class T>
class [[nodiscard]] Parsed {
 public:
  Parsed(T value) : v_(std::move(value)) {}           // NOLINT(google-explicit-constructor)
  Parsed(ParseError error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return v_.index() == 0; }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const ParseError& error() const& { return std::get<1>(v_); }
  ParseError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, ParseError> v_;
};

// invalid("bad value {}", v): a parse error from a format string.
template <class... Args>
ParseError invalid(fmt::format_string<Args...> format, Args&&... args) {
  return ParseError(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace qtc_sim
