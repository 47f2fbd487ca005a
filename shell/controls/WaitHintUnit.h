#pragma once
// The one wait popup: a small borderless window with an animated picture and
// a short message shown while the UI thread waits for a long step. There is
// never more than one, and no nesting count: one CloseWaitHint closes it.
#include <QWidget>
#include <string>

#include "platform/Messages.h"
#include "shell/controls/SkinForm.h"

class QLabel;
class QMovie;

namespace yoxa {

// The popup's window class: the main window's, so a search for a top-level
// window of that class finds either.
inline constexpr const char* kWaitHintWindowClass = "8A79C0AE-7913-4243-9BB0-27FF30CDFC03";
inline constexpr int kWaitHintMaxTextBytes = 28;

class TWaitHintForm : public QWidget, public TMessageTarget {
 public:
  TWaitHintForm();
  ~TWaitHintForm() override;

  // The show event: reloads the background and the animation from the skin
  // folder and applies the rounded window shape.
  void FormShow();
  // Ends the popup for good (the only close it accepts).
  void CloseForGood();
  HWND Handle() const { return Window_.Handle(); }

  QLabel* Image1 = nullptr;
  QLabel* MsgLabel = nullptr;
  QLabel* JvGIFAnimator2 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QMovie* Animation_ = nullptr;
  bool Closing_ = false;
  TFormWindow Window_;
};

// The popup while it exists, null otherwise.
extern TWaitHintForm* WaitHintForm;

// GBK text, cut to 28 bytes (never inside a character) with "..." when cut.
// Called from another thread, they run on the UI thread while the caller waits.
void ShowWaitHint(const std::string& text, bool stayOnTop);
void SetWaitHintText(const std::string& text);
void CloseWaitHint();

// The popup for the length of a step (utf8: the message), closed whatever
// happens inside it.
class TWaitHintScope {
 public:
  explicit TWaitHintScope(const char* utf8);
  ~TWaitHintScope();
  TWaitHintScope(const TWaitHintScope&) = delete;
  TWaitHintScope& operator=(const TWaitHintScope&) = delete;
};

}  // namespace yoxa
