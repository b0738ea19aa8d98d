/*
 * Masks the password in a URL's "user:password@" part, looking only at the authority between "://"
 * (or the start) and the first "/", "?" or "#".
 */
#include "common/url_text.h"

#include <algorithm>

namespace aza {

std::string url_without_password(std::string_view url) {
  const size_t scheme_end = url.find("://");
  // Without "://" the authority is taken to start at byte 0.
  const size_t authority_begin = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  // No path, query or fragment gives npos, which min turns into the URL's end.
  const size_t authority_end = std::min(url.find_first_of("/?#", authority_begin), url.size());
  const std::string_view authority = url.substr(authority_begin, authority_end - authority_begin);
  // The host never holds an "@"; the last one ends the user part.
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  // Only a colon before the "@" marks a password, so "user@host" stays unchanged.
  const size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  const size_t password_begin = authority_begin + colon + 1;
  return std::string(url.substr(0, password_begin)) + "***" + std::string(url.substr(authority_begin + at));
}

}  // namespace aza
