#pragma once
// The upload's progress box: a borderless box on top, centred over the main
// window, with the transfer's gauge and a stop button. Only the upload page's
// completion closes it (the system close is ignored). Stopping sets the
// transfer's stop flag, which the transfer's own thread reads: the box never
// touches the connection. Its picture is the edition's skin under the
// session's install folder.
#include <QDialog>
#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>

#include "shell/pages/PageServices.h"

namespace yoxa {

class TspSkinButton;
class TspSkinGauge;

// What the box and the upload thread share for one transfer.
struct TUploadTransferState {
  std::atomic<bool> Stop{false};
};

class TUploadHintForm final : public QDialog {
 public:
  static constexpr int kClientWidth = 251;
  static constexpr int kClientHeight = 66;

  TUploadHintForm(const TPageSession& session, std::shared_ptr<TUploadTransferState> transfer,
                  QWidget* parent = nullptr);

  // The transfer's counts, handed over to the UI thread.
  void WorkBegin(int64_t total);
  void Work(int64_t count);
  void StopUploadButtonClick();
  // The upload page's completion: the one way the box closes.
  void CloseByPage();

  bool StoppedByUser() const { return StoppedByUser_; }

  TspSkinGauge* UploadProgressGauge = nullptr;
  TspSkinButton* StopUploadButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  TPageSession Session_;
  std::shared_ptr<TUploadTransferState> Transfer_;
  bool StoppedByUser_ = false;
  bool ClosingByPage_ = false;
  QImage Background_;
};

}  // namespace yoxa
