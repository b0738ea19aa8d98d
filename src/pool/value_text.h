// How JSON values from the pool are shown in log lines.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace aza {

// Compact JSON text of the value (object members sorted) with every leading
// and trailing double quote removed: the string "12.5" and the number 12.5
// both show as 12.5, null as null. Invalid UTF-8 inside strings is shown as
// U+FFFD instead of failing, since these texts only ever reach a log line.
std::string value_text(const nlohmann::json& value);

// Compact JSON text of the value with its quotes kept, same UTF-8 rule.
std::string compact_json(const nlohmann::json& value);

}  // namespace aza
