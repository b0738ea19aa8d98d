// A JSON-RPC answer body as the pool may send it, and the text its error
// becomes in the log.
#include "fuzz_support.h"
#include "pipeline/getwork_messages.h"
#include "pool/rpc_answer.h"
#include "pipeline/submit_messages.h"
#include "ui/color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace aza;
  static const bool colour_off = (store_color(false), true);
  (void)colour_off;
  const RpcOutcome outcome = classify_rpc_answer(fuzz::as_text(data, size));
  if (outcome.ok()) return 0;
  fuzz::expect_no_control(failure_line(pool_error_text(outcome.error()), 1));
  if (const auto* rpc = outcome.error().rpc_error()) {
    const std::array<uint8_t, 64> bytes{};
    fuzz::expect_no_control(rejected_line(0, "", "job", rpc->code, rpc->message, rpc->data, bytes, 1.0));
  }
  return 0;
}
