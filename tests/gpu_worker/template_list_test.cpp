// The worker's memory of recent templates and their nonce counters.
#include "gpu/template_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"

namespace aza {
namespace {

// Template k: mining_hash filled with k; prefixes differ only when asked.
struct Key {
  // Every byte holds the template number k, so templates with different k never share a hash.
  std::array<uint8_t, 32> mining_hash{};
  // The PrefixIsPartOfTheTemplate scenario expects the same hash with a different prefix to count
  // as a new template.
  std::array<uint8_t, 4> nonce_prefix{};
};
// For example, key(1, 9) gives a hash of all 1s and a prefix of all 9s.
Key key(uint8_t k, uint8_t prefix = 0) {
  Key out;
  out.mining_hash.fill(k);
  out.nonce_prefix.fill(prefix);
  return out;
}

// One job change: the template it brings, the counter the worker had reached
// on the front template, and what the list must answer.
struct Step {
  Key key;
  // Passed to switch_to as the counter reached on the template that was in front before this step.
  uint64_t reached;
  // The counter switch_to must return: 0 for a template the list does not hold, otherwise the
  // counter recorded when it left the front.
  uint64_t counter;
  bool same;
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
  // Entries expected after every step, which tests the eviction after four templates.
  size_t final_size;
};

class TemplateListScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(TemplateListScenario, ResumesAndForgetsAsTheWorkerExpects) {
  TemplateList list;
  size_t at = 0;
  for (const Step& step : GetParam().steps) {
    // Each call replaces the front template, so the counter reached at one step is the one a later
    // return to that template must get.
    const TemplateResume got = list.switch_to(step.key.mining_hash, step.key.nonce_prefix, step.reached);
    EXPECT_EQ(got.counter, step.counter) << "step " << at;
    EXPECT_EQ(got.same_template, step.same) << "step " << at;
    ++at;
  }
  EXPECT_EQ(list.entries().size(), GetParam().final_size);
}

// In ReturnToATemplateResumesItsCounter, leaving key(1) at 0x500 stores 0x500 on it, so the return
// to key(1) gets 0x500, and leaving key(2) at 0x80 later gives key(2) 0x80. The 777 of the first
// scenario has no front entry to land on.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TemplateListScenario,
    ::testing::Values(Scenario{"FirstJobStartsAtZero", {{key(1), 777, 0, false}}, 1},
                      Scenario{"SameTemplateKeepsTheCounter", {{key(1), 0, 0, false}, {key(1), 0x300, 0x300, true}}, 1},
                      Scenario{"ReturnToATemplateResumesItsCounter",
                               {{key(1), 0, 0, false},
                                {key(2), 0x500, 0, false},
                                {key(1), 0x80, 0x500, true},
                                {key(2), 0x900, 0x80, true}},
                               2},
                      Scenario{"PrefixIsPartOfTheTemplate",
                               {{key(1, 0), 0, 0, false}, {key(1, 9), 0x100, 0, false}, {key(1, 0), 0x40, 0x100, true}},
                               2},
                      Scenario{"FifthTemplateForgetsTheLeastRecentlyUsed",
                               {{key(1), 0, 0, false},
                                {key(2), 10, 0, false},
                                {key(3), 20, 0, false},
                                {key(4), 30, 0, false},
                                {key(5), 40, 0, false},
                                {key(1), 50, 0, false}},
                               4},
                      Scenario{"UseKeepsATemplateAmongTheFour",
                               {{key(1), 0, 0, false},
                                {key(2), 10, 0, false},
                                {key(3), 20, 0, false},
                                {key(1), 30, 10, true},  // 1 becomes the most recent again
                                {key(4), 40, 0, false},
                                {key(5), 50, 0, false},  // drops 2, the least recent
                                {key(1), 60, 40, true},
                                {key(2), 70, 0, false}},
                               4}),
    test::ByName());

TEST(TemplateList, FrontEntryRecordsItsCounterWhenReplaced) {
  TemplateList list;
  (void)list.switch_to(key(1).mining_hash, key(1).nonce_prefix, 0);
  (void)list.switch_to(key(2).mining_hash, key(2).nonce_prefix, 0x1234);
  ASSERT_EQ(list.entries().size(), 2u);
  // Entry 0 is the most recent template, and the one it replaced moves to index 1.
  EXPECT_EQ(list.entries()[0].mining_hash, key(2).mining_hash);
  EXPECT_EQ(list.entries()[1].mining_hash, key(1).mining_hash);
  EXPECT_EQ(list.entries()[1].counter, 0x1234u);
}

}  // namespace
}  // namespace aza
