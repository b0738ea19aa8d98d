/*
 * Applies one control command to a TestPool: a JSON object whose "action" string picks exactly one
 * pool call. Each argument is checked before that call, so a command that is refused leaves the
 * pool unchanged, and an unknown action is refused too.
 */
#include "testpool/pool_control.h"

#include <string>

namespace aza::testpool {

Status apply_control(TestPool& pool, const nlohmann::json& command) {
  if (!command.is_object()) return fail("a control command is a JSON object");
  const auto action_it = command.find("action");
  if (action_it == command.end() || !action_it->is_string()) return fail("\"action\" is required");
  const std::string action = action_it->get<std::string>();

  if (action == "new_template") {
    pool.roll_template();
    return {};
  }
  if (action == "pause") {
    std::optional<uint64_t> retry;
    // Without "retry_in_ms" the retry stays nullopt and the pause carries no retry hint.
    if (const auto it = command.find("retry_in_ms"); it != command.end()) {
      // is_number_unsigned refuses negative and floating-point numbers, so -5 and 5.5 both fail
      // here.
      if (!it->is_number_unsigned()) return fail("\"retry_in_ms\" must be a non-negative integer");
      retry = it->get<uint64_t>();
    }
    pool.set_paused(true, retry);
    return {};
  }
  if (action == "resume") {
    pool.set_paused(false);
    return {};
  }
  if (action == "difficulty") {
    const auto it = command.find("difficulty");
    // Only an unsigned integer is accepted as the difficulty.
    if (it == command.end() || !it->is_number_unsigned()) {
      return fail("\"difficulty\" must be a positive integer");
    }
    std::optional<WorkerKey> session;
    const auto address = command.find("address");
    const auto worker = command.find("worker");
    // "address" and "worker" come as a pair. {"address": "a"} alone is refused, while leaving both
    // out names no session.
    if (address != command.end() || worker != command.end()) {
      if (address == command.end() || worker == command.end() || !address->is_string() || !worker->is_string()) {
        return fail("\"address\" and \"worker\" go together, as strings");
      }
      session = WorkerKey{address->get<std::string>(), worker->get<std::string>()};
    }
    pool.set_share_difficulty(session, it->get<uint64_t>());
    return {};
  }
  if (action == "fault") {
    auto fault = fault_from_json(command);
    // The error from fault_from_json is returned with "fault" added as context.
    if (!fault) return std::move(fault).error().context("fault");
    pool.add_fault(std::move(*fault));
    return {};
  }
  if (action == "clear_faults") {
    pool.clear_faults();
    return {};
  }
  return fail("unknown action \"{}\"", action);
}

}  // namespace aza::testpool
