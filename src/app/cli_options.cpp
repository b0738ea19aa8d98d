/*
 * Holds the single table of the command's options and the lookup over it. define_options in
 * cli.cpp declares each row to CLI11, and take_fields reads the parsed values back by row name.
 * The help formatter lists the rows in this same order, so a row's position, kind and default
 * reach the parser, the Cli record and --help together. The rows live in a static array, so the
 * spans and pointers handed out stay valid for the whole process.
 */
#include "app/cli_options.h"

namespace aza {
namespace {

using K = ValueKind;

// The array length must equal the row count, because define_options and the option_default_text
// cache walk every row. A row's kind picks the check applied to its value: U32 accepts plain
// decimals from 0 to 4294967295, Size accepts values up to the size_t maximum, and Choice accepts
// only auto, always or never. A row with a fallback always yields a value, so take_fields reads it
// with text, unsigned_value or float_value; a value row without one comes back as nullopt. Only
// --gpu-list has an alias, and only --allow-unsigned-jobs is hidden.
constexpr std::array<OptionSpec, 25> OPTIONS = {{
    {.name = "--pool",
     .value_name = "POOL",
     .kind = K::Text,
     .fallback = DEFAULT_POOL_URL,
     .help = "Pool getwork URL (JSON-RPC 2.0, POST /)"},
    {.name = "--cpu-spin",
     .kind = K::Flag,
     .help = "Busy-wait on the GPU (one CPU core at 100 % per GPU, pre-1.5d behaviour). Default: blocking "
             "wait, ~0 % CPU"},
    {.name = "--color",
     .value_name = "COLOR",
     .kind = K::Choice,
     .fallback = DEFAULT_COLOR,
     .help = "Colours and timestamps in the log: auto (only on a terminal), always (also when the output "
             "is piped or saved), never"},
    {.name = "--address",
     .value_name = "ADDRESS",
     .kind = K::Text,
     .help = "Quantus SS58 address (qz…) credited for shares"},
    {.name = "--worker", .value_name = "WORKER", .kind = K::Text, .help = "Worker name (default: hostname)"},
    {.name = "--gpu-list",
     .alias = "--gpu-devices",
     .value_name = "GPU_LIST",
     .kind = K::GpuList,
     .help = "GPUs to use, comma-separated CUDA indices (default: all)"},
    {.name = "--iters",
     .value_name = "ITERS",
     .kind = K::U32,
     .help = "Nonces per thread per batch (default: chosen per GPU by the start-up auto-tune)"},
    {.name = "--blocks",
     .value_name = "BLOCKS",
     .kind = K::U32,
     .help = "CUDA blocks per batch (default: chosen per GPU by the start-up auto-tune)"},
    {.name = "--kernel",
     .value_name = "KERNEL",
     .kind = K::Text,
     .fallback = DEFAULT_KERNEL,
     .help = "Kernel: auto (measured per GPU at start), energy (best when the card sits at its power "
             "limit) compact (fewer instructions), hb89, or fast89 (RTX 40 kernels), prime (RTX 50 / RTX "
             "PRO Blackwell kernel)"},
    {.name = "--retune",
     .kind = K::Flag,
     .help = "Ignore the cached per-GPU tuning and measure again (about 15 s per GPU)"},
    {.name = "--no-autotune",
     .kind = K::Flag,
     .help = "Skip the start-up auto-tune: use --kernel/--blocks/--threads/--iters as given (defaults: "
             "energy, SM×128×256×2)"},
    {.name = "--threads", .value_name = "THREADS", .kind = K::U32, .help = "Threads per block"},
    {.name = "--selftest",
     .value_name = "FICHIER",
     .kind = K::Text,
     .help = "Replay the oracle vectors (header nonce hash, hex) on each GPU and exit (0 = all exact)"},
    {.name = "--vectors",
     .value_name = "FICHIER",
     .kind = K::Text,
     .help = "Vector file replayed BEFORE mining (refuses to start if any vector differs)"},
    {.name = "--wait-ms",
     .value_name = "WAIT_MS",
     .kind = K::U64,
     .fallback = DEFAULT_WAIT_MS,
     .help = "getBlockTemplate long-poll (ms)"},
    {.name = "--stats-every",
     .value_name = "STATS_EVERY",
     .kind = K::U64,
     .fallback = DEFAULT_STATS_EVERY_S,
     .help = "Stats period (s)"},
    {.name = "--throttle-ms",
     .value_name = "THROTTLE_MS",
     .kind = K::U64,
     .fallback = DEFAULT_THROTTLE_MS,
     .help = "Pause between batches (ms) — testing only (throttles throughput)"},
    {.name = "--cap",
     .value_name = "CAP",
     .kind = K::U32,
     .fallback = DEFAULT_CAP,
     .help = "Max candidates reported per batch"},
    {.name = "--submit-threads",
     .value_name = "SUBMIT_THREADS",
     .kind = K::Size,
     .fallback = DEFAULT_SUBMIT_THREADS,
     .help = "Max concurrent HTTP submissions (throttles the rate to the bridge)"},
    {.name = "--submit-queue",
     .value_name = "SUBMIT_QUEUE",
     .kind = K::Size,
     .fallback = DEFAULT_SUBMIT_QUEUE,
     .help = "Max submission queue size; beyond it, the weakest candidates are dropped (never one that "
             "meets the block target)"},
    {.name = "--hashrate-hint",
     .value_name = "HASHRATE_HINT",
     .kind = K::F64,
     .fallback = DEFAULT_HASHRATE_HINT,
     .help = "Hashrate announced to the bridge (H/s) until a measurement is available (0 = no hint on the "
             "first template). The bridge uses it to set the first share difficulty = hashrate × "
             "vardiff_target_s"},
    {.name = "--dev-address",
     .value_name = "SS58",
     .kind = K::Text,
     .help = "SS58 address credited by the dev fee (default: `devfee::DEV_ADDRESS`). Used for testing and "
             "pre-production until the final address is compiled into the binary"},
    {.name = "--dev-fee-period-s",
     .value_name = "DEV_FEE_PERIOD_S",
     .kind = K::U64,
     .fallback = DEFAULT_DEV_FEE_PERIOD_S,
     .help = "Dev fee period in seconds (multiple of 100; the dev window is period × 1/100 = 1% exactly). "
             "Default 1000 s = 990 s user + 10 s dev"},
    {.name = "--allow-unsigned-jobs",
     .kind = K::Flag,
     .hidden = true,
     .help = "Deprecated since 2.0.0 (unsigned jobs are accepted by default); kept for old command lines"},
    {.name = "--require-signed-jobs",
     .kind = K::Flag,
     .help = "Restore the 1.8.0 behaviour: refuse every job that does not carry a valid DazoZive "
             "signature (by default 2.0.0 accepts unsigned jobs from any pool speaking this protocol; a "
             "signature that IS present is always verified)"},
}};

}  // namespace

// Returns a view over the static array in declaration order, which is the order
// option_default_text and define_options see.
std::span<const OptionSpec> option_specs() { return OPTIONS; }

const OptionSpec* find_option(std::string_view long_name) {
  for (const OptionSpec& spec : OPTIONS) {
    // A linear scan over the rows, so "--gpu-devices" returns the --gpu-list row. The empty-alias
    // test stops a lookup of "" from matching any row that has no alias. Short forms, --help and
    // --version return nullptr, and normalise_words checks for those built-in names itself.
    if (spec.name == long_name || (!spec.alias.empty() && spec.alias == long_name)) return &spec;
  }
  // Unknown words also land here, and normalise_words passes them on unchanged for CLI11 to
  // report.
  return nullptr;
}

}  // namespace aza
