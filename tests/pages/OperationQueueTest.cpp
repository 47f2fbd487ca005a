// The Back/Forward history: the cursor, the cut of the Forward part, the
// limit of 20 items, and replays that record nothing.
#include <gtest/gtest.h>

#include "shell/pages/OperationQueueUnit.h"

namespace yoxa {
namespace {

// A history of button steps named by their value; replays are recorded.
struct THistory {
  // The callback holds this, so a copied or moved history would still record into the object it
  // was built in. It reads the front value, so a replayed item needs at least one.
  THistory() {
    Queue.SetRunOperation([this](const TOperationItem& item) { Replayed.push_back(item.Values.front().toInt()); });
  }
  // Returns void because ASSERT_NE leaves by a plain return; a failure ends this step but not the
  // calling test.
  void Step(int value) {
    TOperationItem* item = Queue.NewItem();
    ASSERT_NE(item, nullptr);
    item->Kind = kButtonStep;
    item->Values = {QVariant(value)};
  }
  std::vector<int> Values() const {
    std::vector<int> values;
    for (int32_t index = 0; index < Queue.Count(); ++index) values.push_back(Queue.Items(index).Values.front().toInt());
    return values;
  }
  TOperationQueue Queue;
  std::vector<int> Replayed;
};

// Starts at 1 so that no step equals 0, which toInt() also gives for a value it can't convert.
enum { A = 1, B, C, D };

TEST(OperationQueue, BackAndForwardWalkTheItemsAndStopAtTheEnds) {
  THistory history;
  for (int step : {A, B, C}) history.Step(step);
  EXPECT_EQ(history.Queue.Current(), 2);
  history.Queue.Back();
  EXPECT_EQ(history.Queue.Current(), 1);
  history.Queue.Back();
  EXPECT_EQ(history.Queue.Current(), 0);
  history.Queue.Back();  // at the start: nothing
  EXPECT_EQ(history.Queue.Current(), 0);
  history.Queue.Forward();
  EXPECT_EQ(history.Queue.Current(), 1);
  // Back replays the item it lands on, not the one it leaves: from C it runs B, then A. The third
  // Back adds no entry, and Forward runs B again.
  EXPECT_EQ(history.Replayed, (std::vector<int>{B, A, B}));
  history.Queue.Forward();
  history.Queue.Forward();  // at the end: nothing
  EXPECT_EQ(history.Queue.Current(), 2);
  EXPECT_EQ(history.Replayed, (std::vector<int>{B, A, B, C}));
}

TEST(OperationQueue, NewStepAfterGoingBackCutsTheForwardPart) {
  THistory history;
  for (int step : {A, B, C}) history.Step(step);
  history.Queue.Back();
  history.Step(D);
  EXPECT_EQ(history.Values(), (std::vector<int>{A, B, D}));
  EXPECT_EQ(history.Queue.Current(), 2);
  history.Queue.Forward();
  // D took index 2 from C and is now the last item, so Forward runs nothing; the single B comes
  // from Back.
  EXPECT_EQ(history.Replayed, (std::vector<int>{B}));
}

TEST(OperationQueue, TwentyFirstStepDropsTheFirst) {
  THistory history;
  for (int step = 1; step <= 21; ++step) history.Step(step);
  ASSERT_EQ(history.Queue.Count(), 20);
  EXPECT_EQ(history.Values().front(), 2);
  EXPECT_EQ(history.Values().back(), 21);
  // The cursor stays on the newest item: 20 items remain, 2 to 21, so its index is 19.
  EXPECT_EQ(history.Queue.Current(), 19);
}

TEST(OperationQueue, ClearLeavesBackAndForwardInertUntilTheNextStep) {
  THistory history;
  for (int step : {A, B, C}) history.Step(step);
  history.Queue.Back();
  history.Queue.Clear();
  EXPECT_EQ(history.Queue.Count(), 0);
  EXPECT_EQ(history.Queue.Current(), -1);
  // The Back before Clear recorded B; dropping it leaves only replays made on the empty queue.
  history.Replayed.clear();
  history.Queue.Back();
  history.Queue.Forward();
  EXPECT_TRUE(history.Replayed.empty());
  history.Step(D);
  EXPECT_EQ(history.Queue.Current(), 0);
}

TEST(OperationQueue, NoLimitRecordsNothing) {
  TOperationQueue queue;
  queue.Limit = 0;
  EXPECT_EQ(queue.NewItem(), nullptr);
  EXPECT_EQ(queue.Count(), 0);
}

TEST(OperationQueue, ReplayThatClearsTheHistoryLeavesItEmpty) {
  // A replay can end in a logout, which empties the list under it.
  TOperationQueue queue;
  // Clear runs while Back is still executing. Back would fail the checks below if it set the
  // cursor to 1 after the callback returned.
  queue.SetRunOperation([&queue](const TOperationItem&) { queue.Clear(); });
  for (int step = 0; step < 3; ++step) queue.NewItem()->Values = {QVariant(step)};
  queue.Back();
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.Current(), -1);
}

}  // namespace
}  // namespace yoxa
