#pragma once
// The main window's Back/Forward history and the steps its breadcrumb bar
// carries. A step is a navigation button of the main window or a place inside
// a page that only the page can show again; the page keeps what it needs in
// the step's values and is called back with them.
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace yoxa {

inline constexpr uint8_t kButtonStep = 1;
inline constexpr uint8_t kPageStep = 2;

// Values of a step: for a button step the button, for a page step the page
// (both as integer references), then the page's own step data.
using TStepValues = std::vector<QVariant>;

// One history item.
class TOperationItem {
 public:
  uint8_t Kind = 0;
  TStepValues Values;
};

// One breadcrumb step, owned by the bar entry it is attached to.
struct TOperationStep {
  uint8_t Kind = 0;
  TStepValues Values;
};

class TOperationQueue {
 public:
  static constexpr int32_t kDefaultLimit = 20;

  // Shows an item again without recording anything (the main window's
  // RunOperation): a button step clicks the button with no sender, a page step
  // calls the page's GoToStep in mode 0.
  using TRunOperation = std::function<void(const TOperationItem& item)>;

  explicit TOperationQueue(TRunOperation runOperation = {}) : RunOperation_(std::move(runOperation)) {}
  void SetRunOperation(TRunOperation runOperation) { RunOperation_ = std::move(runOperation); }

  // A new item after the current one (the Forward part is cut off, the oldest
  // goes at Limit items); the caller fills its kind and values. Null when
  // Limit is 0 or less.
  TOperationItem* NewItem();
  void Back();
  void Forward();
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  int32_t Current() const { return Current_; }
  const TOperationItem& Items(int32_t index) const { return *Items_.at(static_cast<std::size_t>(index)); }
  int32_t Limit = kDefaultLimit;

 private:
  void Replay(const TOperationItem& item);

  std::vector<std::unique_ptr<TOperationItem>> Items_;
  int32_t Current_ = -1;
  TRunOperation RunOperation_;
};

}  // namespace yoxa
