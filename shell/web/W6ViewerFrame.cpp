/*
 * Lays out a web view with skin scroll bars in a two-by-two grid and then gives the bars to the
 * view, which drives them from there on.
 */
#include "shell/web/W6ViewerFrame.h"

#include <QGridLayout>

#include "shell/controls/SkinControls.h"
#include "shell/web/zW6Viewer.h"

namespace yoxa {

TW6ViewerFrame::TW6ViewerFrame(TzW6CustomBrowser* viewer, TViewerBars bars, QWidget* parent, const TSkinData* skin)
    : QWidget(parent), Viewer_(viewer) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  viewer->setParent(this);
  grid->addWidget(viewer, 0, 0);
  VScrollBar_ = new TspSkinScrollBar(Qt::Vertical, this, "vscrollbar", skin);
  VScrollBar_->hide();
  grid->addWidget(VScrollBar_, 0, 1);
  if (bars == TViewerBars::Both) {
    HScrollBar_ = new TspSkinScrollBar(Qt::Horizontal, this, "hscrollbar", skin);
    HScrollBar_->hide();
    grid->addWidget(HScrollBar_, 1, 0);
  }
  // Spare room goes to the view's cell alone, so the bars keep their thickness when the frame
  // grows.
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);
  // The view reads the page's length and shows or hides the bars itself.
  viewer->SetVScrollBar(VScrollBar_);
  if (HScrollBar_ != nullptr) viewer->SetHScrollBar(HScrollBar_);
}

}  // namespace yoxa
