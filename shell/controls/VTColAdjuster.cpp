#include "shell/controls/VTColAdjuster.h"

#include <QEvent>
#include <QHeaderView>
#include <QObject>
#include <QTimer>

#include <algorithm>

#include "shell/controls/EventGuard.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {

int32_t ResizingColumn = -1;
QPointer<TVirtualTree> ResizingTree;
std::array<TColumnFitSlot, kColumnFitSlotCount> ColumnFitSlots;

namespace {

// Identifiers of the fit timers; never 0, which marks a free slot.
int32_t NextTimerId() {
  static int32_t next = 0;
  if (++next <= 0) next = 1;
  return next;
}

bool IsResizable(const QHeaderView* header, int column) {
  return header->sectionResizeMode(column) == QHeaderView::Interactive;
}

// The widths the fit sets must not count as the user's drag.
void FitWithColumnResizeDetached(TVirtualTree* tree, int32_t excludedColumn) {
  auto keep = std::move(tree->OnColumnResize);
  tree->OnColumnResize = nullptr;
  GuardEvent([&] { FitTreeColumns(tree, excludedColumn); });
  tree->OnColumnResize = std::move(keep);
}

// The grid's resize and its header's mouse-up, as AttachColumnAutoFit wires them.
class TColumnFitWatcher : public QObject {
 public:
  TColumnFitWatcher(TVirtualTree* tree, std::function<void()> ownResize)
      : QObject(tree), Tree_(tree), OwnResize_(std::move(ownResize)) {
    tree->installEventFilter(this);
    tree->header()->viewport()->installEventFilter(this);
  }

  // The type is asked before the header: the grid's own destructor still sends
  // this filter its focus-out once the grid is only a QWidget, when header()
  // must not be called on it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Tree_ && event->type() == QEvent::Show) {
      // The resize a grid gets when it is shown queues a fit that runs only
      // after its first frame is painted, so a window would open with columns
      // short of (or past) the grid's width. By the show the grid's size, its
      // client area and its header are laid out: fit at once.
      FitWithColumnResizeDetached(Tree_, -1);
    } else if (watched == Tree_ && event->type() == QEvent::Resize) {
      GuardEvent([&] {
        if (OwnResize_) OwnResize_();
        ResizingColumn = -1;
        ResizingTree = Tree_;
        QueueColumnAutoFit();
      });
    } else if (event->type() == QEvent::MouseButtonRelease && watched == Tree_->header()->viewport()) {
      GuardEvent([&] {
        ResizingTree = Tree_;
        QueueColumnAutoFit();
      });
    }
    return false;
  }

 private:
  TVirtualTree* Tree_;
  std::function<void()> OwnResize_;
};

}  // namespace

int FindFreeFitSlot() {
  for (int i = 0; i < kColumnFitSlotCount; ++i) {
    if (ColumnFitSlots[static_cast<size_t>(i)].TimerId == 0) return i;
  }
  return 0;
}

TColumnFitSlot* GetFitSlot(int32_t timerId) {
  if (timerId == 0) return nullptr;
  for (TColumnFitSlot& slot : ColumnFitSlots) {
    if (slot.TimerId == timerId) return &slot;
  }
  return nullptr;
}

void FreeFitSlot(int32_t timerId) {
  if (TColumnFitSlot* slot = GetFitSlot(timerId)) *slot = TColumnFitSlot{};
}

void ClearFitSlots() {
  for (TColumnFitSlot& slot : ColumnFitSlots) slot = TColumnFitSlot{};
}

void QueueColumnAutoFit() {
  TColumnFitSlot& slot = ColumnFitSlots[static_cast<size_t>(FindFreeFitSlot())];
  slot.Column = ResizingColumn;
  slot.Tree = ResizingTree;
  const int32_t timerId = NextTimerId();
  slot.TimerId = timerId;
  // A dropped request's timer still fires: it finds no slot and does nothing.
  QTimer::singleShot(kColumnFitDelayMs, [timerId] { ColumnFitTimerProc(timerId); });
}

void ColumnFitTimerProc(int32_t timerId) {
  TColumnFitSlot* slot = GetFitSlot(timerId);
  if (slot == nullptr) return;
  TVirtualTree* tree = slot->Tree.data();
  const int32_t column = slot->Column;
  if (tree != nullptr) FitWithColumnResizeDetached(tree, column);
  FreeFitSlot(timerId);
}

int32_t ColumnFitShare(const std::vector<int32_t>& widths, const std::vector<bool>& resizable, int32_t excludedColumn,
                       int32_t clientWidth) {
  int32_t stretchable = 0;
  int32_t others = 0;
  int32_t count = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i < resizable.size() && resizable[i] && static_cast<int32_t>(i) != excludedColumn) {
      stretchable += widths[i];
      ++count;
    } else {
      others += widths[i];
    }
  }
  if (count == 0) return 0;
  // Integer division toward zero: the remainder stays unassigned.
  return (clientWidth - others - stretchable) / count;
}

void FitTreeColumns(TVirtualTree* tree, int32_t excludedColumn) {
  if (tree == nullptr) return;
  QHeaderView* header = tree->header();
  const int count = header->count();
  std::vector<int32_t> widths;
  std::vector<bool> resizable;
  for (int i = 0; i < count; ++i) {
    widths.push_back(header->sectionSize(i));
    resizable.push_back(IsResizable(header, i));
  }
  const int32_t share = ColumnFitShare(widths, resizable, excludedColumn, tree->viewport()->width());
  if (share == 0) return;
  for (int i = 0; i < count; ++i) {
    if (!resizable[static_cast<size_t>(i)] || i == excludedColumn) continue;
    const int wanted = widths[static_cast<size_t>(i)] + share;
    header->resizeSection(i, std::clamp(wanted, header->minimumSectionSize(), header->maximumSectionSize()));
  }
}

void AttachColumnAutoFit(TVirtualTree* tree, std::function<void()> ownResize) {
  if (tree == nullptr) return;
  // The fit shares the width out itself: the last column must not take the rest.
  tree->header()->setStretchLastSection(false);
  tree->OnColumnResize = [](int column) { ResizingColumn = column; };
  new TColumnFitWatcher(tree, std::move(ownResize));
}

}  // namespace yoxa
