#include "pool/value_text.h"

namespace aza {

std::string compact_json(const nlohmann::json& value) {
  // The pool may send strings that are not valid UTF-8; a log line is no
  // reason to fail, so such bytes are shown as U+FFFD.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string value_text(const nlohmann::json& value) {
  std::string text = compact_json(value);
  const size_t first = text.find_first_not_of('"');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

}  // namespace aza
