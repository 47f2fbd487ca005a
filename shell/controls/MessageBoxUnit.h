#pragma once
// The client's one skinned message box: every error, notice and yes/no
// question goes through ShowMessageBox, which takes the flags of the system
// message box and returns its results (1 OK, 2 Cancel, 4 Retry, 5 Ignore,
// 6 Yes, 7 No).
#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "platform/Messages.h"
#include "service/session/MessageBoxService.h"
#include "shell/controls/SkinForm.h"

class QLabel;

namespace yoxa {

class TspSkinButton;

// The box's answers, as the service names them.
inline constexpr int kMessageBoxOk = kMessageBoxResultOk;
inline constexpr int kMessageBoxCancel = kMessageBoxResultCancel;
inline constexpr int kMessageBoxRetry = kMessageBoxResultRetry;
inline constexpr int kMessageBoxIgnore = kMessageBoxResultIgnore;
inline constexpr int kMessageBoxYes = kMessageBoxResultYes;
inline constexpr int kMessageBoxNo = kMessageBoxResultNo;

// Where the box and its buttons go for a flags word and a label size.
struct TMessageBoxLayout {
  int ButtonCount = 0;  // 0 for the button kinds no caller uses
  int FormWidth = 0;    // the whole window, frame included
  int FormHeight = 0;
  int ButtonTop = 0;  // in the client area
  std::array<int, 3> ButtonLeft{};
};
TMessageBoxLayout ComputeMessageBoxLayout(std::uint32_t flags, int labelWidth, int labelHeight);

class TMessageBoxForm : public QDialog, public TMessageTarget {
 public:
  static constexpr int kButtonWidth = 65;
  static constexpr int kButtonHeight = 25;

  // parentWindow: the window the box stays above and is modal to; null: the
  // box belongs to the application alone.
  explicit TMessageBoxForm(QWidget* parentWindow);
  ~TMessageBoxForm() override;

  void SetFlags(std::uint32_t flags) { Flags_ = flags; }
  std::uint32_t Flags() const { return Flags_; }
  QWidget* ParentWindow() const { return ParentWindow_; }
  HWND Handle() const { return Window_.Handle(); }

  // The show event's layout.
  void FormShow();
  void ButtonClick(QObject* sender);

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;
  void reject() override;

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QLabel* MsgLabel = nullptr;
  QLabel* THImage = nullptr;
  QLabel* WHImage = nullptr;
  TspSkinButton* Button1 = nullptr;
  TspSkinButton* Button2 = nullptr;
  TspSkinButton* Button3 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::uint32_t Flags_ = 0;
  QWidget* ParentWindow_ = nullptr;
  TFormWindow Window_;
};

// The parent of a box: a window handle (0 for none) or a widget.
class TMessageBoxParent {
 public:
  TMessageBoxParent() = default;
  TMessageBoxParent(int window) : Window_(window) {}
  TMessageBoxParent(HWND window) : Window_(window) {}
  TMessageBoxParent(QWidget* widget) : Widget_(widget) {}
  // The widget named, or the widget behind the handle; null for none.
  QWidget* Widget() const;

 private:
  HWND Window_ = 0;
  QWidget* Widget_ = nullptr;
};

// Shows the box modally to its parent (window-modal, so the player window
// stays usable) and returns 1, 2, 4, 5, 6 or 7. text and caption are GBK; "\r\n"
// breaks lines. Called from another thread, the box is shown on the UI thread
// while the caller waits.
int ShowMessageBox(const std::string& text, const std::string& caption, std::uint32_t flags,
                   TMessageBoxParent parent = {});
// The same with a plain window handle (0 for none), for code below the UI kit
// that holds the box as a function of this shape.
int ShowMessageBoxForWindow(const std::string& text, const std::string& caption, std::uint32_t flags, HWND parent);

// The skinned box as the service layer's message box: the stores' notices
// (favourites added, a store kept aside) show in it instead of the log.
class TSkinnedMessageBoxService final : public IMessageBoxService {
 public:
  int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                         std::intptr_t parentWindow) override;
};

// Makes the skinned box the one the service layer uses (SetMessageBoxService).
void InstallSkinnedMessageBoxService();

}  // namespace yoxa
