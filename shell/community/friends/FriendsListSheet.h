#pragma once
// A list page of the friends page's tab control: a list without header or
// frame of its own, its skinned scroll bar beside it and a wait panel over
// it while the list's first answer is awaited. The buddy list and the online
// users' list are made on it; the status icons their rows show are made here.
#include <QImage>
#include <QWidget>

#include <array>

class QLabel;
class QScrollBar;

namespace yoxa {

class TVirtualTree;

// The 14 status icons (32 x 16) of the lists: a head and shoulders, blue for
// men and rose for women. 0-5: online man, offline man, online woman, offline
// woman, pending man, pending woman; 6-11 the same with the mark of a changed
// profile; 12, 13: a man and a woman of the online users' list.
using TStatusIcons = std::array<QImage, 14>;
TStatusIcons MakeStatusIcons();

class TFriendsListSheet : public QWidget {
 public:
  // waitTextUtf8: the wait panel's text before its running dots.
  explicit TFriendsListSheet(const char* waitTextUtf8, QWidget* parent = nullptr);

  // The bar in step with the list, shown only while the list scrolls.
  void ResetScroll();
  // The wait panel over the list, or gone.
  void ShowWaitPanel(bool shown);
  void SetWaitDots(const QString& dots);

  TVirtualTree* List = nullptr;
  QScrollBar* ScrollBar = nullptr;
  QWidget* WaitHintPanel = nullptr;
  QLabel* DotLabel = nullptr;
};

}  // namespace yoxa
