// A command line: the bytes split at NUL into arguments after the program
// name. Help, version and usage errors are outcomes, never exits.
#include <string>
#include <variant>
#include <vector>

#include "app/cli.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace aza;
  std::vector<std::string> args = {"davedavoz-aza"};
  std::string current;
  for (const char c : fuzz::as_text(data, size)) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  args.push_back(std::move(current));
  const ParseOutcome outcome = parse_arguments(args);
  if (const auto* exit = std::get_if<ParseExit>(&outcome); exit && exit->status != 0 && exit->status != 2) {
    std::abort();
  }
  return 0;
}
