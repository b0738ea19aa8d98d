// A URL as the log may show it.
#pragma once

#include <string>
#include <string_view>

namespace aza {

// `url` with the password of its "user:password@" part replaced by "***";
// unchanged when it carries none. The log and the banner end up in support
// tickets and screenshots, the pool password must not.
std::string url_without_password(std::string_view url);

}  // namespace aza
