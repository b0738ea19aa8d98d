// Error values with a chain of causes.
//
// Every fallible operation returns `Result<T>`; callers add context as the
// error travels up, and only the process entry turns it into output. The
// printed form is "outer: cause: cause", outermost first.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace aza {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Wraps this error as the cause of a new, outer message.
  [[nodiscard]] Error context(std::string outer) const& {
    Error wrapped(std::move(outer));
    wrapped.chain_.insert(wrapped.chain_.end(), chain_.begin(), chain_.end());
    return wrapped;
  }
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }

  // The outermost message alone.
  [[nodiscard]] const std::string& message() const { return chain_.front(); }
  // Outermost first.
  [[nodiscard]] const std::vector<std::string>& causes() const { return chain_; }
  // "outer: cause: cause".
  [[nodiscard]] std::string chain() const {
    std::string out;
    for (const auto& piece : chain_) {
      if (!out.empty()) out += ": ";
      out += piece;
    }
    return out;
  }

 private:
  std::vector<std::string> chain_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  // Adds an outer message when this holds an error.
  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return std::move(std::get<1>(v_)).context(std::move(outer));
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  [[nodiscard]] bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& {
    assert(failed_);
    return error_;
  }
  Error&& error() && {
    assert(failed_);
    return std::move(error_);
  }

  Result context(std::string outer) && {
    if (ok()) return std::move(*this);
    return std::move(error_).context(std::move(outer));
  }

 private:
  Error error_{""};
  bool failed_ = false;
};

using Status = Result<void>;

// Builds an error from a format string: fail("bad value {}", v).
template <class... Args>
[[nodiscard]] Error fail(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace aza

// Prints the whole chain, like "{:#}" of the error libraries the messages were
// first written against.
template <>
struct fmt::formatter<aza::Error> : fmt::formatter<std::string> {
  template <class Context>
  auto format(const aza::Error& error, Context& ctx) const {
    return fmt::formatter<std::string>::format(error.chain(), ctx);
  }
};
