#pragma once
// The widget side of the shared drawing routines: the background pictures of
// trees and panels cut from TreeBackBitmap, and the skinned scroll bar that
// stands beside a tree in place of the tree's own.
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QScrollBar>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "service/Picture.h"

namespace yoxa {

class TVirtualTree;

// Clips a borderless window to a rectangle with rounded corners of that
// radius, as the wait popups and the about box are drawn.
void SetRoundedWindowMask(QWidget* window, double radius);
// Starts the animated picture in that file on the label, owned by the label;
// null (and the label left as it is) when the file is empty or not a valid
// animation.
QMovie* StartLabelAnimation(QLabel* label, const std::string& file);

// A paint box: shows the picture given to it, stretched to nothing (the
// routines below cut it to the box's size) and calls OnPaint after.
class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent = nullptr) : QWidget(parent) {}
  void SetPicture(const QImage& picture) {
    Picture_ = picture;
    update();
  }
  const QImage& Picture() const { return Picture_; }
  std::function<void(TPaintBox*)> OnPaint;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage Picture_;
};

// The rows of the tree background picture below a header box of height
// headerHeight (0: no box) for a tree of that size: the top of the picture
// is stretched and its foot (rows 150 and below) kept at the bottom.
QImage TreeBackgroundPicture(const QImage& back, QSize treeSize, int headerHeight);
// The header box's part: rows 0 to the box's height, stretched to its width.
QImage HeaderBackgroundPicture(const QImage& back, QSize boxSize);
// A panel: the top 30 rows, the middle stretched, the foot kept.
QImage BackPanelPicture(const QImage& back, QSize boxSize);

// Gives the tree (and its header box, when there is one) their background
// pictures from TreeBackBitmap (or from the picture given).
void ApplyTreeBackground(TVirtualTree* tree, TPaintBox* headerBox = nullptr, const TPictureRef& back = nullptr);
void PaintBackPanel(TPaintBox* box, const TPictureRef& back = nullptr);
// The same, done again whenever the tree, its header box or the panel changes
// size, so the picture always fits them.
void KeepTreeBackground(TVirtualTree* tree, TPaintBox* headerBox = nullptr);
void KeepBackPanelPainted(TPaintBox* box);

// Scroll position 0 and the tree at its top; the bar's range is the tree's
// node count times its default node height, enabled only when that exceeds
// the tree's client height (the range is the client height otherwise); the
// page is the client height. The bar's maximum position is range - page.
void ResetTreeScrollBar(TVirtualTree* tree, QScrollBar* bar);

// Keeps the bar and the tree in step: moving the bar one pixel from the
// tree's offset moves one whole row; the tree scrolled by keys or wheel moves
// the bar; when the tree cannot scroll as far as the bar says the bar's
// maximum is lowered. A resize of the tree resets the bar.
void LinkTreeScrollBar(TVirtualTree* tree, QScrollBar* bar);

// Opens the service's mobile-music search page for the song of the tree's
// focused row (its record a TSongInfo, or a pointer to one) in the system's
// default browser; nothing without a focused song. opener: the default
// program unless a test gives its own.
void OpenMobileMusicSearch(QWidget* owner, TVirtualTree* tree, int32_t searchType,
                           const std::function<bool(std::string_view)>& opener = nullptr);

// Opens the service's download search for a song (name and singer, GBK) in the
// system's default browser (DownloadSearchUrl: the words percent-encoded, the
// address handed to the opener as one argument, http or https only). opener:
// the default program unless a test gives its own.
void OpenDownloadSearch(const std::string& songNameGbk, const std::string& singerGbk,
                        const std::function<bool(std::string_view)>& opener = nullptr);

}  // namespace yoxa
