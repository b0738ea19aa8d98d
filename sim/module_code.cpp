/*
 * Records which architecture list each piece of module code was built for, and answers whether
 * that code can load on a device of a given compute capability. register_module_code stores the
 * list text under each code address in one mutex-guarded map. code_loads_on looks the address up
 * and passes the text to archs_load_on, which reads its semicolon-separated entries. Code that was
 * never registered loads on any device.
 */
#include "qtc_sim_module_code.h"

#include <charconv>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qtc_sim {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<const void*, std::string> archs_of;
};

Registry& registry() {
  static Registry r;
  return r;
}

// One entry of the list: its capability (major × 10 + minor) and what it
// carries. An entry that cannot be read carries nothing.
struct ArchEntry {
  int capability = 0;
  bool machine_code = false;
  bool ptx = false;
};

ArchEntry read_entry(std::string_view entry) {
  ArchEntry e;
  const size_t dash = entry.find('-');
  const std::string_view number = entry.substr(0, dash);
  const std::string_view form = dash == std::string_view::npos ? std::string_view{} : entry.substr(dash + 1);
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), e.capability);
  // A bad number, text after the number, or a capability of zero or less gives the empty entry,
  // which matches no device.
  if (error != std::errc{} || end != number.data() + number.size() || e.capability <= 0) return {};
  e.machine_code = form.empty() || form == "real";
  e.ptx = form.empty() || form == "virtual";
  return e;
}

}  // namespace

bool archs_load_on(std::string_view archs, int major, int minor) {
  const int device = major * 10 + minor;
  while (!archs.empty()) {
    const size_t semicolon = archs.find(';');
    const ArchEntry e = read_entry(archs.substr(0, semicolon));
    archs = semicolon == std::string_view::npos ? std::string_view{} : archs.substr(semicolon + 1);
    // Machine code needs the device's major and a minor no higher than the device's: 86-real loads
    // on 8.9 but not on 9.0, while 80-virtual loads on 9.0 through the PTX test below.
    if (e.machine_code && e.capability / 10 == major && e.capability % 10 <= minor) return true;
    if (e.ptx && e.capability <= device) return true;
  }
  return false;
}

int register_module_code(std::string_view archs, std::initializer_list<const void*> code) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const void* piece : code) r.archs_of[piece] = std::string(archs);
  return 0;
}

bool code_loads_on(const void* code, int major, int minor) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.archs_of.find(code);
  return it == r.archs_of.end() || archs_load_on(it->second, major, minor);
}

}  // namespace qtc_sim
