#include "pool/json_read.h"

#include <exception>

namespace aza {
namespace {

// Thrown from the parser callback to stop at the first level too deep; the
// parser unwinds cleanly and nothing deeper is ever built.
struct TooDeep {};

}  // namespace

Result<nlohmann::json> read_json(std::string_view text) {
  const nlohmann::json::parser_callback_t guard = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        static_cast<size_t>(depth) >= JSON_MAX_DEPTH) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), guard);
  } catch (const TooDeep&) {
    return fail("nesting deeper than {} levels", JSON_MAX_DEPTH);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
}

}  // namespace aza
