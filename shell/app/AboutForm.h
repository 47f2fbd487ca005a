#pragma once
// The about box of the tray menu: a borderless picture with the version.
#include <QDialog>

class QLabel;

namespace yoxa {

inline constexpr const char* kAboutVersionText = "2.0.331公开测试版";
inline constexpr const char* kAboutDateText = "2006-03-31";
inline constexpr const char* kAboutPictureFile = "About.jpg";

class TAboutForm final : public QDialog {
 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  QLabel* AboutImage = nullptr;
  QLabel* VersionLabel = nullptr;
  QLabel* Label1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Shows the about box modally, centred over the main window, and frees it.
void ShowAboutBox();

}  // namespace yoxa
