/*
 * Gives Qt's standard widgets the look of a skin, in two ways. Buttons, panels and gauges paint
 * themselves, asking TSkinData for their element's picture at each paint and drawing default
 * colours when it is null. Scroll bars and splitter handles get a style sheet instead, with the
 * picture's path looked up once. The painting controls keep a plain pointer to their skin,
 * DialogSkinData() when none is given, so that object must outlive them; SetDialogSkinData deletes
 * the one it replaces and so belongs before the first such control.
 */
#include "shell/controls/SkinControls.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>

namespace yoxa {

TspSkinButton::TspSkinButton(QWidget* parent, std::string skinElement, const TSkinData* skin)
    : QPushButton(parent), SkinElement_(std::move(skinElement)), Skin_(skin ? skin : &DialogSkinData()) {
  setFont(SkinFont());
  // Makes Qt repaint the button when the mouse enters or leaves; without it the "_hot" picture
  // would not appear in time.
  setAttribute(Qt::WA_Hover);
}

void TspSkinButton::SetGlyph(std::optional<TButtonGlyph> glyph) {
  Glyph_ = glyph;
  update();
}

void TspSkinButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box = rect();
  const bool hot = underMouse() && isEnabled();
  // A checked button of a group is the group's pressed one: it stays down.
  const bool down = isDown() || isChecked();
  // Down wins over hot, and a missing state picture falls back to the plain one: a pressed
  // "Abutton" tries "Abutton_down", then "Abutton". With the plain one alone, the shifted caption
  // still shows the press.
  QImage picture = Skin_->Picture(SkinElement_ + (down ? "_down" : hot ? "_hot" : ""));
  if (picture.isNull()) picture = Skin_->Picture(SkinElement_);
  if (picture.isNull()) {
    // The null image makes DrawSkinPicture take its gradient branch, which here stands for the
    // button's face.
    DrawSkinPicture(painter, box, QImage(), down ? SkinColours::ButtonBottom : SkinColours::ButtonTop,
                    hot ? SkinColours::ButtonHot : SkinColours::ButtonBottom);
    painter.setPen(isDefault() ? SkinColours::Selection : SkinColours::ButtonBorder);
    // A one-pixel outline reaches one pixel past the rectangle's size, so the box is shrunk to
    // keep the right and bottom lines visible.
    painter.drawRoundedRect(box.adjusted(0, 0, -1, -1), 2, 2);
  } else {
    painter.drawImage(box, picture);
  }
  const QColor ink = isEnabled() ? palette().buttonText().color() : QColor(150, 150, 150);
  const QRect textBox = down ? box.translated(1, 1) : box;
  if (Glyph_) {
    DrawButtonGlyph(painter, QRectF(textBox).adjusted(3, 3, -3, -3), *Glyph_, ink);
  } else {
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextShowMnemonic, text());
  }
  if (hasFocus()) {
    QPen dots(QColor(80, 80, 80));
    dots.setStyle(Qt::DotLine);
    painter.setPen(dots);
    painter.drawRect(box.adjusted(3, 3, -4, -4));
  }
}

TspSkinEdit::TspSkinEdit(QWidget* parent) : QLineEdit(parent) {
  setFont(SkinFont());
  setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(128,128,128); background: white; padding: 1px; }"));
}

TspSkinCheckRadioBox::TspSkinCheckRadioBox(QWidget* parent) : QCheckBox(parent) { setFont(SkinFont()); }

namespace {

// A style sheet's picture rule for a skin file; the path is quoted so no
// character of it can end the rule.
QString BorderImageRule(const std::string& file) {
  // The four zeros cut no fixed edges off the picture, so the whole of it is stretched.
  return QStringLiteral("border-image: url(\"%1\") 0 0 0 0 stretch stretch;")
      .arg(QString::fromStdString(file).replace(QLatin1Char('"'), QStringLiteral("\\\"")));
}

}  // namespace

// The scroll area takes ownership of both bars and deletes the ones they replace, so pointers to
// the old bars end here. The bars read the skin only while being built.
QScrollBar* UseSkinScrollBars(QAbstractScrollArea& area, const TSkinData& skin, const std::string& horizontalElement) {
  auto* vertical = new TspSkinScrollBar(Qt::Vertical, nullptr, "vscrollbar", &skin);
  area.setVerticalScrollBar(vertical);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area.setHorizontalScrollBar(new TspSkinScrollBar(Qt::Horizontal, nullptr, horizontalElement, &skin));
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return vertical;
}

QWidget* PutInSkinFrame(QWidget* parent, QWidget* inner, const TSkinData& skin, const std::string& element) {
  // Both gradient colours are the same, which gives a solid line without a picture. The layout's
  // margin of 1 leaves that much of the panel visible round the inner widget, whose own frame is
  // turned off below to avoid a double border.
  auto* frame = new TspSkinPanel(parent, element, &skin, SkinColours::FrameBorder, SkinColours::FrameBorder);
  auto* inside = new QVBoxLayout(frame);
  inside->setContentsMargins(1, 1, 1, 1);
  inner->setParent(frame);
  inside->addWidget(inner);
  if (auto* framed = qobject_cast<QFrame*>(inner)) framed->setFrameShape(QFrame::NoFrame);
  return frame;
}

QString SkinSplitterStyle(const TSkinData& skin, const std::string& element) {
  const std::string picture = skin.FindFile(element);
  const QString look = picture.empty() ? QStringLiteral("background: %1;").arg(SkinColours::ScrollThumb.name())
                                       : BorderImageRule(picture);
  return QStringLiteral("QSplitter::handle { %1 }").arg(look);
}

TspSkinScrollBar::TspSkinScrollBar(Qt::Orientation orientation, QWidget* parent, std::string skinElement,
                                   const TSkinData* skin)
    : QScrollBar(orientation, parent), SkinElement_(std::move(skinElement)) {
  const QString track = SkinColours::ScrollTrack.name();
  const QString thumb = SkinColours::ScrollThumb.name();
  const std::string picture = (skin ? skin : &DialogSkinData())->FindFile(SkinElement_);
  const QString trackPicture = picture.empty() ? QString() : BorderImageRule(picture);
  // All three values go in with one arg call, which does not search inserted text for markers;
  // with chained calls a path containing "%2" would be altered. An empty %3 leaves the plain track
  // colour. The minimum handle size keeps the thumb easy to grab in a long range.
  setStyleSheet(QStringLiteral("QScrollBar { background: %1; border: 1px solid %2; width: 14px; height: 14px; %3 }"
                               "QScrollBar::handle { background: %2; min-height: 16px; min-width: 16px; "
                               "border-radius: 3px; margin: 1px; }"
                               // A bar with nothing to scroll shows its bare track.
                               "QScrollBar::handle:disabled { background: transparent; }"
                               "QScrollBar::add-line, QScrollBar::sub-line { background: %1; border: none; "
                               "height: 0px; width: 0px; }")
                    .arg(track, thumb, trackPicture));
}

TspSkinPanel::TspSkinPanel(QWidget* parent, std::string skinElement, const TSkinData* skin, const QColor& top,
                           const QColor& bottom)
    : QWidget(parent),
      SkinElement_(std::move(skinElement)),
      Skin_(skin ? skin : &DialogSkinData()),
      Top_(top),
      Bottom_(bottom) {
  setObjectName(QString::fromStdString(SkinElement_));
}

QImage TspSkinPanel::Picture() const { return Skin_->Picture(SkinElement_); }

void TspSkinPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawSkinPicture(painter, rect(), Picture(), Top_, Bottom_);
}

TspSkinGauge::TspSkinGauge(QWidget* parent, std::string skinElement, const TSkinData* skin)
    : QProgressBar(parent), SkinElement_(std::move(skinElement)), Skin_(skin ? skin : &DialogSkinData()) {
  setFont(SkinFont());
  setTextVisible(true);
}

int TspSkinGauge::Percent() const {
  // 64 bits are used because the span of two ints, and the product with 100, can exceed an int.
  // From 0 to 8, value 3 gives 300 / 8 = 37; rounding down keeps 100 for a finished gauge. A reset
  // QProgressBar has a value below its minimum, which the clamp turns into 0.
  const qint64 span = static_cast<qint64>(maximum()) - minimum();
  if (span <= 0) return value() >= maximum() ? 100 : 0;
  const qint64 done = std::clamp<qint64>(static_cast<qint64>(value()) - minimum(), 0, span);
  return static_cast<int>(done * 100 / span);
}

void TspSkinGauge::SetProgressText(const QString& text) {
  ProgressText_ = text;
  update();
}

void TspSkinGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box = rect();
  const QImage track = Skin_->Picture(SkinElement_);
  const QImage bar = Skin_->Picture(SkinElement_ + "_bar");
  if (track.isNull()) {
    painter.fillRect(box, SkinColours::GaugeTrack);
  } else {
    painter.drawImage(box, track);
  }
  const QRect inner = box.adjusted(1, 1, -1, -1);
  const qint64 span = static_cast<qint64>(maximum()) - minimum();
  // Without a span, done is only a flag: the bar is full or empty, in step with Percent().
  // Otherwise a box 200 wide has 198 inside, and 3 of 8 fills 198 * 3 / 8 = 74 pixels.
  const qint64 done = span <= 0 ? (value() >= maximum() ? 1 : 0)
                                : std::clamp<qint64>(static_cast<qint64>(value()) - minimum(), 0, span);
  const int doneWidth = static_cast<int>(span <= 0 ? inner.width() * done : inner.width() * done / span);
  if (doneWidth > 0) {
    const QRect filled(inner.left(), inner.top(), doneWidth, inner.height());
    // The bar picture is stretched over the filled part alone, so it widens with the progress
    // instead of being uncovered.
    DrawSkinPicture(painter, filled, bar, SkinColours::GaugeTop, SkinColours::GaugeBottom);
  }
  if (track.isNull()) {
    painter.setPen(SkinColours::ButtonBorder);
    painter.drawRect(box.adjusted(0, 0, -1, -1));
  }
  if (isTextVisible()) {
    painter.setFont(font());
    painter.setPen(Qt::black);
    // No space is put between text and number; the progress text has to bring its own. It stays
    // outside arg, so a "%1" in it is left alone.
    painter.drawText(box, Qt::AlignCenter, ProgressText_ + QStringLiteral("%1%").arg(Percent()));
  }
}

}  // namespace yoxa
