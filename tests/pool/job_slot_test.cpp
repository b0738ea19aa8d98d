#include "pipeline/job_slot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace aza {
namespace {

using namespace std::chrono_literals;

JobRef make_job(std::string id) {
  auto job = std::make_shared<Job>();
  job->job_id = std::move(id);
  return job;
}

// The slot reads this clock; tests move it instead of sleeping.
class JobSlotTest : public ::testing::Test {
 protected:
  SlotClock::time_point now = SlotClock::time_point{} + 1000h;
  JobSlot slot{[this] { return now; }};
};

TEST(BaseJobId, IsThePartBeforeTheFirstHash) {
  EXPECT_EQ(base_job_id("abc#3"), "abc");
  EXPECT_EQ(base_job_id("abc#3#4"), "abc");
  EXPECT_EQ(base_job_id("#x"), "");
  EXPECT_EQ(base_job_id("abc"), "abc");
  EXPECT_EQ(base_job_id(""), "");
}

TEST(IsSameJob, ComparesBaseIds) {
  EXPECT_FALSE(is_same_job(std::nullopt, "A"));
  EXPECT_FALSE(is_same_job(std::nullopt, ""));
  EXPECT_TRUE(is_same_job("A#1", "A"));
  EXPECT_TRUE(is_same_job("A#1", "A#2"));
  EXPECT_FALSE(is_same_job("A#1", "AB"));
}

TEST_F(JobSlotTest, StartsEmptyAndClearOfEmptyChangesNothing) {
  EXPECT_EQ(slot.current().generation, 0u);
  EXPECT_EQ(slot.current().job, nullptr);
  slot.clear();
  EXPECT_EQ(slot.current().generation, 0u);
  EXPECT_TRUE(slot.recent().empty());
}

TEST_F(JobSlotTest, PublishAndClearMoveTheGenerationOnce) {
  auto a = make_job("A");
  EXPECT_EQ(slot.publish(a), 1u);
  auto snap = slot.current();
  EXPECT_EQ(snap.generation, 1u);
  EXPECT_EQ(snap.job, a);
  EXPECT_EQ(slot.publish(make_job("B")), 2u);
  slot.clear();
  EXPECT_EQ(slot.current().generation, 3u);
  EXPECT_EQ(slot.current().job, nullptr);
  // A readers' reference outlives the slot's.
  EXPECT_EQ(snap.job->job_id, "A");
  ASSERT_EQ(slot.recent().size(), 2u);
  EXPECT_EQ(slot.recent()[0].base_id, "A");
  EXPECT_EQ(slot.recent()[1].base_id, "B");
}

TEST_F(JobSlotTest, VariantOfTheSameTemplateRecordsNothing) {
  slot.publish(make_job("B#1"));
  slot.publish(make_job("B#2"));
  EXPECT_TRUE(slot.recent().empty());
  EXPECT_TRUE(slot.is_job_valid("B#1"));
  EXPECT_TRUE(slot.is_job_valid("B#2"));
  EXPECT_FALSE(slot.is_job_valid("C"));
}

TEST_F(JobSlotTest, RetiredTemplateStaysValidForTheGracePeriodOnly) {
  slot.publish(make_job("B#1"));
  slot.publish(make_job("C"));
  ASSERT_EQ(slot.recent().size(), 1u);
  EXPECT_EQ(slot.recent()[0].base_id, "B");
  EXPECT_TRUE(slot.is_job_valid("B#7"));
  now += 19999ms;
  EXPECT_TRUE(slot.is_job_valid("B#7"));
  now += 1ms;  // exactly 20 s
  EXPECT_FALSE(slot.is_job_valid("B#7"));
  EXPECT_TRUE(slot.is_job_valid("C"));
}

TEST_F(JobSlotTest, ClockGoingBackKeepsEntriesFresh) {
  slot.publish(make_job("B"));
  slot.publish(make_job("C"));
  now -= 1h;
  EXPECT_TRUE(slot.is_job_valid("B"));
  slot.publish(make_job("D"));  // prunes, but keeps the "future" entry B
  EXPECT_EQ(slot.recent().size(), 2u);
  EXPECT_TRUE(slot.is_job_valid("B"));
}

TEST_F(JobSlotTest, RetirePrunesOldEntriesAndKeepsTheEightNewest) {
  slot.publish(make_job("old"));
  slot.publish(make_job("j0"));
  now += 20s;  // "old" is now expired and is pruned by the next retire
  for (int i = 1; i <= 9; ++i) slot.publish(make_job(fmt::format("j{}", i)));
  const auto recent = slot.recent();
  ASSERT_EQ(recent.size(), RETIRED_MAX);
  EXPECT_EQ(recent.front().base_id, "j1");
  EXPECT_EQ(recent.back().base_id, "j8");
  EXPECT_FALSE(slot.is_job_valid("j0"));  // dropped by the limit although young
  EXPECT_FALSE(slot.is_job_valid("old"));
  EXPECT_TRUE(slot.is_job_valid("j1"));
}

TEST_F(JobSlotTest, StaleMarkInvalidatesARetiredTemplateUntilItIsRetiredAgain) {
  auto b = make_job("B#1");
  slot.publish(b);
  slot.publish(make_job("C"));
  slot.mark_stale(*b);
  EXPECT_FALSE(slot.is_job_valid("B#1"));
  EXPECT_FALSE(slot.is_job_valid("B#5"));
  EXPECT_EQ(slot.current().job->job_id, "C");  // other job stays current
  // B comes back and is replaced: its fresh entry is unmarked.
  slot.publish(make_job("B#2"));
  slot.publish(make_job("D"));
  EXPECT_TRUE(slot.is_job_valid("B#1"));
  ASSERT_EQ(slot.recent().size(), 2u);  // C and B, each once
}

TEST_F(JobSlotTest, StaleMarkOfAVariantKeepsTheCurrentVariant) {
  slot.publish(make_job("B#2"));
  const uint64_t before = slot.current().generation;
  slot.mark_stale(*make_job("B#1"));
  EXPECT_EQ(slot.current().generation, before);
  EXPECT_EQ(slot.current().job->job_id, "B#2");
  ASSERT_EQ(slot.recent().size(), 1u);
  EXPECT_TRUE(slot.recent()[0].stale);
  EXPECT_TRUE(slot.is_job_valid("B#1"));  // the current job has base B
}

TEST_F(JobSlotTest, StaleMarkOfTheCurrentJobEmptiesTheSlot) {
  auto b = make_job("B#1");
  slot.publish(b);
  slot.mark_stale(*b);
  EXPECT_EQ(slot.current().generation, 2u);
  EXPECT_EQ(slot.current().job, nullptr);
  ASSERT_EQ(slot.recent().size(), 1u);
  EXPECT_TRUE(slot.recent()[0].stale);  // no unmarked entry was added
  EXPECT_FALSE(slot.is_job_valid("B#1"));
}

TEST_F(JobSlotTest, StaleEntriesGrowPastTheLimitUntilTheNextRetire) {
  for (int i = 0; i < 10; ++i) slot.mark_stale(*make_job(fmt::format("s{}", i)));
  EXPECT_EQ(slot.recent().size(), 10u);
  slot.publish(make_job("A"));
  slot.publish(make_job("B"));
  EXPECT_EQ(slot.recent().size(), RETIRED_MAX);
  EXPECT_EQ(slot.recent().back().base_id, "A");
}

TEST_F(JobSlotTest, EmptyBaseIdIsATemplateOfItsOwn) {
  slot.publish(make_job("#a"));
  EXPECT_TRUE(slot.is_job_valid("#b"));
  EXPECT_TRUE(slot.is_job_valid(""));
  EXPECT_FALSE(slot.is_job_valid("a"));
  EXPECT_TRUE(job_valid_predicate(slot, "#zzz"));
}

}  // namespace
}  // namespace aza
