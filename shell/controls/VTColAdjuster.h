#pragma once
// The deferred column fit of the client's grids: after a grid is resized, or
// after the user drags a column border, its resizable columns share out the
// width that is left over or missing in the grid's client area. The fit never
// runs inside the event that asks for it: it is queued and runs from a 1 ms
// single-shot timer on the UI thread, once the grid has finished its own
// layout. UI thread only.
//
// How a grid uses it (AttachColumnAutoFit wires all four):
//   shown:                  fitted at once, no column excluded, so its first
//                           frame already fills its width;
//   resized:                own resize work first, then ResizingColumn := -1,
//                           ResizingTree := the grid, QueueColumnAutoFit();
//   a column border dragged: ResizingColumn := that column (TVirtualTree's
//                           OnColumnResize);
//   mouse up on the header:  ResizingTree := the grid, QueueColumnAutoFit();
//                           the column just dragged keeps its width.
// A column counts as resizable when its header section is Interactive.
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace yoxa {

class TVirtualTree;

inline constexpr int kColumnFitSlotCount = 10;
inline constexpr int kColumnFitDelayMs = 1;

// The column whose border the user drags, -1 for none.
extern int32_t ResizingColumn;
// The grid the next QueueColumnAutoFit fits (null: none).
extern QPointer<TVirtualTree> ResizingTree;

// One queued fit: TimerId 0 means the slot is free.
struct TColumnFitSlot {
  int32_t Column = -1;
  QPointer<TVirtualTree> Tree;
  int32_t TimerId = 0;
};
extern std::array<TColumnFitSlot, kColumnFitSlotCount> ColumnFitSlots;

// Queues a fit of ResizingTree that leaves ResizingColumn unchanged. When all
// ten slots are busy the first slot is taken over (its request is dropped).
void QueueColumnAutoFit();
// The fit itself: every Interactive column other than excludedColumn grows or
// shrinks by (client width - the other columns - the stretchable ones) / n,
// rounded toward zero; nothing changes without such a column. A null grid
// does nothing.
void FitTreeColumns(TVirtualTree* tree, int32_t excludedColumn);
// The timer's callback: runs the slot's fit with the grid's column-resize
// event detached (a grid that has gone is skipped), then frees the slot.
void ColumnFitTimerProc(int32_t timerId);

// Slot bookkeeping. FindFreeFitSlot: index of the first free slot, 0 when
// none is free. GetFitSlot: the slot of that timer, null for none.
int FindFreeFitSlot();
TColumnFitSlot* GetFitSlot(int32_t timerId);
void FreeFitSlot(int32_t timerId);
void ClearFitSlots();

// The width change of each stretchable column for this layout (the pure part
// of FitTreeColumns). widths and resizable: per column; 0 when no column is
// stretchable.
int32_t ColumnFitShare(const std::vector<int32_t>& widths, const std::vector<bool>& resizable, int32_t excludedColumn,
                       int32_t clientWidth);

// Wires the pattern above into a grid: its show fits it at once; its resize
// runs ownResize (may be empty) and then queues a fit with no column
// excluded; a dragged border is recorded; a mouse-up on its header queues a
// fit that keeps that column.
void AttachColumnAutoFit(TVirtualTree* tree, std::function<void()> ownResize = nullptr);

}  // namespace yoxa
