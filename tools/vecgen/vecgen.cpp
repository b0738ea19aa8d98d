// vecgen [OUTPUT]: writes the built-in oracle vector text to OUTPUT (default
// standard output).
#include <cstdio>
#include <string>

#include "selftest/embedded_vectors.h"

// Builds the whole vector text first and writes it in one call, exiting with 2 for extra arguments
// and 1 for any open or write failure.
int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: vecgen [OUTPUT]\n");
    return 2;
  }
  const std::string text = aza::build_embedded_vectors();
  std::FILE* out = argc == 2 ? std::fopen(argv[1], "wb") : stdout;
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // A named file is closed so its buffered bytes get written, while standard output is only
  // flushed; either failing counts as an error, just like a short write.
  const bool closed = argc == 2 ? std::fclose(out) == 0 : std::fflush(out) == 0;
  if (!written || !closed) {
    std::perror("vecgen");
    return 1;
  }
  return 0;
}
