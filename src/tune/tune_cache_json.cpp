/*
 * Turns tune.json text into a TuneCache and a TuneCache back into text. Parsing runs
 * nlohmann::json with a callback that watches each entry's keys for repeats, then checks the
 * document's shape. It hands every entry to read_entry, which gathers the seven values into one
 * array, by name or by position, for read_fields to type-check. The first failing entry ends the
 * parse, with its quoted key as context. Writing builds fixed text around json_quoted and
 * json_rate instead of using the library's printer.
 */
#include "tune/tune_cache_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace aza {
namespace {

using nlohmann::json;

// The order read_fields expects and serialise_tune_cache writes; an array entry gives its values
// at these positions.
constexpr std::array<std::string_view, 7> FIELDS = {"variant", "blocks",   "threads", "iters",
                                                    "mhs",     "measured", "version"};

bool is_field(std::string_view name) {
  for (auto field : FIELDS) {
    if (field == name) return true;
  }
  return false;
}

Result<std::string> read_text(const json& value, std::string_view field) {
  if (!value.is_string()) return fail("{}: expected a string, found {}", field, value.type_name());
  return value.get<std::string>();
}

// The library stores non-negative integer literals as unsigned and negative ones as signed, so
// both kinds are range-checked: 4294967295 passes, while -1 and 4294967296 fail as out of range,
// and 3.0 parses as a float and fails as not an integer.
Result<uint32_t> read_count(const json& value, std::string_view field) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n);
    return fail("{}: {} is out of range", field, n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<int64_t>();
    if (n >= 0 && n <= int64_t{std::numeric_limits<uint32_t>::max()}) return static_cast<uint32_t>(n);
    return fail("{}: {} is out of range", field, n);
  }
  return fail("{}: expected an integer, found {}", field, value.type_name());
}

// Integers and floats alike become a double; only the type is checked, not the value.
Result<double> read_rate(const json& value) {
  if (!value.is_number()) return fail("mhs: expected a number, found {}", value.type_name());
  return value.get<double>();
}

// The seven values in field order, whatever the entry's shape.
Result<Tuning> read_fields(const std::array<const json*, 7>& v) {
  // Stops at the first bad value, so the error names the earliest failing field in field order.
  Tuning t;
  auto variant = read_text(*v[0], "variant");
  if (!variant) return std::move(variant).error();
  auto blocks = read_count(*v[1], "blocks");
  if (!blocks) return std::move(blocks).error();
  auto threads = read_count(*v[2], "threads");
  if (!threads) return std::move(threads).error();
  auto iters = read_count(*v[3], "iters");
  if (!iters) return std::move(iters).error();
  auto mhs = read_rate(*v[4]);
  if (!mhs) return std::move(mhs).error();
  auto measured = read_text(*v[5], "measured");
  if (!measured) return std::move(measured).error();
  auto version = read_text(*v[6], "version");
  if (!version) return std::move(version).error();
  return Tuning{std::move(*variant), *blocks, *threads, *iters, *mhs, std::move(*measured), std::move(*version)};
}

// Only the seven names are looked up, so an object's extra members are ignored; an array must hold
// exactly seven values.
Result<Tuning> read_entry(const json& entry) {
  std::array<const json*, 7> values{};
  if (entry.is_object()) {
    for (size_t i = 0; i < FIELDS.size(); ++i) {
      const auto found = entry.find(std::string(FIELDS[i]));
      if (found == entry.end()) return fail("missing field {}", FIELDS[i]);
      values[i] = &*found;
    }
  } else if (entry.is_array()) {
    if (entry.size() != FIELDS.size()) return fail("expected 7 values, found {}", entry.size());
    for (size_t i = 0; i < FIELDS.size(); ++i) values[i] = &entry[i];
  } else {
    return fail("expected an object or an array, found {}", entry.type_name());
  }
  return read_fields(values);
}

}  // namespace

Result<TuneCache> parse_tune_cache(std::string_view text) {
  // The JSON library would skip a byte-order mark; the file format has none,
  // and white space is only space, tab, line feed and carriage return.
  if (text.starts_with("\xEF\xBB\xBF")) return Error("unexpected byte-order mark");

  // The library keeps the last of repeated members silently; a repeated
  // field inside an entry must reject the file, so the entries' own keys are
  // watched while parsing (depth 2 is inside an entry).
  bool entry_is_object = false;
  std::set<std::string> seen;
  std::string repeated;
  // Returns true for every event, so nothing is dropped from the document. An entry's object_start
  // at depth 1 clears `seen`, so each entry is checked on its own.
  const json::parser_callback_t watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::object_start) {
      entry_is_object = true;
      seen.clear();
    } else if (depth == 1 && event == json::parse_event_t::array_start) {
      entry_is_object = false;
    } else if (depth == 2 && event == json::parse_event_t::key && entry_is_object) {
      const auto& key = parsed.get_ref<const std::string&>();
      // Only field names count, so a repeated extra member passes; only the first repeat is kept
      // for the message.
      if (is_field(key) && !seen.insert(key).second && repeated.empty()) repeated = key;
    }
    return true;
  };

  // With exceptions off, bad syntax or text after the object gives a discarded value instead of a
  // throw.
  const json document = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (document.is_discarded()) return Error("not valid JSON");
  if (!document.is_object()) return fail("expected an object, found {}", document.type_name());
  if (!repeated.empty()) return fail("repeated field {}", repeated);

  TuneCache cache;
  // The library's default object is a std::map, so keys are unique and visited in sorted order,
  // and the error names the lowest failing key.
  for (const auto& [key, entry] : document.items()) {
    auto tuning = read_entry(entry);
    // A failing key a|b gives the context: entry "a|b".
    if (!tuning) return std::move(tuning).error().context(fmt::format("entry {}", json_quoted(key)));
    cache.emplace(key, std::move(*tuning));
  }
  return cache;
}

std::string json_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string json_rate(double value) {
  if (!std::isfinite(value)) return "null";
  // Fixed notation without a precision is the shortest plain decimal that
  // round-trips; scientific notation would be shorter for huge rates but is
  // not what the file has ever held.
  std::array<char, 400> buffer{};
  // Large enough for any finite double in fixed notation. For example, 1234.5 gives "1234.5", and
  // 2000 gives "2000", then "2000.0".
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  std::string text(buffer.data(), ec == std::errc{} ? end : buffer.data());
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Written by hand so that field order, indentation and spacing stay fixed. Entries follow the
// map's key order, with a comma before every entry but the first.
std::string serialise_tune_cache(const TuneCache& cache) {
  if (cache.empty()) return "{}";
  std::string out = "{";
  bool first_entry = true;
  for (const auto& [key, t] : cache) {
    if (!first_entry) out += ',';
    first_entry = false;
    out += fmt::format("\n  {}: {{", json_quoted(key));
    out += fmt::format("\n    \"variant\": {},", json_quoted(t.variant));
    out += fmt::format("\n    \"blocks\": {},", t.blocks);
    out += fmt::format("\n    \"threads\": {},", t.threads);
    out += fmt::format("\n    \"iters\": {},", t.iters);
    out += fmt::format("\n    \"mhs\": {},", json_rate(t.mhs));
    out += fmt::format("\n    \"measured\": {},", json_quoted(t.measured));
    out += fmt::format("\n    \"version\": {}", json_quoted(t.version));
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

}  // namespace aza
