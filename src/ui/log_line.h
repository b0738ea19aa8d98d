// The one writer of log messages on standard output.
//
// With colour off a message goes out exactly as given, so logs piped into
// files stay greppable. With colour on each line gets a dimmed local
// HH:MM:SS stamp and a colour chosen from what the line says, which lets the
// callers write plain text and still get a readable, consistent terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace aza {

// Writes one message. Each output line is a single write under the stdout
// lock, so concurrent loggers never tear a line (a multi-line message may
// interleave with another thread's lines, though).
void log_line(std::string_view text);

// The lines `log_line` writes for `text`, each ending in a line break.
// `stamp` is used only with colour on.
std::vector<std::string> render_log_lines(std::string_view text, bool colour, std::string_view stamp);

// The coloured content of one non-blank line, without stamp or line break.
std::string colour_log_piece(std::string_view piece);

// The local wall-clock time as HH:MM:SS ("00:00:00" if local time is
// unavailable).
std::string local_clock_stamp();

}  // namespace aza
