/*
 * Names each fault kind for control requests, builds a Fault from a JSON control object, and keeps
 * a mutex-guarded queue of faults that pool requests consume. fault_from_json reads every optional
 * member before checking any, so when several are wrong the first in its check order is reported,
 * and absent members keep the Fault defaults. FaultList::take scans in insertion order, so an
 * earlier fault shadows a later one for the same method until it wears out or the list is cleared.
 */
#include "testpool/pool_faults.h"

#include <array>
#include <utility>

namespace aza::testpool {

namespace {

// The one table both lookups scan; a new FaultKind needs an entry here and the size raised, or its
// name is rejected as unknown and fault_kind_name gives "?".
constexpr std::array<std::pair<FaultKind, std::string_view>, 8> NAMES{{
    {FaultKind::HttpError, "http_error"},
    {FaultKind::MalformedJson, "malformed_json"},
    {FaultKind::Delay, "delay"},
    {FaultKind::Drop, "drop"},
    {FaultKind::RpcError, "rpc_error"},
    {FaultKind::Result, "result"},
    {FaultKind::BadSignature, "bad_signature"},
    {FaultKind::Unsigned, "unsigned"},
}};

// An absent member yields `fallback`; a present one that nlohmann cannot convert to T, a JSON null
// included, is an error naming the member.
template <class T>
Result<T> optional_member(const nlohmann::json& object, const char* name, T fallback) {
  const auto it = object.find(name);
  if (it == object.end()) return fallback;
  try {
    return it->get<T>();
  } catch (const nlohmann::json::exception&) {
    return fail("member \"{}\" has the wrong type", name);
  }
}

}  // namespace

Result<FaultKind> parse_fault_kind(std::string_view name) {
  for (const auto& [kind, text] : NAMES) {
    if (text == name) return kind;
  }
  return fail("unknown fault kind \"{}\"", name);
}

std::string_view fault_kind_name(FaultKind kind) {
  for (const auto& [k, text] : NAMES) {
    if (k == kind) return text;
  }
  return "?";
}

Result<Fault> fault_from_json(const nlohmann::json& object) {
  if (!object.is_object()) return fail("a fault is a JSON object");
  // An absent "kind" falls back to "", which parse_fault_kind rejects, so the kind is required in
  // practice.
  auto kind_name = optional_member<std::string>(object, "kind", "");
  if (!kind_name) return std::move(kind_name).error();
  auto kind = parse_fault_kind(*kind_name);
  if (!kind) return std::move(kind).error();

  Fault fault;
  fault.kind = *kind;
  auto method = optional_member<std::string>(object, "method", "");
  auto count = optional_member<uint64_t>(object, "count", 0);
  // Status and body fall back to the Fault defaults (503, "service unavailable"); the other
  // members fall back to zero or empty.
  auto status = optional_member<int>(object, "status", fault.http_status);
  auto body = optional_member<std::string>(object, "body", fault.body);
  auto delay = optional_member<uint64_t>(object, "delay_ms", 0);
  auto code = optional_member<int64_t>(object, "code", 0);
  auto message = optional_member<std::string>(object, "message", "");
  if (!method) return std::move(method).error();
  if (!count) return std::move(count).error();
  if (!status) return std::move(status).error();
  if (!body) return std::move(body).error();
  if (!delay) return std::move(delay).error();
  if (!code) return std::move(code).error();
  if (!message) return std::move(message).error();
  fault.method = *method;
  fault.remaining = *count;
  fault.http_status = *status;
  fault.body = *body;
  fault.delay = std::chrono::milliseconds(*delay);
  fault.code = *code;
  fault.message = *message;
  // Any JSON is taken for data and result without a type check; left absent they stay null, which
  // error_reply reads as "no data member".
  if (const auto it = object.find("data"); it != object.end()) fault.data = *it;
  if (const auto it = object.find("result"); it != object.end()) fault.result = *it;
  return fault;
}

void FaultList::add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void FaultList::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultList::take(std::string_view method) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // A fault with an empty method matches every method.
    if (!it->method.empty() && it->method != method) continue;
    Fault chosen = *it;
    // The copy keeps the count from before this use; remaining 0 never wears out. With count 2 the
    // first take leaves 1, the second reaches 0 and erases the entry.
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return chosen;
  }
  return std::nullopt;
}

size_t FaultList::size() const {
  std::lock_guard lock(mutex_);
  return faults_.size();
}

}  // namespace aza::testpool
