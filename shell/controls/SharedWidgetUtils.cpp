/*
 * Cuts pieces of a background picture for trees, header boxes and panels, ties a tree to a
 * separate scroll bar, and opens song search pages. The picture functions turn a source and a size
 * into a finished image; the Apply and Paint functions choose the source, TreeBackBitmap by
 * default, and hand the result to the widget. The Keep functions do so at once and again on each
 * resize, through an event filter the widget owns. The bar is written under a signal blocker, so
 * that tree and bar do not drive each other in a loop.
 */
#include "shell/controls/SharedWidgetUtils.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QSignalBlocker>
#include <QtGlobal>
#include <algorithm>
#include <exception>

#include "platform/Process.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {

namespace {

constexpr int kBackSplitRow = 150;
constexpr int kPanelTopRows = 30;

// Copies rows [fromRow, toRow) of back into rows [top, bottom) of target,
// stretched to both heights and to the target's width.
void DrawRows(QPainter& painter, const QImage& back, int fromRow, int toRow, int top, int bottom, int width) {
  // Clamping lets callers name rows beyond a short picture; a band left empty is skipped and the
  // canvas stays white there.
  fromRow = std::clamp(fromRow, 0, back.height());
  toRow = std::clamp(toRow, 0, back.height());
  if (toRow <= fromRow || bottom <= top || width <= 0) return;
  painter.drawImage(QRect(0, top, width, bottom - top), back, QRect(0, fromRow, back.width(), toRow - fromRow));
}

QImage NewCanvas(QSize size) {
  QImage canvas(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  canvas.fill(Qt::white);
  return canvas;
}

const QImage& BackOf(const TPictureRef& back) {
  static const QImage none;
  const TPictureRef& picture = back ? back : TreeBackBitmap;
  return picture ? picture->Image : none;
}

}  // namespace

void TPaintBox::paintEvent(QPaintEvent*) {
  // The inner block ends the painter before OnPaint runs, so the callback can open its own; Qt
  // allows one active painter per widget.
  if (!Picture_.isNull()) {
    QPainter painter(this);
    painter.drawImage(0, 0, Picture_);
  }
  if (OnPaint) OnPaint(this);
}

QImage TreeBackgroundPicture(const QImage& back, QSize treeSize, int headerHeight) {
  if (back.isNull() || treeSize.isEmpty()) return {};
  QImage canvas = NewCanvas(treeSize);
  QPainter painter(&canvas);
  const int T = back.height();
  const int H = treeSize.height();
  const int W = treeSize.width();
  const int split = std::min(kBackSplitRow, T);
  const int B = std::max(0, headerHeight);
  // Stretching is needed when fewer rows remain below the header than the tree is high. With a
  // picture of 600 rows, a header of 30 and a tree of 700, footTop is 700 - 450 = 250: rows 30 to
  // 150 fill 0 to 250 and rows 150 to 600 keep their height. Without a header a tree of 400 also
  // comes here: footTop is -50, the upper band is skipped and the foot's first 50 rows are
  // clipped.
  if (B == 0 || T - B < H) {
    // The foot of the picture stays at the bottom; what is above it is stretched.
    const int footTop = H - (T - split);
    DrawRows(painter, back, B, split, 0, footTop, W);
    DrawRows(painter, back, split, T, footTop, H, W);
  } else {
    DrawRows(painter, back, B, B + H, 0, H, W);
  }
  return canvas;
}

QImage HeaderBackgroundPicture(const QImage& back, QSize boxSize) {
  if (back.isNull() || boxSize.isEmpty()) return {};
  QImage canvas = NewCanvas(boxSize);
  QPainter painter(&canvas);
  DrawRows(painter, back, 0, boxSize.height(), 0, boxSize.height(), boxSize.width());
  return canvas;
}

QImage BackPanelPicture(const QImage& back, QSize boxSize) {
  if (back.isNull() || boxSize.isEmpty()) return {};
  QImage canvas = NewCanvas(boxSize);
  QPainter painter(&canvas);
  const int T = back.height();
  const int H = boxSize.height();
  const int W = boxSize.width();
  const int split = std::min(kBackSplitRow, T);
  // A box lower than 30 rows gets this strip squeezed to fit, and the calls after it draw nothing
  // because their row ranges are empty.
  DrawRows(painter, back, 0, kPanelTopRows, 0, std::min(kPanelTopRows, H), W);
  if (T < H) {
    const int footTop = H - (T - split);
    DrawRows(painter, back, kPanelTopRows, split, kPanelTopRows, footTop, W);
    DrawRows(painter, back, split, T, footTop, H, W);
  } else {
    DrawRows(painter, back, kPanelTopRows, H, kPanelTopRows, H, W);
  }
  return canvas;
}

void ApplyTreeBackground(TVirtualTree* tree, TPaintBox* headerBox, const TPictureRef& back) {
  if (tree == nullptr) return;
  const QImage& picture = BackOf(back);
  if (picture.isNull()) return;
  // The tree's part starts at the row where the header box's part ends, so the picture carries on
  // from one to the other.
  int headerHeight = 0;
  if (headerBox != nullptr) {
    headerHeight = headerBox->height();
    headerBox->SetPicture(HeaderBackgroundPicture(picture, headerBox->size()));
  }
  tree->SetBackground(TreeBackgroundPicture(picture, tree->viewport()->size(), headerHeight));
}

void PaintBackPanel(TPaintBox* box, const TPictureRef& back) {
  if (box == nullptr) return;
  const QImage& picture = BackOf(back);
  if (picture.isNull()) return;
  box->SetPicture(BackPanelPicture(picture, box->size()));
}

namespace {

// Runs its step again when one of the widgets it watches is resized.
class TResizeRepainter final : public QObject {
 public:
  TResizeRepainter(QObject* owner, std::function<void()> step) : QObject(owner), Step_(std::move(step)) {}
  void Watch(QWidget* widget) {
    if (widget != nullptr) widget->installEventFilter(this);
  }

 protected:
  // The widget already has its new size when the Resize event arrives, so the step can read it;
  // false lets the widget handle the event too.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) Step_();
    return false;
  }

 private:
  std::function<void()> Step_;
};

}  // namespace

void KeepTreeBackground(TVirtualTree* tree, TPaintBox* headerBox) {
  if (tree == nullptr) return;
  // The repainter is the tree's child, but the header box may be destroyed before the tree. The
  // QPointer is then null and the tree is painted as one without a header.
  const QPointer<TPaintBox> box(headerBox);
  auto* repainter = new TResizeRepainter(tree, [tree, box] { ApplyTreeBackground(tree, box.data()); });
  repainter->Watch(tree->viewport());
  repainter->Watch(headerBox);
  ApplyTreeBackground(tree, headerBox);
}

void KeepBackPanelPainted(TPaintBox* box) {
  if (box == nullptr) return;
  auto* repainter = new TResizeRepainter(box, [box] { PaintBackPanel(box); });
  repainter->Watch(box);
  PaintBackPanel(box);
}

void ResetTreeScrollBar(TVirtualTree* tree, QScrollBar* bar) {
  if (tree == nullptr || bar == nullptr) return;
  // Changing range or value would otherwise emit valueChanged and run LinkTreeScrollBar's handler
  // in the middle of the reset.
  const QSignalBlocker blockBar(bar);
  tree->SetOffsetY(0);
  const int client = tree->ClientHeight();
  int range = tree->TotalCount() * tree->DefaultNodeHeight();
  const bool needed = range > client;
  if (!needed) range = client;
  bar->setPageStep(client);
  bar->setSingleStep(1);
  // With 100 nodes of 18 pixels and a client height of 400 the maximum is 1800 - 400 = 1400. With
  // 10 nodes the range is raised from 180 to 400, so the maximum is 0.
  bar->setRange(0, std::max(0, range - client));
  bar->setValue(0);
  bar->setEnabled(needed);
}

namespace {

// Re-resets the bar when its tree is resized.
class TTreeResizeWatcher : public QObject {
 public:
  TTreeResizeWatcher(TVirtualTree* tree, QScrollBar* bar) : QObject(bar), Tree_(tree), Bar_(bar) {
    tree->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Tree_ && event->type() == QEvent::Resize) ResetTreeScrollBar(Tree_, Bar_);
    return false;
  }

 private:
  TVirtualTree* Tree_;
  QScrollBar* Bar_;
};

}  // namespace

void LinkTreeScrollBar(TVirtualTree* tree, QScrollBar* bar) {
  if (tree == nullptr || bar == nullptr) return;
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The callback holds a plain pointer, so the bar has to live as long as the tree can scroll.
  tree->OnScroll = [bar](int offset) {
    const QSignalBlocker block(bar);
    bar->setValue(offset);
  };
  QObject::connect(bar, &QScrollBar::valueChanged, tree, [tree, bar](int position) {
    const int offset = tree->OffsetY();
    const int row = tree->DefaultNodeHeight();
    // A click on the bar's arrow moves one pixel: the rows move by one row.
    if (position == offset + 1) {
      // The bar has already moved by one, so row - 1 is added: from offset 36 with rows of 18,
      // position 37 becomes 54.
      position = std::min(position + row - 1, bar->maximum());
    } else if (position == offset - 1) {
      position = std::max(position - row + 1, 0);
    }
    // The callback is set aside so that the bar is set below, from the offset the tree really
    // took. It must be put back, or keys and wheel would no longer move the bar.
    auto keep = std::move(tree->OnScroll);
    tree->SetOffsetY(position);
    tree->OnScroll = std::move(keep);
    const QSignalBlocker block(bar);
    if (tree->OffsetY() != position) {
      // The maximum drops by what the tree refused: asked for 1400 and stopped at 1380, it goes
      // from 1400 to 1380.
      bar->setMaximum(std::max(0, bar->maximum() - (position - tree->OffsetY())));
    }
    bar->setValue(tree->OffsetY());
  });
  new TTreeResizeWatcher(tree, bar);
}

namespace {
// Opening a page is a convenience; a failure changes nothing in the client.
void OpenPageWith(const std::string& url, const char* what, const std::function<bool(std::string_view)>& opener) {
  try {
    if (opener) {
      opener(url);
    } else {
      OpenWithDefaultProgram(url);
    }
  } catch (const std::exception& error) {
    qWarning("%s: could not open %s: %s", what, url.c_str(), error.what());
  } catch (...) {
    qWarning("%s: could not open %s", what, url.c_str());
  }
}
}  // namespace

void OpenMobileMusicSearch(QWidget*, TVirtualTree* tree, int32_t searchType,
                           const std::function<bool(std::string_view)>& opener) {
  if (tree == nullptr) return;
  TVirtualNode* node = tree->FocusedNode();
  const TSongInfo* song = GetNodeData<TSongInfo>(node);
  // The row may hold a pointer to a song instead of the record; that pointer can be null too,
  // hence the second check.
  if (song == nullptr) {
    if (TSongInfo** reference = GetNodeData<TSongInfo*>(node)) song = *reference;
  }
  if (song == nullptr) return;
  OpenPageWith(MobileMusicSearchUrl(song->Name, searchType), "mobile music search", opener);
}

void OpenDownloadSearch(const std::string& songNameGbk, const std::string& singerGbk,
                        const std::function<bool(std::string_view)>& opener) {
  OpenPageWith(DownloadSearchUrl(songNameGbk, singerGbk), "download search", opener);
}

void SetRoundedWindowMask(QWidget* window, double radius) {
  QPainterPath shape;
  // The extra pixel keeps the straight right and bottom edges from cutting the last column and
  // row. The mask does not follow a later resize.
  shape.addRoundedRect(QRectF(0, 0, window->width() + 1, window->height() + 1), radius, radius);
  window->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

QMovie* StartLabelAnimation(QLabel* label, const std::string& file) {
  if (file.empty()) return nullptr;
  // QLabel does not take ownership of its movie, so the label is made the parent here.
  auto* movie = new QMovie(QString::fromStdString(file), QByteArray(), label);
  if (!movie->isValid()) {
    delete movie;
    return nullptr;
  }
  label->setMovie(movie);
  movie->start();
  return movie;
}

}  // namespace yoxa
