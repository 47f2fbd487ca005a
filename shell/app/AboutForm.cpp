/*
 * Shows a frameless, fixed-size about box: a picture fills it, two text labels lie over the
 * picture, and rounded corners are cut by a mask. The box runs modally, and a mouse release on the
 * picture ends it through the event filter.
 */
#include "shell/app/AboutForm.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "shell/app/MainDataModule.h"
#include "shell/controls/SkinForm.h"

namespace yoxa {

namespace {

constexpr int kWidth = 287;
constexpr int kHeight = 165;
constexpr int kCornerArc = 30;

// The edition's picture, or a plain one in the dialog colours.
QPixmap AboutPicture() {
  QImage picture = MainDataModule ? TSkinData(MainDataModule->GetSkinFolder()).Picture(kAboutPictureFile) : QImage();
  if (picture.isNull()) {
    picture = QImage(kWidth, kHeight, QImage::Format_RGB32);
    // The painter ends with this block, before the image is scaled.
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, kHeight);
    gradient.setColorAt(0, SkinColours::CaptionTop);
    gradient.setColorAt(1, SkinColours::CaptionBottom.darker(130));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(SkinColours::CaptionText);
    painter.setFont(SkinFont(22, true));
    painter.drawText(QRect(0, 30, kWidth, 50), Qt::AlignCenter, QString::fromUtf8("韦墨音乐"));
  }
  // Scaling ignores the aspect ratio, so a picture of another shape is stretched to 287 by 165.
  return QPixmap::fromImage(picture.scaled(kWidth, kHeight));
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("关于"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(kWidth, kHeight);
  AboutImage = new QLabel(this);
  AboutImage->setGeometry(0, 0, kWidth, kHeight);
  AboutImage->setPixmap(AboutPicture());
  // A plain QLabel has no click signal, so the dialog watches its events instead.
  AboutImage->installEventFilter(this);
  VersionLabel = new QLabel(QString::fromUtf8(kAboutVersionText), this);
  VersionLabel->setGeometry(20, 100, 250, 18);
  Label1 = new QLabel(QString::fromUtf8(kAboutDateText), this);
  Label1->setGeometry(20, 122, 250, 18);
  for (QLabel* label : {VersionLabel, Label1}) {
    label->setFont(SkinFont());
    label->setStyleSheet("color: white; background: transparent;");
  }
  QPainterPath outline;
  // kCornerArc is the full width of the corner's arc, while Qt takes radii: 30 gives 15.
  outline.addRoundedRect(QRectF(0, 0, kWidth, kHeight), kCornerArc / 2.0, kCornerArc / 2.0);
  setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == AboutImage && event->type() == QEvent::MouseButtonRelease) {
    accept();
    // True ends the event here, so the label never handles the release that closed the box.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void ShowAboutBox() {
  TAboutForm form;
  // Centring can come before the box is shown because the constructor has already fixed its size.
  CenterOverMainForm(&form);
  form.exec();
}

}  // namespace yoxa
