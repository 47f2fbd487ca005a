#pragma once
// The client's icon in the desktop's notification area: its picture and tool
// tip, the mouse actions on it, its popup menu, the frames of the busy
// animation and a timer whose handler the owner chooses (the tray module's
// re-login timer). Over QSystemTrayIcon; where the desktop has no tray the
// state is kept all the same and nothing is shown.
#include <QIcon>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace yoxa {

// Tool tips longer than this many bytes are cut (never inside a character)
// and "..." appended.
inline constexpr int kTrayToolTipMaxBytes = 59;
std::string CutTrayToolTip(const std::string& gbkText);

// Whether the desktop has a notification area at all (none offscreen, under a
// bare X server and on some desktops).
bool SystemTrayAvailable();

class TTrayIcon : public QObject {
 public:
  explicit TTrayIcon(QObject* owner = nullptr);
  ~TTrayIcon() override;

  bool Active() const { return Active_; }
  // Adds the icon to the notification area or removes it.
  void SetActive(bool active);
  const QIcon& Icon() const { return Icon_; }
  // Icons are told apart by their cache keys in tests and in the frame steps.
  void SetIcon(const QIcon& icon);
  const std::string& ToolTip() const { return ToolTip_; }  // GBK, already cut
  void SetToolTip(const std::string& gbkText);
  // The animation frames; the list must outlive the icon or be cleared first.
  void SetImages(const std::vector<QIcon>* images);
  bool Animate() const { return Animate_; }
  // On: only with at least one image and an active icon; the icon shown is
  // kept and comes back when the animation is switched off.
  void SetAnimate(bool animate);
  int Frame() const { return Frame_; }
  // The next frame (0 and 1 alternate) becomes the icon. UI thread.
  void AdvanceFrame();
  int AnimateInterval() const;
  // Values of 0 and below are ignored.
  void SetAnimateInterval(int milliseconds);
  void SetPopupMenu(QMenu* menu) { PopupMenu_ = menu; }
  QMenu* PopupMenu() const { return PopupMenu_; }

  // The timer (off at creation, no handler).
  void SetTimerHandler(std::function<void()> handler) { TimerHandler_ = std::move(handler); }
  void StartTimer();
  void StopTimer();
  bool TimerRunning() const;

  // Mouse actions on the icon (the owner's events).
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void(int x, int y)> OnRightClick;
  // What the notification area's actions do (also driven by tests).
  void LeftButtonUp();
  void LeftButtonDoubleClick();
  void RightButtonUp();

  // Whether the desktop shows the icon at all.
  bool Visible() const;

 private:
  void Apply();
  // The notification area's mouse actions run inside the event of the icon's
  // own window, and what they start (the popup menu, a login, a dialog) runs
  // there too. Removing the icon destroys that window, so while an action
  // runs the removal waits, and is done once the event has returned.
  void RunMouseAction(void (TTrayIcon::*action)());
  void RemoveIfInactive();

  int MouseActions_ = 0;  // actions running, the nested ones counted
  bool RemovalWaits_ = false;

  bool Active_ = false;
  bool Animate_ = false;
  int Frame_ = 0;
  QIcon Icon_;
  QIcon SavedIcon_;
  std::string ToolTip_;
  const std::vector<QIcon>* Images_ = nullptr;
  QMenu* PopupMenu_ = nullptr;
  std::function<void()> TimerHandler_;
  std::unique_ptr<QTimer> Timer_;
  std::unique_ptr<QSystemTrayIcon> SystemIcon_;
};

}  // namespace yoxa
