/*
 * Keeps a most-recently-used list of templates, each with the counter it was left at. A switch
 * either keeps the front template's counter, brings a remembered template forward with its saved
 * counter, or inserts a new template at 0 and trims the list.
 */
#include "gpu/template_list.h"

#include <algorithm>
#include <iterator>

namespace aza {
namespace {

bool same_template(const TemplateCounter& entry, const std::array<uint8_t, 32>& mining_hash,
                   const std::array<uint8_t, 4>& nonce_prefix) {
  return entry.mining_hash == mining_hash && entry.nonce_prefix == nonce_prefix;
}

}  // namespace

TemplateResume TemplateList::switch_to(const std::array<uint8_t, 32>& mining_hash,
                                       const std::array<uint8_t, 4>& nonce_prefix, uint64_t current_counter) {
  // On the very first job, the list gets its first entry and mining starts from 0.
  if (entries_.empty()) {
    entries_.push_back(TemplateCounter{mining_hash, nonce_prefix, 0});
    return {.counter = 0, .same_template = false};
  }
  if (same_template(entries_.front(), mining_hash, nonce_prefix)) {
    // The stored front counter is not updated here; it is written only when another template
    // replaces this one.
    return {.counter = current_counter, .same_template = true};
  }

  // Saved before searching, so that flipping back later resumes where this template stopped.
  entries_.front().counter = current_counter;
  const auto found = std::find_if(entries_.begin() + 1, entries_.end(), [&](const TemplateCounter& entry) {
    return same_template(entry, mining_hash, nonce_prefix);
  });
  if (found != entries_.end()) {
    // Moved to the front, the ones before it shift back by one.
    std::rotate(entries_.begin(), found, std::next(found));
    return {.counter = entries_.front().counter, .same_template = true};
  }
  entries_.insert(entries_.begin(), TemplateCounter{mining_hash, nonce_prefix, 0});
  // Inserting into a full list of four leaves five, so the least recently used entry is dropped.
  // The reserve of MAX+1 keeps this insert from reallocating.
  if (entries_.size() > TEMPLATE_LIST_MAX) entries_.resize(TEMPLATE_LIST_MAX);
  return {.counter = 0, .same_template = false};
}

}  // namespace aza
