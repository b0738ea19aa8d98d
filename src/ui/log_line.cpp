#include "ui/log_line.h"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "common/unicode_space.h"
#include "ui/color.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {
namespace {

constexpr char ESC = '\x1b';

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_ignoring_ascii_case(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
    size_t i = 0;
    while (i < needle.size() && ascii_lower(haystack[at + i]) == needle[i]) ++i;
    if (i == needle.size()) return true;
  }
  return false;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && contains_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool is_blank(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t len = space_length_at(text, at);
    if (len == 0) return false;
    at += len;
  }
  return true;
}

std::string_view skip_leading_space(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t len = space_length_at(text, at);
    if (len == 0) break;
    at += len;
  }
  return text.substr(at);
}

// Failures must jump out of a scrolling log, whatever the subsystem wrote.
bool reports_failure(std::string_view piece) {
  return contains_ignoring_ascii_case(piece, "failed") || starts_with_ignoring_ascii_case(piece, "error") ||
         contains_ignoring_ascii_case(piece, "mismatch") || contains_ignoring_ascii_case(piece, "refusing");
}

std::string paint_tag(std::string_view tag) {
  if (tag == "[pool]") return paint_styled(tag, COLOR_DIM, false);
  if (tag == "[tune]") return paint_styled(tag, COLOR_ORANGE, false);
  if (tag == "[stats]") return paint_styled(tag, COLOR_FLAME, true);
  return paint_styled(tag, COLOR_ORANGE, true);
}

// "[tag] text : value": the value after the last " : " is what the reader
// looks for, so it stands out.
std::string paint_tagged(std::string_view piece, size_t close) {
  const std::string_view tag = piece.substr(0, close + 1);
  const std::string_view rest = piece.substr(close + 1);
  std::string out = paint_tag(tag);
  if (rest.find(ESC) != std::string_view::npos) {
    out += rest;  // already painted by the caller
  } else if (const size_t sep = rest.rfind(" : "); sep != std::string_view::npos) {
    out += paint_styled(rest.substr(0, sep + 3), COLOR_GREY, false);
    out += paint_styled(rest.substr(sep + 3), COLOR_WHITE, true);
  } else {
    out += paint_styled(rest, COLOR_GREY, false);
  }
  return out;
}

// "  [x] lead-in: detail": indented detail lines show the detail in green.
std::string paint_detail(std::string_view piece, size_t sep) {
  return paint_styled(piece.substr(0, sep), COLOR_GREY, false) + paint_styled(piece.substr(sep), COLOR_GREEN, false);
}

void write_out(std::string_view line) {
  // One write per line under the stream lock; flushing per line keeps the log
  // live when it is piped. Write failures (closed stdout) are dropped: losing
  // log output must never stop the miner.
  flockfile(stdout);
  fwrite_unlocked(line.data(), 1, line.size(), stdout);
  fflush_unlocked(stdout);
  funlockfile(stdout);
}

}  // namespace

std::string colour_log_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == ESC) return std::string(piece);
  if (reports_failure(piece)) return paint_styled(piece, COLOR_RED, true);
  if (skip_leading_space(piece).starts_with("selftest OK") || piece.starts_with("SELFTEST OK")) {
    return paint_styled(piece, COLOR_GREEN, true);
  }
  if (piece.starts_with("  [")) {
    size_t sep = piece.find(" : ");
    if (sep == std::string_view::npos) sep = piece.find(": ");
    if (sep != std::string_view::npos) return paint_detail(piece, sep);
  }
  if (piece.starts_with("[")) {
    if (const size_t close = piece.find(']', 1); close != std::string_view::npos) {
      return paint_tagged(piece, close);
    }
  }
  if (piece.starts_with("GPU")) return paint_styled(piece, COLOR_WHITE, true);
  return paint_styled(piece, COLOR_GREY, false);
}

std::vector<std::string> render_log_lines(std::string_view text, bool colour, std::string_view stamp) {
  std::vector<std::string> lines;
  if (!colour) {
    lines.emplace_back(text).push_back('\n');
    return lines;
  }
  const std::string painted_stamp = paint_styled(stamp, COLOR_DIM, false);
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string_view piece = text.substr(start,
                                               end == std::string_view::npos ? std::string_view::npos : end - start);
    if (is_blank(piece)) {
      lines.emplace_back("\n");
    } else {
      lines.push_back(fmt::format("{} {}\n", painted_stamp, colour_log_piece(piece)));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string local_clock_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return "00:00:00";
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

void log_line(std::string_view text) {
  const bool colour = color_enabled();
  const std::string stamp = colour ? local_clock_stamp() : std::string();
  for (const std::string& line : render_log_lines(text, colour, stamp)) write_out(line);
}

}  // namespace aza
