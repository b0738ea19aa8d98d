// tune.json as the disk may hold it: whatever reads as a cache is written
// back and read again, and must come back the same.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "tune/tune_cache_file.h"
#include "tune/tune_cache_json.h"
#include "ui/color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace aza;
  static const bool colour_off = (store_color(false), true);
  (void)colour_off;
  static const std::filesystem::path path = [] {
    const auto folder = std::filesystem::temp_directory_path() / ("aza_tune_fuzz_" + std::to_string(::getpid()));
    // The scratch folder goes with the process.
    static const std::filesystem::path to_remove = folder;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(to_remove, ignored);
    });
    return folder / "tune.json";
  }();
  auto cache = parse_tune_cache(fuzz::as_text(data, size));
  if (!cache) return 0;
  auto again = parse_tune_cache(serialise_tune_cache(*cache));
  if (!again || *again != *cache) std::abort();
  if (!save_tune_cache_to(path, *cache).ok()) std::abort();
  if (load_tune_cache_from(path) != *cache) std::abort();
  return 0;
}
