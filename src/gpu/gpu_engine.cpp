/*
 * Wraps one GPU engine context from the variant's ops table, plus a second prime context for
 * prime. create checks the capability before creating anything. set_job uploads the job, and for
 * the limb family also reads back the 12-lane midstate, keeps base32 and takes the target's first
 * word. Limb launches draw a limb base from launch_counter_ and store it per buffer slot (buffer &
 * 1), so collect can return the base its batch ran with. Non-zero codes become errors through
 * check_rc or check_prime_rc, which add the engine's last error text.
 */
#include "gpu/gpu_engine.h"

#include <algorithm>
#include <utility>

#include "gpu/engine_ops.h"
#include "gpu/launch_geometry.h"
#include "pow/first_round.h"
#include "qtc_engine.h"
#include "qtc_prime.h"

namespace aza {
namespace {

// Size of the buffer the create calls write a failure text into; its last byte is zeroed before
// reading.
constexpr int MESSAGE_BYTES = 256;

// Big-endian first word of the target; for example bytes 00 00 0F FF give 0x00000FFF.
uint32_t read_be32(std::span<const uint8_t, 64> bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

Result<GpuEngine> GpuEngine::create(int device, uint32_t cap, KernelKind kind) {
  // The capability check runs before any context exists, so a refusal allocates nothing.
  if (auto s = check_kind_runs_on(device, kind, RefusalWording::engine); !s) return std::move(s).error();

  const QtcEngineOps* ops = &engine_ops(kind);
  char message[MESSAGE_BYTES] = {};
  qtc_ctx* ctx = ops->mine_create(device, cap, message, MESSAGE_BYTES);
  if (ctx == nullptr) {
    message[MESSAGE_BYTES - 1] = '\0';
    return fail("GPU {} ({}): {}", device, kind_name(kind), c_string_lossy(message));
  }

  qtc_prime_ctx* prime_ctx = nullptr;
  if (kind == KernelKind::prime) {
    prime_ctx = qtc_prime_create(device, qtc_prime_image(), qtc_prime_image_size(), message, MESSAGE_BYTES);
    if (prime_ctx == nullptr) {
      // Releases the runtime context already created, so a failed prime creation leaves nothing
      // allocated.
      ops->mine_destroy(ctx);
      message[MESSAGE_BYTES - 1] = '\0';
      return fail("GPU {} ({}): {}", device, "prime", c_string_lossy(message));
    }
  }

  // Prime takes at least 16 (cap 4 becomes 16); other kinds take 256 for cap 0 and otherwise keep
  // cap.
  const uint32_t effective_cap = kind == KernelKind::prime ? std::max(cap, 16u) : (cap == 0 ? 256u : cap);
  return GpuEngine(ops, ctx, prime_ctx, device, effective_cap, kind);
}

GpuEngine::GpuEngine(const QtcEngineOps* ops, qtc_ctx* ctx, qtc_prime_ctx* prime_ctx, int device, uint32_t cap,
                     KernelKind kind)
    : ops_(ops), ctx_(ctx), prime_ctx_(prime_ctx), device_(device), cap_(cap), kind_(kind) {}

// Members start from their defaults (null contexts), so the destroy inside the assignment releases
// nothing.
GpuEngine::GpuEngine(GpuEngine&& other) noexcept { *this = std::move(other); }

GpuEngine& GpuEngine::operator=(GpuEngine&& other) noexcept {
  if (this != &other) {
    // Releases this object's own contexts before taking over the other's.
    destroy();
    ops_ = other.ops_;
    // The source's pointers are nulled so its destructor releases nothing.
    ctx_ = std::exchange(other.ctx_, nullptr);
    prime_ctx_ = std::exchange(other.prime_ctx_, nullptr);
    midstate_ = other.midstate_;
    base32_ = other.base32_;
    limb_base_ = other.limb_base_;
    launch_counter_ = other.launch_counter_;
    device_ = other.device_;
    cap_ = other.cap_;
    target_word_ = other.target_word_;
    kind_ = other.kind_;
  }
  return *this;
}

void GpuEngine::destroy() {
  if (prime_ctx_ != nullptr) qtc_prime_destroy(std::exchange(prime_ctx_, nullptr));
  // Nulling each pointer before destruction makes a second destroy a no-op.
  if (ctx_ != nullptr) ops_->mine_destroy(std::exchange(ctx_, nullptr));
}

Status GpuEngine::set_job(std::span<const uint8_t, 32> mining_hash, std::span<const uint8_t, 32> nonce_hi,
                          std::span<const uint8_t, 32> base32, std::span<const uint8_t, 64> share_target) {
  if (auto s = check_rc(ops_->set_job(ctx_, mining_hash.data(), nonce_hi.data(), base32.data(), share_target.data()),
                        "qtc_set_job");
      !s) {
    return s;
  }
  // Only the limb family keeps the midstate, base and target word on the host.
  if (!is_limb_family(kind_)) return {};

  uint64_t lanes[12] = {};
  if (auto s = check_rc(ops_->get_mid(ctx_, lanes), "qtc_get_mid"); !s) return s;
  std::copy(std::begin(lanes), std::end(lanes), midstate_.begin());
  std::copy(base32.begin(), base32.end(), base32_.begin());
  target_word_ = read_be32(share_target);
  return {};
}

Status GpuEngine::refuse_geometry() const { return launch_geometry_refusal(kind_); }

Status GpuEngine::launch(uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters, uint32_t buffer) {
  // A refused shape returns before launch_counter_ moves, so only shapes that pass this check use
  // up a counter value.
  if (!launch_shape_ok(kind_, device_, blocks, threads, iters)) return refuse_geometry();
  if (!is_limb_family(kind_)) {
    return check_rc(ops_->mine_launch(ctx_, nullptr, start, blocks, threads, iters, buffer), "qtc_mine_launch");
  }
  // The counter value is used up even when launch_limbs refuses the batch,
  // so that no limb base can ever be handed out twice.
  const uint64_t counter = launch_counter_++;
  const LimbBase base = kind_ == KernelKind::prime ? limb_base_prime(counter, base32_)
                                                   : limb_base_energy(counter, base32_);
  return launch_limbs(base, 0, blocks, threads, iters, buffer);
}

Status GpuEngine::launch_limbs(const LimbBase& limb_base, uint64_t start, uint32_t blocks, uint32_t threads,
                               uint32_t iters, uint32_t buffer) {
  // start is checked too, because a batch's indices begin at start.
  if (!is_limb_family(kind_) || !geometry_launchable(kind_, device_, Geometry{blocks, threads, iters}, start)) {
    return refuse_geometry();
  }

  if (kind_ == KernelKind::prime) {
    const PrimeParams params = make_prime_params(midstate_, limb_base, start, target_word_, iters);
    if (auto s = check_prime_rc(qtc_prime_launch(prime_ctx_, &params, blocks, threads, iters, buffer), "launch"); !s) {
      return s;
    }
  } else {
    const qtc_sp record = make_qtc_sp(midstate_, limb_base);
    if (auto s = check_rc(ops_->mine_launch(ctx_, &record, start, blocks, threads, iters, buffer), "qtc_mine_launch");
        !s) {
      return s;
    }
  }
  // Recorded only after a successful launch; buffer & 1 maps any buffer number to one of the two
  // slots.
  limb_base_[buffer & 1] = limb_base;
  return {};
}

Result<BatchResult> GpuEngine::collect(uint32_t buffer) {
  // The engine writes hit indices into this list of cap_ entries.
  std::vector<uint64_t> list(cap_, 0);
  uint32_t raw_count = 0;
  uint64_t nonces = 0;
  if (kind_ == KernelKind::prime) {
    if (auto s = check_prime_rc(qtc_prime_collect(prime_ctx_, buffer, list.data(), &raw_count, &nonces), "collect");
        !s) {
      return std::move(s).error();
    }
  } else if (auto s = check_rc(ops_->mine_collect(ctx_, buffer, list.data(), &raw_count, &nonces), "qtc_mine_collect");
             !s) {
    return std::move(s).error();
  }

  // raw_count keeps counting past the cap; for example cap 256 with raw_count 300 keeps 256
  // indices and still reports 300.
  const uint32_t limit = kind_ == KernelKind::prime ? std::min<uint32_t>(PRIME_MAX_HITS, cap_) : cap_;
  list.resize(std::min(raw_count, limit));

  BatchResult result;
  result.indices = std::move(list);
  result.strides = kind_ == KernelKind::prime ? prime_strides() : limb_strides();
  result.nonces_done = nonces;
  // Returns the base stored for this buffer by the last successful launch_limbs on it.
  if (is_limb_family(kind_)) result.limb_base = limb_base_[buffer & 1];
  result.raw_count = raw_count;
  result.is_prime = kind_ == KernelKind::prime;
  return result;
}

Status GpuEngine::hash_full(std::span<const uint8_t> in96, std::span<uint8_t> out64, uint32_t n) {
  return check_rc(ops_->hash_full(ctx_, in96.data(), out64.data(), n), "qtc_hash_full");
}

Status GpuEngine::mine_check(std::span<const uint8_t> nlo32, std::span<uint8_t> h1_32, uint32_t n) {
  return check_rc(ops_->mine_check(ctx_, nlo32.data(), h1_32.data(), n), "qtc_mine_check");
}

std::string GpuEngine::last_error() const { return c_string_lossy(ops_->last_error(ctx_)); }

Status GpuEngine::check_rc(int rc, std::string_view label) const {
  if (rc == 0) return {};
  // Example text: "GPU 0 [energy]: qtc_mine_launch: " followed by the engine's last error.
  return fail("GPU {} [{}]: {}: {}", device_, kind_name(kind_), label, last_error());
}

Status GpuEngine::check_prime_rc(int rc, std::string_view label) const {
  if (rc == 0) return {};
  // Prime failures read the prime context's error text, not the runtime engine's.
  return fail("GPU {} [{}]: {}: {}", device_, kind_name(kind_), label,
              c_string_lossy(qtc_prime_last_error(prime_ctx_)));
}

bool GpuEngine::busy_time(double& busy_ms, double& wall_ms) const {
  if (kind_ == KernelKind::prime) {
    qtc_prime_busy_time(prime_ctx_, &busy_ms, &wall_ms);
    return true;
  }
  // The ops table may leave busy_time unset; prime always reports through its own context.
  if (ops_->busy_time == nullptr) return false;
  ops_->busy_time(ctx_, &busy_ms, &wall_ms);
  return true;
}

}  // namespace aza
