/*
 * An in-process pool answering JSON-RPC bodies: handle parses a request, lets a queued fault
 * replace or delay the answer, then dispatches to get_template or submit_work. Templates, retired
 * templates, per-worker sessions and accounts, recent requests and the pause flag all sit under
 * one mutex. changed_ wakes long polls whenever a template rolls, difficulty or pause changes, or
 * shutdown begins. A job id is the template's base id plus "#difficulty", recorded on that
 * template so a submission is checked against the difficulty it was issued at, and retired
 * templates are kept so late shares can still be judged.
 */
#include "testpool/test_pool.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "common/hex.h"
#include "pow/poseidon2.h"
#include "pow/target.h"

namespace aza::testpool {

namespace {

using nlohmann::json;

// Only the newest 8 retired templates can be found; a job id from an older one is stale whatever
// late_window says.
constexpr size_t RETIRED_KEPT = 8;
// Only the newest 256 template requests are kept for template_requests and the stats.
constexpr size_t REQUESTS_KEPT = 256;

// A mixing step; fed its own output as running state it yields the mining hash bytes, so the same
// seed and sequence always give the same hash.
uint64_t splitmix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The id is echoed as given, null included when the request had none.
std::string envelope(const json& id, const char* member, json value) {
  json out = {{"id", id}, {"jsonrpc", "2.0"}};
  out[member] = std::move(value);
  return out.dump();
}

RpcReply result_reply(const json& id, json result) { return RpcReply{200, envelope(id, "result", std::move(result))}; }

// A null `data` leaves the "data" member out.
RpcReply error_reply(const json& id, int64_t code, std::string_view message, const json& data = nullptr) {
  json error = {{"code", code}, {"message", message}};
  if (!data.is_null()) error["data"] = data;
  return RpcReply{200, envelope(id, "error", std::move(error))};
}

// Faults that replace the answer entirely, whatever the method.
std::optional<RpcReply> answer_from_fault(const Fault& fault, const json& id) {
  // Delay, BadSignature and Unsigned yield nothing here: they alter the normal answer instead,
  // Delay by the sleep in handle and the signature kinds in template_result_locked.
  switch (fault.kind) {
    case FaultKind::HttpError: return RpcReply{fault.http_status, fault.body, "text/plain"};
    case FaultKind::MalformedJson: return RpcReply{200, R"({"jsonrpc":"2.0","result":{"job_id":)"};
    case FaultKind::Drop: return RpcReply{200, envelope(id, "result", nullptr), "application/json", true};
    case FaultKind::RpcError: return error_reply(id, fault.code, fault.message, fault.data);
    case FaultKind::Result: return result_reply(id, fault.result);
    case FaultKind::Delay:
    case FaultKind::BadSignature:
    case FaultKind::Unsigned: break;
  }
  return std::nullopt;
}

// A member that is present but not a string counts as missing.
std::optional<std::string> string_member(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The signer is made before the pool, so a bad seed returns its error and no pool is built.
Result<std::unique_ptr<TestPool>> TestPool::create(TestPoolConfig config) {
  std::optional<JobSigner> signer;
  if (config.signing_seed_hex) {
    auto made = JobSigner::from_seed(*config.signing_seed_hex);
    if (!made) return std::move(made).error();
    signer = std::move(*made);
  }
  std::unique_ptr<TestPool> pool(new TestPool(std::move(config)));
  pool->signer_ = std::move(signer);
  return pool;
}

// A share difficulty of 0 becomes 1; the first roll here gives current_ sequence 1, so a template
// always exists.
TestPool::TestPool(TestPoolConfig config)
    : config_(std::move(config)), default_difficulty_(std::max<uint64_t>(1, config_.share_difficulty)) {
  std::lock_guard lock(mutex_);
  roll_locked(Clock::now());
}

TestPool::~TestPool() { shutdown(); }

void TestPool::roll_locked(Clock::time_point now) {
  // The first roll has only the default-built current_ and retires nothing.
  if (rolled_ > 0) {
    current_.retired_at = now;
    retired_.push_back(std::move(current_));
    while (retired_.size() > RETIRED_KEPT) retired_.pop_front();
  }
  const uint64_t seq = ++rolled_;
  Template next;
  next.seq = seq;
  // Sequence 3 with an empty tail gives "tpl3"; the height of sequence 1 is first_height.
  next.base_id = fmt::format("tpl{}{}", seq, config_.job_id_tail);
  next.height = config_.first_height + seq - 1;
  next.created_at = now;
  uint64_t state = config_.seed ^ (seq * 0x100000001b3ULL);
  // Each mixing step fills 8 bytes, lowest byte first: byte b takes bits 8b to 8b+7 of the state.
  for (size_t i = 0; i < next.mining_hash.size(); i += 8) {
    state = splitmix64(state);
    for (size_t b = 0; b < 8; ++b) next.mining_hash[i + b] = static_cast<uint8_t>(state >> (8 * b));
  }
  current_ = std::move(next);
  // Wakes long polls, whose held job id no longer matches the new template.
  changed_.notify_all();
}

std::optional<TestPool::Clock::time_point> TestPool::next_roll_locked() const {
  // An interval of zero or less turns timed rolls off.
  if (config_.template_interval.count() <= 0) return std::nullopt;
  return current_.created_at + config_.template_interval;
}

void TestPool::roll_if_due_locked(Clock::time_point now) {
  const auto due = next_roll_locked();
  if (due && now >= *due) roll_locked(now);
}

TestPool::Session& TestPool::session_locked(const WorkerKey& key) {
  auto it = sessions_.find(key);
  if (it == sessions_.end()) {
    Session session;
    // Distinct per session and easy to recognise in a nonce.
    const uint32_t prefix = 0xa5000000u | static_cast<uint32_t>(sessions_.size() + 1);
    for (size_t b = 0; b < 4; ++b) session.nonce_prefix[b] = static_cast<uint8_t>(prefix >> (24 - 8 * b));
    session.difficulty = default_difficulty_;
    it = sessions_.emplace(key, session).first;
  }
  return it->second;
}

// For example "tpl3#50"; a difficulty change gives a new job id and so ends a long poll on the old
// one.
std::string TestPool::job_id_locked(const Session& session) const {
  return fmt::format("{}#{}", current_.base_id, session.difficulty);
}

TestPool::Template* TestPool::find_template_locked(std::string_view base_id) {
  if (current_.base_id == base_id) return &current_;
  for (auto& old : retired_) {
    if (old.base_id == base_id) return &old;
  }
  return nullptr;
}

json TestPool::template_result_locked(const WorkerKey& key, const Session& session, const std::optional<Fault>& fault) {
  const std::string job_id = job_id_locked(session);
  // Records which difficulty this job id was issued at, for submit_work to check against.
  current_.issued[job_id] = session.difficulty;
  const Target share_target = target_for_difficulty(session.difficulty);
  // Taking the larger difficulty keeps the block target never easier than the share target.
  const Target block_target = target_for_difficulty(std::max(config_.block_difficulty, session.difficulty));
  json result = {
      {"block_target", hex_encode(block_target)},
      {"height", current_.height},
      {"job_id", job_id},
      {"mining_hash", hex_encode(current_.mining_hash)},
      {"net_difficulty", config_.text_tail.empty()
                             ? json(config_.block_difficulty)
                             : json(fmt::format("{}{}", config_.block_difficulty, config_.text_tail))},
      {"nonce_prefix", hex_encode(session.nonce_prefix)},
      {"share_difficulty", session.difficulty},
      {"share_target", hex_encode(share_target)},
  };
  // Without a signer neither signature fault changes the answer; Unsigned drops the signature,
  // BadSignature signs and then spoils it.
  const bool leave_unsigned = fault && fault->kind == FaultKind::Unsigned;
  if (signer_ && !leave_unsigned) {
    SignedFields fields{current_.mining_hash, share_target, block_target, session.nonce_prefix, job_id, key.first};
    std::string sig = signer_->sign_hex(fields);
    if (fault && fault->kind == FaultKind::BadSignature) {
      // Flip the low bit of the last digit: still 128 hex digits, wrong value.
      sig.back() = sig.back() == '0' ? '1' : '0';
    }
    result["sig"] = sig;
    result["sig_alg"] = SIGNATURE_SCHEME;
  }
  return result;
}

RpcReply TestPool::handle(std::string_view body) {
  json request;
  try {
    request = json::parse(body);
  } catch (const json::exception& e) {
    // A body that is not JSON has no id to echo, so the reply carries null.
    return error_reply(nullptr, ERR_PARSE, "parse error", e.what());
  }
  // The id is null when absent or when the request is not an object.
  const json id = request.is_object() && request.contains("id") ? request["id"] : json(nullptr);
  const auto method = request.is_object() ? string_member(request, "method") : std::nullopt;
  if (!method) return error_reply(id, ERR_INVALID_REQUEST, "invalid request");

  // The fault is taken before the method is known to exist, so a fault for every method is also
  // used up by unknown methods.
  std::optional<Fault> fault = faults_.take(*method);
  if (fault) {
    // Waits on changed_ with the mutex released; only shutdown cuts the delay short.
    if (fault->kind == FaultKind::Delay) interruptible_sleep(fault->delay);
    if (auto replaced = answer_from_fault(*fault, id)) return *replaced;
  }
  // Missing params become an empty object; params of any other non-object type are rejected by
  // each method.
  const json params = request.value("params", json::object());
  if (*method == "quantus_getBlockTemplate") return get_template(id, params, fault);
  if (*method == "quantus_submitWork") return submit_work(id, params);
  return error_reply(id, ERR_NO_METHOD, "method not found");
}

RpcReply TestPool::get_template(const json& id, const json& params, const std::optional<Fault>& fault) {
  if (!params.is_object()) return error_reply(id, ERR_INVALID_PARAMS, "params must be an object");
  const auto address = string_member(params, "address");
  const auto worker = string_member(params, "worker");
  if (!address || !worker) return error_reply(id, ERR_INVALID_PARAMS, "address and worker are required");

  TemplateRequest seen;
  seen.address = *address;
  seen.worker = *worker;
  seen.current_job_id = string_member(params, "current_job_id");
  // Only an unsigned integer counts; a negative or fractional wait is ignored and the answer is
  // immediate.
  if (const auto it = params.find("wait_ms"); it != params.end() && it->is_number_unsigned()) {
    seen.wait_ms = it->get<uint64_t>();
  }
  if (const auto it = params.find("hashrate"); it != params.end() && it->is_number()) {
    seen.hashrate = it->get<double>();
  }
  seen.at = Clock::now();

  const WorkerKey key{*address, *worker};
  // Held through the loop; wait_until releases it while waiting.
  std::unique_lock lock(mutex_);
  requests_.push_back(seen);
  while (requests_.size() > REQUESTS_KEPT) requests_.pop_front();
  WorkerAccount& account = accounts_[key];
  if (seen.hashrate) account.last_hashrate = seen.hashrate;
  Session& session = session_locked(key);

  // The wait is capped by max_long_poll: wait_ms 60000 with a 30 s cap waits at most 30 s, and a 0
  // ms cap answers at once.
  const auto wait = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(seen.wait_ms.value_or(0)),
                                                        config_.max_long_poll);
  const auto deadline = seen.at + wait;
  for (;;) {
    const auto now = Clock::now();
    roll_if_due_locked(now);
    // Pause wins over everything, so a paused pool answers no-job at once.
    if (paused_) break;
    // A long poll answers at once when the session's job is not the one the
    // miner holds, else when it changes or the wait is over.
    if (!seen.current_job_id || *seen.current_job_id != job_id_locked(session)) break;
    if (now >= deadline || shutting_down_) break;
    auto until = deadline;
    // Waking at the earlier of the deadline and the next timed roll lets that roll end the poll
    // with no other traffic.
    if (const auto roll = next_roll_locked()) until = std::min(until, *roll);
    changed_.wait_until(lock, until);
  }
  if (paused_) {
    account.no_job += 1;
    json data = nullptr;
    // retry_in_ms goes into data only when set; otherwise there is no data member.
    if (retry_in_ms_) data = json{{"retry_in_ms", *retry_in_ms_}};
    return error_reply(id, ERR_NO_JOB, "no job available", data);
  }
  account.templates += 1;
  return result_reply(id, template_result_locked(key, session, fault));
}

// Checks run in order: nonce format, stale job, unknown variant, foreign prefix, duplicate,
// difficulty; stale and duplicate answers are not counted as rejected.
RpcReply TestPool::submit_work(const json& id, const json& params) {
  if (!params.is_object()) return error_reply(id, ERR_INVALID_PARAMS, "params must be an object");
  const auto address = string_member(params, "address");
  const auto worker = string_member(params, "worker");
  const auto job_id = string_member(params, "job_id");
  const auto nonce_hex = string_member(params, "nonce");
  if (!address || !worker || !job_id || !nonce_hex) {
    return error_reply(id, ERR_INVALID_PARAMS, "address, job_id, nonce and worker are required");
  }
  const WorkerKey key{*address, *worker};
  std::array<uint8_t, 64> nonce{};
  // The nonce is decoded before taking the lock; any length but 128 hex digits fails.
  const bool nonce_ok = nonce_hex->size() == 128 && hex_decode_into(*nonce_hex, nonce).ok();

  std::unique_lock lock(mutex_);
  const auto now = Clock::now();
  roll_if_due_locked(now);
  WorkerAccount& account = accounts_[key];
  // Every submission counts, whatever its outcome.
  account.submissions += 1;
  auto reject = [&](int64_t code, std::string_view message, const json& data = nullptr) {
    account.rejected += 1;
    return error_reply(id, code, message, data);
  };
  if (!nonce_ok) return reject(ERR_INVALID_PARAMS, "nonce must be 128 hex digits");

  // The base id is the text before the first '#', or the whole id when there is none.
  const std::string_view base = std::string_view(*job_id).substr(0, job_id->find('#'));
  Template* tpl = find_template_locked(base);
  const bool late = tpl != nullptr && tpl != &current_;
  // The current template is never stale; a retired one is stale once late_window has passed since
  // it retired, and an unknown one always is.
  if (tpl == nullptr || (late && now - tpl->retired_at > config_.late_window)) {
    account.stale += 1;
    return error_reply(id, ERR_STALE, "stale job" + config_.text_tail, json{{"job_id", *job_id}});
  }
  const auto issued = tpl->issued.find(*job_id);
  // The full job id, difficulty suffix included, must be one issued for that template, so an
  // edited suffix is refused.
  if (issued == tpl->issued.end()) return reject(ERR_UNKNOWN_VARIANT, "job id never issued");
  const auto session = sessions_.find(key);
  // The first four nonce bytes must equal the prefix of the submitting address and worker's own
  // session.
  if (session == sessions_.end() ||
      !std::equal(session->second.nonce_prefix.begin(), session->second.nonce_prefix.end(), nonce.begin())) {
    return reject(ERR_FOREIGN_PREFIX, "nonce prefix not assigned to this worker");
  }
  // Duplicates are per template, and only nonces that met their target were recorded.
  if (tpl->accepted_nonces.contains(nonce)) {
    account.duplicates += 1;
    return error_reply(id, ERR_DUPLICATE, "duplicate share");
  }

  PowInput input{};
  // The proof-of-work input is the 32-byte mining hash followed by the 64-byte nonce.
  std::copy(tpl->mining_hash.begin(), tpl->mining_hash.end(), input.begin());
  std::copy(nonce.begin(), nonce.end(), input.begin() + 32);
  const Hash512 hash = poseidon2_hash(input);
  // Checked against the difficulty at issue, not the session's current one.
  const uint64_t difficulty = issued->second;
  if (!meets_target(hash, target_for_difficulty(difficulty))) {
    return reject(ERR_LOW_DIFFICULTY, "low difficulty share",
                  json{{"hash", hex_encode(std::span(hash).first(12))}, {"share_difficulty", difficulty}});
  }
  tpl->accepted_nonces.insert(nonce);
  // The block check uses the larger of the block and issued difficulties, matching the block
  // target sent.
  const bool block = meets_target(hash, target_for_difficulty(std::max(config_.block_difficulty, difficulty)));
  std::string status = "share";
  // Lateness wins: a late share that meets the block target counts as late, not as a block.
  if (late) {
    status = "late";
    account.late += 1;
  } else if (block) {
    status = "block";
    account.blocks += 1;
  } else {
    account.shares += 1;
  }
  // The reported difficulty is the session's current one, which may differ from the one this share
  // was judged at.
  const json result = {{"share_difficulty", session->second.difficulty}, {"status", status + config_.text_tail}};
  // Only a block on the current template rolls a new one.
  if (block && !late && config_.new_template_on_block) roll_locked(now);
  return result_reply(id, result);
}

void TestPool::interruptible_sleep(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // The predicate makes other notifications resume the wait; only shutdown ends it early.
  changed_.wait_for(lock, delay, [this] { return shutting_down_; });
}

void TestPool::roll_template() {
  std::lock_guard lock(mutex_);
  roll_locked(Clock::now());
}

void TestPool::set_paused(bool paused, std::optional<uint64_t> retry_in_ms) {
  std::lock_guard lock(mutex_);
  paused_ = paused;
  retry_in_ms_ = retry_in_ms;
  // Paused long polls wake and answer no-job at once.
  changed_.notify_all();
}

void TestPool::set_share_difficulty(std::optional<WorkerKey> session, uint64_t difficulty) {
  // Difficulty 0 becomes 1.
  difficulty = std::max<uint64_t>(1, difficulty);
  std::lock_guard lock(mutex_);
  // A named session is created if new; otherwise the default for future sessions and every
  // existing session change.
  if (session) {
    session_locked(*session).difficulty = difficulty;
  } else {
    default_difficulty_ = difficulty;
    for (auto& [key, s] : sessions_) s.difficulty = difficulty;
  }
  changed_.notify_all();
}

void TestPool::add_fault(Fault fault) { faults_.add(std::move(fault)); }
void TestPool::clear_faults() { faults_.clear(); }

// The flag is never reset: waiting polls and Delay sleeps return at once, and later long polls do
// not wait.
void TestPool::shutdown() {
  std::lock_guard lock(mutex_);
  shutting_down_ = true;
  changed_.notify_all();
}

std::map<WorkerKey, WorkerAccount> TestPool::accounts() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock.
  return accounts_;
}

WorkerAccount TestPool::account(const std::string& address, const std::string& worker) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find({address, worker});
  // An unknown worker reads as an all-zero account.
  return it == accounts_.end() ? WorkerAccount{} : it->second;
}

std::vector<TemplateRequest> TestPool::template_requests() const {
  std::lock_guard lock(mutex_);
  return {requests_.begin(), requests_.end()};
}

// Reads without the lock; signer_ is set only by create.
std::optional<std::string> TestPool::public_key_hex() const {
  if (!signer_) return std::nullopt;
  return signer_->public_key_hex();
}

std::string TestPool::current_template_id() const {
  std::lock_guard lock(mutex_);
  return current_.base_id;
}

uint64_t TestPool::templates_rolled() const {
  std::lock_guard lock(mutex_);
  return rolled_;
}

nlohmann::json TestPool::stats_json() const {
  std::lock_guard lock(mutex_);
  json requests = json::array();
  for (const auto& r : requests_) {
    requests.push_back({
        {"address", r.address},
        {"worker", r.worker},
        {"current_job_id", r.current_job_id ? json(*r.current_job_id) : json(nullptr)},
        {"wait_ms", r.wait_ms ? json(*r.wait_ms) : json(nullptr)},
        {"hashrate", r.hashrate ? json(*r.hashrate) : json(nullptr)},
    });
  }
  json sessions = json::object();
  for (const auto& [key, s] : sessions_) {
    sessions[key.first + "/" + key.second] = {{"nonce_prefix", hex_encode(s.nonce_prefix)},
                                              {"share_difficulty", s.difficulty}};
  }
  return {
      {"template", current_.base_id},
      {"height", current_.height},
      {"templates_rolled", rolled_},
      {"paused", paused_},
      {"faults_pending", faults_.size()},
      {"public_key", signer_ ? json(signer_->public_key_hex()) : json(nullptr)},
      {"accounts", accounts_to_json(accounts_)},
      {"sessions", sessions},
      {"requests", requests},
  };
}

}  // namespace aza::testpool
