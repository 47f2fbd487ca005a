#pragma once
// Skinned forms: the frame, caption bar and caption buttons that the skin
// draws in place of the window manager's, and the registration of a form as
// a message target so that window messages (UM_DISABLEFORM when the login is
// lost) reach every open form.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <set>
#include <string>

#include "platform/Messages.h"
#include "shell/controls/SkinData.h"

class QAbstractButton;

namespace yoxa {

// A form's entry in the window table, for as long as the form lives.
class TFormWindow {
 public:
  TFormWindow(TMessageTarget* target, std::string className);
  TFormWindow(const TFormWindow&) = delete;
  TFormWindow& operator=(const TFormWindow&) = delete;
  ~TFormWindow();
  HWND Handle() const { return Handle_; }

 private:
  HWND Handle_ = 0;
};

// Sends the message to every form of the kit now open, in the order they
// were opened (the login-state controller's UM_DISABLEFORM and UM_ENABLEFORM).
void BroadcastToForms(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam);

// The widget of the main window (MainWindowHandle), null while there is none.
QWidget* MainFormWidget();
// The widget behind a window handle; null for 0, an unknown handle or a
// target that is no widget.
QWidget* WidgetOfWindow(HWND window);
// Places a top-level form centred over the main window (over the screen when
// there is none).
void CenterOverMainForm(QWidget* form);

enum TBorderIcon : int { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

// The skin pack's form-skinning component: turns its form into a frameless
// window with a skinned frame and caption bar. The form's controls go into
// ClientArea(), whose origin is the form's client origin.
class TspDynamicSkinForm : public QObject {
 public:
  static constexpr int kCaptionHeight = 22;
  static constexpr int kBorder = 3;
  static constexpr int FrameWidth() { return 2 * kBorder; }
  static constexpr int FrameHeight() { return kCaptionHeight + 2 * kBorder; }

  explicit TspDynamicSkinForm(QWidget* form, const TSkinData* skin = nullptr);
  ~TspDynamicSkinForm() override;

  QWidget* Form() const { return Form_; }
  QWidget* ClientArea() const { return Client_; }
  QWidget* CaptionBar() const { return Caption_; }
  // The caption button of that kind; null when the border icons lack it.
  QAbstractButton* CaptionButton(TBorderIcon icon) const;
  void SetBorderIcons(int icons);
  int BorderIcons() const { return BorderIcons_; }
  // Dragging the caption moves the form (on by default).
  void SetCaptionDraggable(bool draggable) { Draggable_ = draggable; }
  bool CaptionDraggable() const { return Draggable_; }
  // Resizes the form so that its client area gets that size.
  void SetClientSize(int width, int height);
  int ClientWidth() const;
  int ClientHeight() const;

  // The skin's change of window state, from the caption buttons. A secondary
  // form is minimised by rolling it up to its bare caption bar; the main form
  // and the other states go through the window system.
  virtual void ChangeWindowState(Qt::WindowState state);
  bool RolledUp() const { return RolledUp_; }
  bool IsMainForm() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayoutFrame();
  void PaintFrame();
  void BuildCaptionButtons();

  QPointer<QWidget> Form_;
  const TSkinData* Skin_ = nullptr;
  QPointer<QWidget> Caption_;
  QPointer<QWidget> Client_;
  int BorderIcons_ = biSystemMenu;
  bool Draggable_ = true;
  bool RolledUp_ = false;
  int RolledUpFromHeight_ = 0;
};

}  // namespace yoxa
