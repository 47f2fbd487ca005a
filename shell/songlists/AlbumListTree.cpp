#include "shell/songlists/AlbumListTree.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {
namespace {

class TAlbumHover : public QObject {
 public:
  explicit TAlbumHover(TVirtualTree* list) : QObject(list), List_(list) { list->viewport()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::ToolTip) return false;
    const QPoint at = event->type() == QEvent::ToolTip ? static_cast<QHelpEvent*>(event)->pos()
                                                       : static_cast<QMouseEvent*>(event)->position().toPoint();
    const TAlbumRow* row = GetNodeData<TAlbumRow>(List_->GetNodeAt(at));
    const bool album = row != nullptr && row->Id >= 0;
    if (event->type() == QEvent::MouseMove) {
      List_->viewport()->setCursor(album ? Qt::PointingHandCursor : Qt::ArrowCursor);
      return false;
    }
    if (album) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), GbkToQString(row->Name), List_);
    } else {
      QToolTip::hideText();
    }
    return true;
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
}

bool FillAlbumList(TVirtualTree* list, const TAlbumDataArray& albums) {
  list->Clear();
  list->AddChild(nullptr, TAlbumRow{kAllAlbumsId, Utf8ToGbk("全部专辑")});
  if (albums.empty()) return false;
  for (const TAlbumData& album : albums) list->AddChild(nullptr, TAlbumRow{album.Id, album.Name});
  TVirtualNode* first = list->GetFirst();
  list->SetFocusedNode(first);
  list->SetSelected(first, true);
  // One column as wide as the list and one pixel, so no border shows.
  list->header()->resizeSection(0, list->width() + 1);
  const int visible = list->height() / kAlbumRowHeight;
  for (int rows = list->TotalCount(); rows < visible; ++rows) list->AddChild(nullptr, TAlbumRow{});
  return true;
}

const TAlbumRow* FocusedAlbumRow(const TVirtualTree* list) {
  const TAlbumRow* row = GetNodeData<TAlbumRow>(list->FocusedNode());
  return row != nullptr && row->Id >= 0 ? row : nullptr;
}

}  // namespace yoxa
