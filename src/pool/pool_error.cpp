/*
 * Turns each of the three PoolError kinds into one log line by visiting the variant; pool-supplied
 * text goes through visible_text, or quoted_text for RPC messages.
 */
#include "pool/pool_error.h"

#include <fmt/format.h>

#include "common/shown_text.h"

namespace aza {

std::string pool_error_text(const PoolError& error) {
  struct Text {
    std::string operator()(const PoolError::Network& e) const { return "network: " + visible_text(e.text); }
    std::string operator()(const PoolError::Rpc& e) const {
      return fmt::format("RPC {}: {}", e.code, quoted_text(e.message));
    }
    std::string operator()(const PoolError::UnsignedJob& e) const { return "unsigned job: " + visible_text(e.text); }
  };
  return std::visit(Text{}, error.kind);
}

}  // namespace aza
