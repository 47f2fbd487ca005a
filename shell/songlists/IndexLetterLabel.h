#pragma once
// One label of an index-letter row of the catalogue search (the music-search
// page, the song picker): it acts when clicked, and looks like a link unless
// it is the row's current letter, which is red with the arrow pointer.
#include <QLabel>

#include <functional>

namespace yoxa {

class TIndexLetterLabel : public QLabel {
 public:
  TIndexLetterLabel(const QString& caption, QWidget* parent);
  std::function<void(QLabel*)> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The link look (black, underlined, hand) or the current letter's (red, not
// underlined, arrow); nothing for no label.
void SetIndexLetterLook(QLabel* label, bool current);

}  // namespace yoxa
