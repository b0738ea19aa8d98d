// A vector file's text as --vectors or --selftest read it.
#include "fuzz_support.h"
#include "common/utf8.h"
#include "selftest/vectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace aza;
  const std::string_view text = fuzz::as_text(data, size);
  // The reader hands on UTF-8 text only.
  if (!is_valid_utf8(text)) return 0;
  auto vectors = parse_vectors(text, "fuzz.txt");
  if (!vectors) return 0;
  // Every vector came from a line of three fields of 64, 128 and 128 digits.
  if (vectors->size() * (64 + 128 + 128 + 2) > size) std::abort();
  return 0;
}
