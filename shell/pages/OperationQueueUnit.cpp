#include "shell/pages/OperationQueueUnit.h"

namespace yoxa {

TOperationItem* TOperationQueue::NewItem() {
  if (Limit <= 0) return nullptr;
  // A new step after going back drops what lay ahead, as a browser does.
  Items_.resize(static_cast<std::size_t>(Current_ + 1));
  while (static_cast<int32_t>(Items_.size()) >= Limit) Items_.erase(Items_.begin());
  Items_.push_back(std::make_unique<TOperationItem>());
  Current_ = Count() - 1;
  return Items_.back().get();
}

void TOperationQueue::Back() {
  if (Items_.empty() || Current_ <= 0) return;
  // The replay runs first (on a copy: a replay may end in a logout that
  // clears the list); it records nothing, so the cursor then moves on.
  const TOperationItem item = *Items_[static_cast<std::size_t>(Current_ - 1)];
  Replay(item);
  if (Current_ > 0) --Current_;
}

void TOperationQueue::Forward() {
  if (Items_.empty() || Current_ >= Count() - 1) return;
  const TOperationItem item = *Items_[static_cast<std::size_t>(Current_ + 1)];
  Replay(item);
  if (Current_ < Count() - 1) ++Current_;
}

void TOperationQueue::Clear() {
  Items_.clear();
  Current_ = -1;
}

void TOperationQueue::Replay(const TOperationItem& item) {
  if (RunOperation_) RunOperation_(item);
}

}  // namespace yoxa
