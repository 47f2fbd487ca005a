/*
 * Shows how far an upload has come and lets the user ask for it to stop. WorkBegin sets the
 * gauge's range and Work moves it, so WorkBegin has to come first. A click on stop only raises the
 * shared flag; the box stays until CloseByPage, and closeEvent, keyPressEvent and reject hold back
 * other ways of closing.
 */
#include "shell/authoring/upload/ShowUploadHintUnit.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <filesystem>

#include "service/PublicUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinForm.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

TUploadHintForm::TUploadHintForm(const TPageSession& session, std::shared_ptr<TUploadTransferState> transfer,
                                 QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog),
      Session_(session),
      Transfer_(std::move(transfer)) {
  setObjectName("UploadHintForm");
  setFixedSize(kClientWidth, kClientHeight);
  UploadProgressGauge = new TspSkinGauge(this);
  UploadProgressGauge->setGeometry(16, 24, 176, 17);
  UploadProgressGauge->setTextVisible(true);
  UploadProgressGauge->setRange(0, 100);
  UploadProgressGauge->setValue(0);
  StopUploadButton = new TspSkinButton(this);
  StopUploadButton->setText(QString::fromUtf8("中 止"));
  StopUploadButton->setGeometry(198, 21, 44, 23);
  connect(StopUploadButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { StopUploadButtonClick(); }); });
}

void TUploadHintForm::WorkBegin(int64_t total) {
  // The gauge takes int values, so the total is held to 1..INT32_MAX; a total of 0 gives the range
  // 0..1.
  UploadProgressGauge->setRange(0, static_cast<int>(std::clamp<int64_t>(total, 1, INT32_MAX)));
  UploadProgressGauge->setValue(0);
}

void TUploadHintForm::Work(int64_t count) {
  // The maximum is the one WorkBegin set: with a total of 500, a count of 600 shows as 500.
  UploadProgressGauge->setValue(static_cast<int>(std::clamp<int64_t>(count, 0, UploadProgressGauge->maximum())));
}

void TUploadHintForm::StopUploadButtonClick() {
  StoppedByUser_ = true;
  if (Transfer_) Transfer_->Stop = true;
  // The whole box is disabled, so the button takes no second click while the transfer winds down.
  setEnabled(false);
}

void TUploadHintForm::CloseByPage() {
  // The flag goes up first, since closeEvent and reject refuse while it is false. The result is
  // Accepted even after a stop; StoppedByUser tells the two apart.
  ClosingByPage_ = true;
  done(QDialog::Accepted);
  hide();
}

void TUploadHintForm::showEvent(QShowEvent* event) {
  GuardEvent([this] {
    // Without an install folder the box keeps its plain colour.
    if (const std::string install = SessionAppPath(Session_); !install.empty()) {
      const std::filesystem::path picture =
          std::filesystem::path(install) / "Etc" / EditionConfig.ApKind / "Skin" / "WaitHint.jpg";
      // A picture that cannot be loaded leaves a null image, which paintEvent replaces with the
      // plain colour.
      Background_ = QImage(QString::fromStdString(picture.string()));
    }
    SetRoundedWindowMask(this, 14);
    CenterOverMainForm(this);
    update();
  });
  QDialog::showEvent(event);
}

void TUploadHintForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (Background_.isNull()) {
    painter.fillRect(rect(), QColor(253, 247, 235));
  } else {
    // The picture is stretched to the box, whatever its own size.
    painter.drawImage(rect(), Background_);
  }
}

void TUploadHintForm::closeEvent(QCloseEvent* event) {
  // Alt+F4 and the system menu do not end an upload.
  if (!ClosingByPage_) event->ignore();
}

void TUploadHintForm::keyPressEvent(QKeyEvent* event) {
  // QDialog would turn Escape into reject, so the key ends here.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void TUploadHintForm::reject() {
  if (ClosingByPage_) QDialog::reject();
}

}  // namespace yoxa
