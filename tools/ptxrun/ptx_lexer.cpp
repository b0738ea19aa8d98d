/*
 * Turns PTX source into a flat token list in a single left-to-right scan. A line counter is
 * carried along and stamped on each token and on each error message. Comments and whitespace are
 * dropped, and integer literals get their value computed. Dotted names such as directives and
 * registers stay whole as one Name token. The list ends with an End token, so a parser can peek
 * past the last real token.
 */
#include "ptx_lexer.h"

#include <cctype>

namespace aza::ptx {

namespace {

bool name_start(char c) {
  // '%' and '.' may start a name, which covers registers and directives, but only '.' may appear
  // after the start. For example, "%tid.x" is one name.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '%' || c == '.';
}
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.'; }

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view s) {
  std::vector<Token> out;
  int32_t line = 1;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // A newline is handled before isspace so that it advances the line counter.
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.substr(i, 2) == "/*") {
      const size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return fail("line {}: unterminated comment", line);
      // Newlines inside a block comment are counted so that later tokens keep their true line
      // numbers.
      for (size_t k = i; k < end; ++k) line += s[k] == '\n';
      i = end + 2;
    } else if (c == '"') {
      // There is no escape handling: a string ends at the next double quote, and its token text
      // excludes both quotes.
      const size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) return fail("line {}: unterminated string", line);
      out.push_back({Token::String, std::string(s.substr(i + 1, end - i - 1)), 0, line});
      i = end + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      uint64_t v = 0;
      if (s.substr(i, 2) == "0x" || s.substr(i, 2) == "0X") {
        j += 2;
        const size_t digits = j;
        while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) {
          const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(s[j])));
          v = v * 16 + static_cast<uint64_t>(h <= '9' ? h - '0' : h - 'a' + 10);
          ++j;
        }
        // "0x" followed by no hex digit is refused rather than read as zero.
        if (j == digits) return fail("line {}: bad hexadecimal literal", line);
      } else if (s.size() > i + 1 && (s[i + 1] == 'f' || s[i + 1] == 'F' || s[i + 1] == 'd' || s[i + 1] == 'D') &&
                 c == '0') {
        // The 0f/0d prefix (either case) marks a hex floating-point literal, which is refused.
        return fail("line {}: floating-point literal not supported", line);
      } else {
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
          v = v * 10 + static_cast<uint64_t>(s[j++] - '0');
        // Digits followed by '.', 'e' or 'E' become a Decimal token with value 0. For example,
        // "9.0" takes the text up to the next character that is neither a letter, a digit nor a
        // dot.
        if (j < s.size() && (s[j] == '.' || s[j] == 'e' || s[j] == 'E')) {
          while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
          out.push_back({Token::Decimal, std::string(s.substr(i, j - i)), 0, line});
          i = j;
          continue;
        }
      }
      // An optional U suffix stays in the token text but not in the value: "16U" has value 16.
      if (j < s.size() && (s[j] == 'U' || s[j] == 'u')) ++j;
      out.push_back({Token::Number, std::string(s.substr(i, j - i)), v, line});
      i = j;
    } else if (name_start(c)) {
      size_t j = i + 1;
      while (j < s.size() && name_char(s[j])) ++j;
      out.push_back({Token::Name, std::string(s.substr(i, j - i)), 0, line});
      i = j;
    } else if (std::string_view("()[]{},;:@!+-<>=|").find(c) != std::string_view::npos) {
      out.push_back({Token::Punct, std::string(1, c), 0, line});
      ++i;
    } else {
      return fail("line {}: unexpected character '{}'", line, c);
    }
  }
  // The End token carries the last line number, so errors at end of input point at the final line.
  out.push_back({Token::End, "", 0, line});
  return out;
}

}  // namespace aza::ptx
