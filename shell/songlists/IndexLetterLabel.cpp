/*
 * Draws a label as a link or as the current letter and passes left clicks to OnClick; new labels
 * start as links.
 */
#include "shell/songlists/IndexLetterLabel.h"

#include <QMouseEvent>

#include "shell/controls/EventGuard.h"

namespace yoxa {

TIndexLetterLabel::TIndexLetterLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  SetIndexLetterLook(this, false);
}

void TIndexLetterLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && OnClick) GuardEvent([&] { OnClick(this); });
}

void SetIndexLetterLook(QLabel* label, bool current) {
  if (label == nullptr) return;
  // Font and palette are changed as copies and set back, so the label's other font and colour
  // settings stay.
  QFont font = label->font();
  font.setUnderline(!current);
  label->setFont(font);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, current ? Qt::red : Qt::black);
  label->setPalette(colours);
  label->setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

}  // namespace yoxa
