/*
 * Turns a plain tree into an album list and fills it. SetUpAlbumList installs the text, cursor,
 * hint and scroll bar handling once; FillAlbumList then replaces the rows for each new singer.
 * Filler rows carry a negative Id, and the test Id >= 0 is what keeps them blank, without hand or
 * hint, and out of FocusedAlbumRow.
 */
#include "shell/songlists/AlbumListTree.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {
namespace {

// The album (or "全部专辑") row under the point; null over filler rows.
const TAlbumRow* AlbumRowAt(const TVirtualTree* list, const QPoint& at) {
  // The data is null where no node lies under the point, so both tests are needed.
  const TAlbumRow* row = GetNodeData<TAlbumRow>(list->GetNodeAt(at));
  return row != nullptr && row->Id >= 0 ? row : nullptr;
}

// The hand over an album row, the arrow over filler rows.
class TAlbumHover : public QObject {
 public:
  // The filter sits on the viewport, so the mouse positions it receives are already in the
  // coordinates AlbumRowAt expects. The list is its parent and deletes it.
  explicit TAlbumHover(TVirtualTree* list) : QObject(list), List_(list) { list->viewport()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseMove) return false;
    const TAlbumRow* row = AlbumRowAt(List_, static_cast<QMouseEvent*>(event)->position().toPoint());
    List_->viewport()->setCursor(row != nullptr ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Returning false lets the tree handle the move as well; the filter only sets the cursor.
    return false;
  }

 private:
  TVirtualTree* List_;
};

}  // namespace

void SetUpAlbumList(TVirtualTree* list) {
  list->SetHeaderVisible(false);
  list->SetDefaultNodeHeight(kAlbumRowHeight);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->OnGetText = [](TVirtualNode* node, int) {
    const TAlbumRow* row = GetNodeData<TAlbumRow>(node);
    return row != nullptr && row->Id >= 0 ? GbkToQString(row->Name) : QString();
  };
  new TAlbumHover(list);
  AttachGridHint(list, [list](const QPoint& at) -> THintBox {
    const TAlbumRow* row = AlbumRowAt(list, at);
    if (row == nullptr) return {};
    return GbkHintBox(row->Name, AlbumHintWidth(row->Name));
  });
  // Shown only while the albums are more than fit.
  AttachSkinScrollBar(list, TSkinBarRule{.ByShownRows = false, .HideWhenUnneeded = true});
}

// Counts bytes, not characters: a name of four Chinese characters is 8 bytes in GBK and gives 56
// pixels.
int AlbumHintWidth(const std::string& nameGbk) { return 7 * static_cast<int>(nameGbk.size()); }

bool FillAlbumList(TVirtualTree* list, const TAlbumDataArray& albums) {
  list->Clear();
  list->AddChild(nullptr, TAlbumRow{kAllAlbumsId, Utf8ToGbk("全部专辑")});
  // The "全部专辑" row stays, but without focus, selection or fillers.
  if (albums.empty()) return false;
  for (const TAlbumData& album : albums) list->AddChild(nullptr, TAlbumRow{album.Id, album.Name});
  TVirtualNode* first = list->GetFirst();
  list->SetFocusedNode(first);
  list->SetSelected(first, true);
  // One column as wide as the list and one pixel, so no border shows.
  list->header()->resizeSection(0, list->width() + 1);
  // Only whole rows count: a list 205 pixels high has room for 10, so with 4 rows present 6
  // fillers are added. With 10 or more the loop adds none.
  const int visible = list->height() / kAlbumRowHeight;
  for (int rows = list->TotalCount(); rows < visible; ++rows) list->AddChild(nullptr, TAlbumRow{});
  ResetSkinScrollBar(list);
  return true;
}

// The pointer leads into the node's data, so it must not be kept across FillAlbumList, which
// clears the nodes.
const TAlbumRow* FocusedAlbumRow(const TVirtualTree* list) {
  const TAlbumRow* row = GetNodeData<TAlbumRow>(list->FocusedNode());
  return row != nullptr && row->Id >= 0 ? row : nullptr;
}

}  // namespace yoxa
