#include "app/cli_options.h"

namespace aza {
namespace {

using K = ValueKind;

constexpr std::array<OptionSpec, 25> OPTIONS = {{
    {"--pool", "", "POOL", K::Text, true, false, "Pool getwork URL (JSON-RPC 2.0, POST /)"},
    {"--cpu-spin", "", "", K::Flag, false, false,
     "Busy-wait on the GPU (one CPU core at 100 % per GPU, pre-1.5d behaviour). Default: blocking "
     "wait, ~0 % CPU"},
    {"--color", "", "COLOR", K::Choice, true, false,
     "Colours and timestamps in the log: auto (only on a terminal), always (also when the output "
     "is piped or saved), never"},
    {"--address", "", "ADDRESS", K::Text, false, false,
     "Quantus SS58 address (qz…) credited for shares"},
    {"--worker", "", "WORKER", K::Text, false, false, "Worker name (default: hostname)"},
    {"--gpu-list", "--gpu-devices", "GPU_LIST", K::GpuList, false, false,
     "GPUs to use, comma-separated CUDA indices (default: all)"},
    {"--iters", "", "ITERS", K::U32, false, false,
     "Nonces per thread per batch (default: chosen per GPU by the start-up auto-tune)"},
    {"--blocks", "", "BLOCKS", K::U32, false, false,
     "CUDA blocks per batch (default: chosen per GPU by the start-up auto-tune)"},
    {"--kernel", "", "KERNEL", K::Text, true, false,
     "Kernel: auto (measured per GPU at start), energy (best when the card sits at its power "
     "limit) compact (fewer instructions), hb89, or fast89 (RTX 40 kernels), prime (RTX 50 / RTX "
     "PRO Blackwell kernel)"},
    {"--retune", "", "", K::Flag, false, false,
     "Ignore the cached per-GPU tuning and measure again (about 15 s per GPU)"},
    {"--no-autotune", "", "", K::Flag, false, false,
     "Skip the start-up auto-tune: use --kernel/--blocks/--threads/--iters as given (defaults: "
     "energy, SM×128×256×2)"},
    {"--threads", "", "THREADS", K::U32, false, false, "Threads per block"},
    {"--selftest", "", "FICHIER", K::Text, false, false,
     "Replay the oracle vectors (header nonce hash, hex) on each GPU and exit (0 = all exact)"},
    {"--vectors", "", "FICHIER", K::Text, false, false,
     "Vector file replayed BEFORE mining (refuses to start if any vector differs)"},
    {"--wait-ms", "", "WAIT_MS", K::U64, true, false, "getBlockTemplate long-poll (ms)"},
    {"--stats-every", "", "STATS_EVERY", K::U64, true, false, "Stats period (s)"},
    {"--throttle-ms", "", "THROTTLE_MS", K::U64, true, false,
     "Pause between batches (ms) — testing only (throttles throughput)"},
    {"--cap", "", "CAP", K::U32, true, false, "Max candidates reported per batch"},
    {"--submit-threads", "", "SUBMIT_THREADS", K::Size, true, false,
     "Max concurrent HTTP submissions (throttles the rate to the bridge)"},
    {"--submit-queue", "", "SUBMIT_QUEUE", K::Size, true, false,
     "Max submission queue size; beyond it, the weakest candidates are dropped (never one that "
     "meets the block target)"},
    {"--hashrate-hint", "", "HASHRATE_HINT", K::F64, true, false,
     "Hashrate announced to the bridge (H/s) until a measurement is available (0 = no hint on the "
     "first template). The bridge uses it to set the first share difficulty = hashrate × "
     "vardiff_target_s"},
    {"--dev-address", "", "SS58", K::Text, false, false,
     "SS58 address credited by the dev fee (default: `devfee::DEV_ADDRESS`). Used for testing and "
     "pre-production until the final address is compiled into the binary"},
    {"--dev-fee-period-s", "", "DEV_FEE_PERIOD_S", K::U64, true, false,
     "Dev fee period in seconds (multiple of 100; the dev window is period × 1/100 = 1% exactly). "
     "Default 1000 s = 990 s user + 10 s dev"},
    {"--allow-unsigned-jobs", "", "", K::Flag, false, true,
     "Deprecated since 2.0.0 (unsigned jobs are accepted by default); kept for old command lines"},
    {"--require-signed-jobs", "", "", K::Flag, false, false,
     "Restore the 1.8.0 behaviour: refuse every job that does not carry a valid DazoZive "
     "signature (by default 2.0.0 accepts unsigned jobs from any pool speaking this protocol; a "
     "signature that IS present is always verified)"},
}};

}  // namespace

std::span<const OptionSpec> option_specs() { return OPTIONS; }

const OptionSpec* find_option(std::string_view long_name) {
  for (const OptionSpec& spec : OPTIONS) {
    if (spec.name == long_name || (!spec.alias.empty() && spec.alias == long_name)) return &spec;
  }
  return nullptr;
}

}  // namespace aza
